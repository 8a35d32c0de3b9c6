/*
 * Trims the menu WebKit has built, in place, just before it is shown. A signal handler first
 * removes unwanted items, then the separators this leaves stray, then reports the remaining names
 * if a report was given. Its return value tells WebKit whether to show the menu at all.
 */
#include "shell/context_menu.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace tavrel::desktop::shell {

namespace {

constexpr std::array editing_actions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,   WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
};

// Outside text fields only a selection can be copied.
bool is_kept(WebKitContextMenuItem* item, bool editable) {
    // Kept for now, since which separators are stray is known only once the other items are gone.
    if (webkit_context_menu_item_is_separator(item)) return true;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!editable) return action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
    return std::find(editing_actions.begin(), editing_actions.end(), action) != editing_actions.end();
}

bool is_separator_at(WebKitContextMenu* menu, guint position) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position);
    return item && webkit_context_menu_item_is_separator(item);
}

// Separators only between items, one at a time.
void tidy_separators(WebKitContextMenu* menu) {
    // Removing an item moves the next one into its place, so the position advances only past a
    // kept item. Separator, Copy, separator, separator loses its first entry, then the doubled
    // one, then the trailing one, leaving Copy. One pass is enough, because a kept separator is
    // followed by an ordinary item, which is never removed here.
    guint position = 0;
    while (position < webkit_context_menu_get_n_items(menu)) {
        const bool stray = is_separator_at(menu, position) &&
                           (position == 0 || position + 1 == webkit_context_menu_get_n_items(menu) ||
                            is_separator_at(menu, position + 1));
        if (stray) {
            webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, position));
        } else {
            ++position;
        }
    }
}

// The count is read anew on each round because removals shrink the menu.
void keep_only(WebKitContextMenu* menu, bool editable) {
    guint position = 0;
    while (position < webkit_context_menu_get_n_items(menu)) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position);
        if (is_kept(item, editable)) {
            ++position;
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    tidy_separators(menu);
}

std::string item_name(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return "separator";
    // The class reference is held until the nickname has been copied into the string, as the enum
    // value belongs to the class.
    GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    const GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    std::string name = value ? value->value_nick : "unknown";
    g_type_class_unref(actions);
    return name;
}

std::vector<std::string> item_names(WebKitContextMenu* menu) {
    std::vector<std::string> names;
    // The list belongs to the menu and is not freed here.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        names.push_back(item_name(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    }
    return names;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    keep_only(menu, webkit_hit_test_result_context_is_editable(hit));
    // The report is tested first because calling an empty std::function throws. It also runs for
    // an emptied menu, with an empty list.
    if (const auto* report = static_cast<const ContextMenuReport*>(data); *report) (*report)(item_names(menu));
    // An empty menu is not shown.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void limit_context_menu(WebKitWebView* view, ContextMenuReport report) {
    // The connection owns the heap copy of the report; GLib calls the deleter when the handler is
    // disconnected, at the latest when the view is destroyed.
    g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), new ContextMenuReport(std::move(report)),
                          +[](gpointer data, GClosure*) { delete static_cast<ContextMenuReport*>(data); },
                          GConnectFlags{});
}

}  // namespace tavrel::desktop::shell
