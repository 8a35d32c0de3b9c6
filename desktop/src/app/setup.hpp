#pragma once
// The set-up step that the shell runs once after creating the main window, and the close handling.
#include "common/result.hpp"
#include "app/app_handle.hpp"
#include "platform/app_data.hpp"

#include <cstdint>

namespace tavrel::desktop {

struct WindowFit {
    LogicalSize min_size;
    LogicalSize size;
};

// The configured minimum width and size of the main window and the smallest height the page fits,
// each capped by the logical work area.
WindowFit fit_main_window(std::uint32_t work_width, std::uint32_t work_height, double scale);

// Fits the window labelled "main", fixes the engine path and the data folder, reads the settings
// and registers the Backend as managed state.
Status setup_backend(AppHandle& app,
                     const platform::EnvironmentLookup& environment = platform::process_environment);

// Refuses a close request while a batch runs and tells the page with "close-blocked".
void handle_window_event(Window& window, const WindowEvent& event);

}  // namespace tavrel::desktop
