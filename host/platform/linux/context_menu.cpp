#include "context_menu.h"

#include "texts.h"

namespace murlex::platform::gtk {

namespace {
bool kept(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

// The engine words its items in the system's language; the host words them in the interface's.
const char* text_key(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "select_all";
    default: return nullptr;
  }
}

void reword(WebKitContextMenu* menu) {
  const guint n = webkit_context_menu_get_n_items(menu);
  for (guint i = 0; i < n; ++i) {
    auto* item = webkit_context_menu_get_item_at_position(menu, i);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* key = text_key(action);
    if (!key) continue;
    webkit_context_menu_remove(menu, item);
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_stock_action_with_label(action, host::ui_text(key).c_str()),
        static_cast<gint>(i));
  }
}
}  // namespace

bool prune_context_menu(WebKitContextMenu* menu, bool editable) {
  if (!editable) {
    webkit_context_menu_remove_all(menu);
    return false;
  }
  // Items are removed while walking, so walk a copy of the list (the menu holds the references).
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    // Separators and submenus go too; a submenu's item carries no stock action of its own.
    if (webkit_context_menu_item_is_separator(item) || webkit_context_menu_item_get_submenu(item) ||
        !kept(webkit_context_menu_item_get_stock_action(item)))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Select all stands apart from the clipboard actions, as in the engine's own menu.
  const guint n = webkit_context_menu_get_n_items(menu);
  for (guint i = 1; i < n; ++i) {
    auto* item = webkit_context_menu_get_item_at_position(menu, i);
    if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL) {
      webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), static_cast<gint>(i));
      break;
    }
  }
  reword(menu);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace murlex::platform::gtk
