/*
 * Builds names and URLs for the hidden print view, and the rules that limit what it loads. The
 * label from print_window_label feeds print_pdf_name. file_url_for_path yields the document URL
 * that print_navigation_allowed compares against exactly. print_content_rules writes a JSON
 * content-blocker list in which the last rule lifts the earlier blocks for the document's folder.
 */
#include "print_options.h"

#include <nlohmann/json.hpp>

#include "url_text.h"

namespace murlex::services {

std::string print_window_label(uint64_t ns) { return "print-" + std::to_string(ns); }

std::string print_pdf_name(std::string_view label) { return "murlex-" + std::string(label) + ".pdf"; }

std::string file_url_for_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool print_navigation_allowed(std::string_view url, std::string_view document_url) {
  // The comparison is exact text, so the same document with a fragment or different escaping is
  // refused.
  return url == document_url || url == "about:blank";
}

namespace {
std::string regex_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Regex metacharacters are escaped so the folder text matches literally; "a.b" becomes "a\.b".
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

std::string print_content_rules(std::string_view folder_url) {
  std::string folder(folder_url);
  // The trailing slash keeps a "/docs" folder from also admitting "/docs2/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  nlohmann::json rules = nlohmann::json::array();
  rules.push_back({{"trigger", {{"url-filter", "^https?:"}}}, {"action", {{"type", "block"}}}});
  rules.push_back({{"trigger", {{"url-filter", "^wss?:"}}}, {"action", {{"type", "block"}}}});
  rules.push_back({{"trigger", {{"url-filter", "^file:"}}}, {"action", {{"type", "block"}}}});
  // This rule must come after the three blocks, because "ignore-previous-rules" only cancels rules
  // listed before it.
  rules.push_back({{"trigger", {{"url-filter", std::string("^").append(regex_escape(folder))}}},
                   {"action", {{"type", "ignore-previous-rules"}}}});
  return rules.dump();
}

}  // namespace murlex::services
