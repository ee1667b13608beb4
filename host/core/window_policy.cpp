/*
 * Maps window labels to their pages, turns "window.create" arguments into a platform::WindowSpec,
 * and judges navigations. window_spec_from_args checks an optional "page" argument against
 * page_for_label through last_path_component. navigation_allowed and opens_externally split the
 * target with parse_url and compare its parts against the app origin or the web schemes.
 */
#include "window_policy.h"

#include <algorithm>

#include "native_args.h"

namespace murlex::host {

namespace {
// Lowers ASCII letters only and passes every other byte through, which is enough for comparing
// against ASCII constants.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
// The last component of a page path as the service names it, by the rules of the paths it was
// written with: "/" and "\" both separate, a drive prefix ("C:") is no component, empty and "."
// components do not count, and a trailing ".." leaves no name. Empty when there is none.
std::string last_path_component(std::string_view p) {
  // The drive prefix is dropped only at the very start, so "C:index.html" yields "index.html"
  // while "x/C:y" keeps "C:y".
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
    p.remove_prefix(2);
  std::string_view last;
  std::size_t i = 0;
  // The loop runs until i == size so the text after the last separator counts. For example,
  // "pages\\./meeting-prompt.html/" splits into "pages", ".", "meeting-prompt.html" and an empty
  // part, and keeps "meeting-prompt.html".
  while (i <= p.size()) {
    std::size_t j = p.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") last = c;
    i = j + 1;
  }
  // Only a final ".." empties the result: "a/../b" gives "b", but "index.html/.." gives empty,
  // which matches no page.
  return last == ".." ? std::string() : std::string(last);
}
}  // namespace

std::optional<std::string> page_for_label(const std::string& label) {
  if (label == "main") return std::string("index.html");
  if (label == "meeting-prompt" || label == "recording-capsule" || label == "floating-caption")
    return label + ".html";
  return std::nullopt;
}

std::variant<platform::WindowSpec, std::string> window_spec_from_args(const std::string& label,
                                                                      const json& args) {
  using R = std::variant<platform::WindowSpec, std::string>;
  auto page = page_for_label(label);
  if (!page) return R(std::in_place_index<1>, "Unknown window");
  // Only the last component must match, so "C:\\app\\index.html" passes for "main" while
  // "index.html.bak" or "x/.." is refused.
  if (auto given = string_arg(args, "page")) {
    if (last_path_component(*given) != *page) return R(std::in_place_index<1>, "Unknown page");
  }
  platform::WindowSpec spec;
  spec.label = label;
  spec.page = *page;
  spec.url = *page;
  // Only the exact string "1" in query.resetOnboarding reaches the URL; every other query field is
  // dropped.
  if (label == "main") {
    const json& query = arg(args, "query");
    if (query.is_object()) {
      auto it = query.find("resetOnboarding");
      if (it != query.end() && it->is_string() && *it == "1") spec.url += "?resetOnboarding=1";
    }
  }
  spec.width = number_arg(args, "width").value_or(1200);
  spec.height = number_arg(args, "height").value_or(800);
  spec.visible = boolean_arg(args, "visible").value_or(true);
  spec.resizable = boolean_arg(args, "resizable").value_or(true);
  // Overlay labels default to always on top and transparent; the main window leaves those fields
  // as WindowSpec sets them.
  if (label != "main") {
    spec.overlay = true;
    spec.always_on_top = boolean_arg(args, "alwaysOnTop").value_or(true);
    spec.transparent = boolean_arg(args, "transparent").value_or(true);
  }
  // Both values of a pair are needed; a lone x or minWidth is ignored.
  auto x = number_arg(args, "x"), y = number_arg(args, "y");
  if (x && y) spec.position = std::make_pair(*x, *y);
  auto mw = number_arg(args, "minWidth"), mh = number_arg(args, "minHeight");
  if (mw && mh) spec.min_size = std::make_pair(*mw, *mh);
  return R(std::in_place_index<0>, std::move(spec));
}

std::optional<UrlView> parse_url(std::string_view url) {
  UrlView u;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  u.scheme = lower(std::string(url.substr(0, colon)));
  std::string_view rest = url.substr(colon + 1);
  // The fragment is cut first, so a "?" after "#" stays in the fragment.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    u.has_authority = true;
    rest = rest.substr(2);
    auto slash = rest.find('/');
    std::string_view auth = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(auth.substr(0, at));
      auth = auth.substr(at + 1);
    }
    auto pc = auth.rfind(':');
    // A colon followed by "]" lies inside a bracketed IPv6 host: "[::1]" has no port, while
    // "[::1]:9" has port "9".
    if (pc != std::string_view::npos && auth.find(']', pc) == std::string_view::npos) {
      u.has_port = true;
      u.port = std::string(auth.substr(pc + 1));
      auth = auth.substr(0, pc);
    }
    u.host = lower(std::string(auth));
  }
  u.path = std::string(rest);
  return u;
}

bool navigation_allowed(const std::string& page, std::string_view url) {
  auto u = parse_url(url);
  if (!u || u->scheme != kAppScheme || !u->has_authority || u->host != kAppHost) return false;
  if (u->has_port || !u->userinfo.empty()) return false;
  if (u->path == "/" + page) return true;
  return page == "index.html" && (u->path.empty() || u->path == "/");
}

bool opens_externally(const std::string& page, std::string_view url, bool user_gesture) {
  if (page != "index.html" || !user_gesture) return false;
  auto u = parse_url(url);
  return u && (u->scheme == "http" || u->scheme == "https") && u->has_authority && !u->host.empty();
}

}  // namespace murlex::host
