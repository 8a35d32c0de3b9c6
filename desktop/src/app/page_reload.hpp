#pragma once
// A page loaded again in the main window: the shell tells the program, which settles what the
// old page left running.
#include "app/app_handle.hpp"

#include <optional>
#include <string>

namespace tavrel::desktop {

enum class PageReloadCause { reloaded, web_process_ended };

// The new page knows nothing of a batch the old page started, so it could neither show it nor
// cancel it: any batch is cancelled, as the page's Cancel does. Returns the text the new page
// shows in its message line, or none when there is nothing to tell.
std::optional<std::string> handle_page_reload(AppHandle& app, PageReloadCause cause);

}  // namespace tavrel::desktop
