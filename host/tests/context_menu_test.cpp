// Right-click menus: the engine's menus, as it builds them, cut down to editing in a field and to
// nothing elsewhere.
#include <gtest/gtest.h>

#include <vector>

#include "context_menu.h"
#include "texts.h"

namespace gtk = murlex::platform::gtk;

namespace {

using Actions = std::vector<WebKitContextMenuAction>;
// Separators have no stock action, so NO_ACTION stands for them in these lists; CUSTOM marks a
// submenu entry when a menu is built.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
constexpr WebKitContextMenuAction kSubmenu = WEBKIT_CONTEXT_MENU_ACTION_CUSTOM;

// Builds a menu from a list, making a one-item submenu for each kSubmenu and a stock item for
// every other action.
WebKitContextMenu* menu_of(const Actions& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto a : actions) {
    WebKitContextMenuItem* item;
    if (a == kSeparator) {
      item = webkit_context_menu_item_new_separator();
    } else if (a == kSubmenu) {
      WebKitContextMenu* sub = webkit_context_menu_new();
      webkit_context_menu_append(sub, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
      item = webkit_context_menu_item_new_with_submenu("Input Methods", sub);
    } else {
      item = webkit_context_menu_item_new_from_stock_action(a);
    }
    webkit_context_menu_append(menu, item);
  }
  return menu;
}

// Reads a menu back into the same form: separators as kSeparator, any other item as its stock
// action.
Actions actions_of(WebKitContextMenu* menu) {
  Actions out;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

// given is the menu the engine would build, and kept is what must remain after pruning, for an
// editable field or any other target.
struct Case {
  const char* name;
  bool editable;
  Actions given, kept;
};

}  // namespace

TEST(ContextMenu, OnlyEditableFieldsKeepTheirEditingItems) {
  using A = WebKitContextMenuAction;
  const A back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
          reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD, stop = WEBKIT_CONTEXT_MENU_ACTION_STOP,
          inspect = WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, cut = WEBKIT_CONTEXT_MENU_ACTION_CUT,
          copy = WEBKIT_CONTEXT_MENU_ACTION_COPY, paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          del = WEBKIT_CONTEXT_MENU_ACTION_DELETE, all = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          emoji = WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, guess = WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
          ignore = WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, plain = WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
          link = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, copy_link = WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD;
  // Outside editable fields every item goes; inside, only cut, copy, paste and select all stay,
  // and separators survive only between kept items, so leading, trailing and repeated ones drop
  // out.
  const std::vector<Case> cases = {
      {"page background", false, {back, forward, reload, kSeparator, inspect}, {}},
      {"selected page text", false, {copy, kSeparator, inspect}, {}},
      {"a link", false, {link, copy_link, kSeparator, reload}, {}},
      {"text field", true,
       {cut, copy, paste, plain, del, kSeparator, all, kSeparator, kSubmenu, kSubmenu, emoji, kSeparator, inspect},
       {cut, copy, paste, kSeparator, all}},
      {"misspelled word in a field", true,
       {guess, guess, kSeparator, ignore, kSeparator, cut, copy, paste, kSeparator, all, reload},
       {cut, copy, paste, kSeparator, all}},
      {"field whose menu has only select all", true, {kSeparator, all, kSeparator}, {all}},
      {"field whose menu has nothing to keep", true, {reload, stop, kSeparator, inspect}, {}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = menu_of(c.given);
    // prune_context_menu edits the menu in place and returns whether anything is left to show.
    const bool shown = gtk::prune_context_menu(menu, c.editable);
    EXPECT_EQ(actions_of(menu), c.kept) << c.name;
    EXPECT_EQ(shown, !c.kept.empty()) << c.name;
    // The menu was made here with webkit_context_menu_new, so the test releases it.
    g_object_unref(menu);
  }
}

// The kept items speak the interface language the host was told, not the system's.
TEST(ContextMenu, KeptItemsAreWordedInTheInterfaceLanguage) {
  // Labels follow the locale set through set_interface_locale, so one run shows the same menu in
  // three languages; the separator has no action and reads as an empty label.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"zh", {"剪切", "复制", "粘贴", "", "全选"}},
      {"en", {"Cut", "Copy", "Paste", "", "Select All"}},
      {"fr", {"Couper", "Copier", "Coller", "", "Tout sélectionner"}},
  };
  for (const auto& [locale, labels] : cases) {
    murlex::host::set_interface_locale(locale);
    WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                       WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                                       kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL});
    // DELETE is dropped here too, which leaves the separator between paste and select all.
    ASSERT_TRUE(gtk::prune_context_menu(menu, true));
    std::vector<std::string> shown;
    // Labels are only reachable through each item's GtkAction, a deprecated API, hence the
    // silenced warnings.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      GtkAction* action = webkit_context_menu_item_get_action(WEBKIT_CONTEXT_MENU_ITEM(l->data));
      shown.emplace_back(action && gtk_action_get_label(action) ? gtk_action_get_label(action) : "");
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(shown, labels) << locale;
    EXPECT_EQ(actions_of(menu), (Actions{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                         WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
                                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}))
        << locale;
    g_object_unref(menu);
  }
  // The locale is process-wide state, so it is set back to English for the tests that follow.
  murlex::host::set_interface_locale("en");
}
