// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their precedence, used to decide
// whether a release is newer than the running host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murlex::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
};

// Nothing when the text is not a semantic version.
std::optional<Version> parse_version(std::string_view text);

// Precedence: negative, zero or positive as a is lower than, equal to or higher than b. Build
// metadata takes no part.
int compare_versions(const Version& a, const Version& b);

}  // namespace murlex::update
