#pragma once
// Small URL text helpers shared by the schemes and shell operations. No network code here.
#include <string>
#include <string_view>

namespace murlex::services {

struct UrlParts {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string host;    // as written, without user info and port
  std::string port;
  std::string path;    // as written, without query and fragment
  std::string query;   // without "?"
  std::string fragment;
};

// Splits an absolute URL; false when there is no valid scheme.
bool split_url(std::string_view url, UrlParts& out);

// "%XX" sequences become bytes; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Every byte that is not an ASCII letter or digit becomes "%" and two upper-case hex digits.
std::string percent_encode_all(std::string_view bytes);

std::string ascii_lower(std::string_view text);

}  // namespace murlex::services
