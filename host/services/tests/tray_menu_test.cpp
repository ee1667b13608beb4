/*
 * Checks how a tray.set request becomes a tray menu and icon: tray_set_request reads items,
 * visibility, tooltip and title from loose JSON, falling back to defaults for fields of the wrong
 * type, and tray_icon_rgba supplies the icon's pixels.
 */
#include "tray_menu.h"

#include <gtest/gtest.h>

using namespace murlex::services;
using nlohmann::json;
using Kind = TrayMenuItem::Kind;

TEST(TrayMenu, ItemsSeparatorsSubmenusAndDefaults) {
  // A "separator" type wins over a label, and an "items" array makes a submenu even when empty. An
  // id defaults to the label, and "checked": true makes a check item except in a submenu.
  // Non-object entries become blank, enabled items.
  auto r = tray_set_request(json::parse(R"({"items": [
      {"label": "Open", "id": "open"}, {"type": "separator", "label": "ignored"},
      {"label": "More", "items": [{"label": "Quit"}, 4]},
      {"label": "Mute", "checked": true, "enabled": false},
      {"label": "Sub", "items": [], "checked": true},
      "x", {"label": 5, "id": 6, "enabled": "no", "checked": "yes"}]})"));
  ASSERT_FALSE(r.remove);
  ASSERT_EQ(r.items.size(), 7u);
  EXPECT_EQ(r.items[0].kind, Kind::normal);
  EXPECT_EQ(r.items[0].id, "open");
  EXPECT_EQ(r.items[0].label, "Open");
  EXPECT_EQ(r.items[1].kind, Kind::separator);
  EXPECT_EQ(r.items[2].kind, Kind::submenu);
  ASSERT_EQ(r.items[2].children.size(), 2u);
  EXPECT_EQ(r.items[2].children[0].id, "Quit");
  EXPECT_EQ(r.items[2].children[1].kind, Kind::normal);
  EXPECT_EQ(r.items[2].children[1].id, "");
  EXPECT_EQ(r.items[3].kind, Kind::check);
  EXPECT_TRUE(r.items[3].checked);
  EXPECT_FALSE(r.items[3].enabled);
  EXPECT_EQ(r.items[4].kind, Kind::submenu);  // "checked" is ignored for submenus
  EXPECT_EQ(r.items[5].kind, Kind::normal);
  EXPECT_TRUE(r.items[5].enabled);
  EXPECT_EQ(r.items[6].kind, Kind::normal);
  EXPECT_EQ(r.items[6].label, "");
  EXPECT_EQ(r.items[6].id, "");
  EXPECT_TRUE(r.items[6].enabled);
}

TEST(TrayMenu, VisibilityTitleAndTooltip) {
  // Only a boolean false for "visible" removes the icon; the string "false" does not, and a
  // non-string title is left unset.
  EXPECT_TRUE(tray_set_request(json{{"visible", false}, {"items", json::array({json::object()})}}).remove);
  auto shown = tray_set_request(json{{"visible", "false"}, {"tooltip", "Recording"}, {"title", 3}});
  EXPECT_FALSE(shown.remove);
  EXPECT_TRUE(shown.items.empty());
  EXPECT_EQ(shown.tooltip, "Recording");
  EXPECT_FALSE(shown.title);
  EXPECT_FALSE(tray_set_request(json(nullptr)).remove);
}

TEST(TrayIcon, BlackMarkShapedByAlpha) {
  auto px = tray_icon_rgba();
  // 4096 bytes are 1024 RGBA pixels; the colour channels are all zero and the shape lives in
  // alpha, with partly transparent pixels at the edges.
  ASSERT_EQ(px.size(), 4096u);
  int opaque = 0, partial = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i] | px[i + 1] | px[i + 2], 0);
    if (px[i + 3] == 255) ++opaque;
    else if (px[i + 3] > 0) ++partial;
  }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(partial, 20);
  EXPECT_EQ(px[3], 0);  // the corner is transparent ground
}
