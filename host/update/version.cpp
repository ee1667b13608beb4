/*
 * Parses semantic-version text into a Version and ranks two Versions. parse_version checks and
 * drops build metadata after the first '+', splits the pre-release off at the first '-', requires
 * exactly three core numbers, then checks each pre-release identifier; any broken rule yields
 * nothing. compare_versions ranks by core numbers, then by whether a pre-release exists, then
 * identifier by identifier, then by identifier count.
 */
#include "version.h"

#include <charconv>

namespace murlex::update {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero (except "0" itself), within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Leading zeros are rejected before conversion, and from_chars reports out of range above
  // 2^64-1, so "18446744073709551616" yields nothing instead of wrapping.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Always returns at least one part: "" gives one empty part and "a..b" gives "a", "", "b", which
// is how callers catch empty identifiers.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    // Build identifiers are only checked, never stored; a second '+' fails as a non-identifier
    // character.
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id)
        if (!is_identifier_char(c)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first '-' splits, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  size_t dash = text.find('-');
  bool has_pre = dash != std::string_view::npos;
  if (has_pre) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id)
        if (!is_identifier_char(c)) return std::nullopt;
      // Numeric identifiers may not have leading zeros, so "1.0.0-01" fails, while "0a" passes as
      // alphanumeric.
      if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(id);
    }
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : a.pre_release.empty() ? 1 : -1;
  size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    // Pre-release numbers stay as text, so any length compares without overflow: "9" loses to "10"
    // on length.
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Numeric identifiers compare by value; without leading zeros, length then text does it.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      // Alphanumeric identifiers compare byte by byte, so "Beta" ranks below "alpha".
      return c < 0 ? -1 : 1;
    }
  }
  // With every shared identifier equal, the shorter list ranks lower: "1.0.0-rc" is below
  // "1.0.0-rc.1".
  return cmp(a.pre_release.size(), b.pre_release.size());
}

}  // namespace murlex::update
