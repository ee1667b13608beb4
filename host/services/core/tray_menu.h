#pragma once
// The tray menu as the control service describes it, before any toolkit builds it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace murlex::services {

struct TrayMenuItem {
  enum class Kind { normal, check, separator, submenu } kind = Kind::normal;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::vector<TrayMenuItem> children;  // submenu only
};

// One element of "items": separators, submenus (recursively), check items and normal items.
TrayMenuItem tray_menu_item(const nlohmann::json& element);

struct TraySetRequest {
  bool remove = false;  // "visible": false
  std::vector<TrayMenuItem> items;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
};

TraySetRequest tray_set_request(const nlohmann::json& args);

// The built-in 32 x 32 RGBA tray image (rows top to bottom): the product mark in black on a
// transparent ground, shaped by alpha only, with soft edges.
inline constexpr int kTrayIconSize = 32;
std::vector<uint8_t> tray_icon_rgba();

}  // namespace murlex::services
