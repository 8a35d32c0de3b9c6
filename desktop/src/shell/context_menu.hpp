#pragma once
// The page's context menu: editing in text fields and copying a selection, nothing else. WebKit's
// own menu would offer Back, Forward, Stop, Reload and the inspector, and a reload loses the
// queue.
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace tavrel::desktop::shell {

// Receives the names of the items left in each menu, separators as "separator"; empty when no
// menu is shown. For the automation build, whose tests cannot see a native menu.
using ContextMenuReport = std::function<void(const std::vector<std::string>& items)>;

void limit_context_menu(WebKitWebView* view, ContextMenuReport report = {});

}  // namespace tavrel::desktop::shell
