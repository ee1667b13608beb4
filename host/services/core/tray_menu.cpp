/*
 * Converts JSON tray descriptions into trees of menu items and draws the tray icon's pixels.
 * tray_set_request reads visibility, items, title and tooltip. Each item goes through
 * tray_menu_item, which calls itself on every "items" array to build submenus. tray_icon_rgba
 * renders a fixed mark into an RGBA buffer of kTrayIconSize by kTrayIconSize pixels.
 */
#include "tray_menu.h"

#include <algorithm>
#include <cmath>

namespace murlex::services {

TrayMenuItem tray_menu_item(const nlohmann::json& e) {
  TrayMenuItem item;
  if (!e.is_object()) return item;  // enabled normal item, empty label and id
  // A separator ignores every other field of the entry.
  if (auto t = e.find("type"); t != e.end() && t->is_string() && t->get_ref<const std::string&>() == "separator") {
    item.kind = TrayMenuItem::Kind::separator;
    return item;
  }
  if (auto l = e.find("label"); l != e.end() && l->is_string()) item.label = l->get<std::string>();
  auto id = e.find("id");
  // Without a string id the label serves as the id, so two items with the same label share one.
  item.id = id != e.end() && id->is_string() ? id->get<std::string>() : item.label;
  if (auto en = e.find("enabled"); en != e.end() && en->is_boolean()) item.enabled = en->get<bool>();
  // An "items" array wins: the entry becomes a submenu even when "checked" is also present, and
  // "checked" is then ignored.
  if (auto items = e.find("items"); items != e.end() && items->is_array()) {
    item.kind = TrayMenuItem::Kind::submenu;
    for (const auto& child : *items) item.children.push_back(tray_menu_item(child));
    return item;
  }
  if (auto c = e.find("checked"); c != e.end() && c->is_boolean()) {
    item.kind = TrayMenuItem::Kind::check;
    item.checked = c->get<bool>();
  }
  return item;
}

TraySetRequest tray_set_request(const nlohmann::json& args) {
  TraySetRequest r;
  if (!args.is_object()) return r;
  // Only an explicit false means removal, and it skips every other field; true or a missing
  // "visible" goes on to build the menu.
  if (auto v = args.find("visible"); v != args.end() && v->is_boolean() && !v->get<bool>()) {
    r.remove = true;
    return r;
  }
  if (auto items = args.find("items"); items != args.end() && items->is_array())
    for (const auto& e : *items) r.items.push_back(tray_menu_item(e));
  if (auto t = args.find("title"); t != args.end() && t->is_string()) r.title = t->get<std::string>();
  if (auto t = args.find("tooltip"); t != args.end() && t->is_string()) r.tooltip = t->get<std::string>();
  return r;
}

std::vector<uint8_t> tray_icon_rgba() {
  // The mark: a ring around three vertical bars of a sound level meter. Coverage is sampled 4 x 4
  // per pixel so the edges come out partly transparent.
  constexpr int n = kTrayIconSize;
  // Every byte starts at 0 and only alpha, at offset 3 of each 4-byte pixel in row-major order, is
  // written, so the mark is black with its coverage in alpha.
  std::vector<uint8_t> px(n * n * 4, 0);
  // The shapes use fixed pixel coordinates centred on (16, 16), whatever kTrayIconSize is.
  auto inside = [](double x, double y) {
    const double cx = 16, cy = 16;
    double r = std::hypot(x - cx, y - cy);
    if (r >= 12.5 && r <= 15.0) return true;  // ring
    struct Bar { double x0, x1, y0, y1; };
    static constexpr Bar bars[] = {{9.5, 12.5, 13, 19}, {14.5, 17.5, 8.5, 23.5}, {19.5, 22.5, 11, 21}};
    for (const auto& b : bars)
      if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return true;
    return false;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      // Example: 8 of 16 samples inside give alpha 8 * 255 / 16 = 127, and all 16 give 255.
      px[(y * n + x) * 4 + 3] = static_cast<uint8_t>(std::min(255, hits * 255 / 16));
    }
  return px;
}

}  // namespace murlex::services
