#pragma once
// What the core needs of the application shell. The real shell and the tests' in-process
// shell both implement these; the core depends on nothing else of either.
#include "common/result.hpp"
#include "core/dialogs.hpp"
#include "core/event_sink.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::desktop {

class Backend;
class AppHandle;

// The shell's managed-state registry; it holds one reference to the Backend.
class StateRegistry {
public:
    // The first registration wins, as a second Backend must never appear.
    bool manage(std::shared_ptr<Backend> backend);
    std::shared_ptr<Backend> backend() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Backend> backend_;
};

struct MonitorInfo {
    std::uint32_t work_width = 0;   // physical pixels
    std::uint32_t work_height = 0;  // physical pixels
    double scale = 1.0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

class Window {
public:
    virtual ~Window() = default;
    // The monitor that holds the window; none is not a failure.
    virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
    virtual Status set_min_size(LogicalSize size) = 0;
    virtual Status set_size(LogicalSize size) = 0;
    virtual Status center() = 0;
    // Keeps the window open after the close request being handled.
    virtual void keep_open() = 0;
    virtual AppHandle& app() = 0;
};

enum class WindowEventKind { close_requested, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
};

// Runs once the started program has ended, with whether it exited with status 0.
using ProgramExit = std::function<void(bool succeeded)>;

// The shell as the program layer sees it. emit() comes from the core's EventSink.
class AppHandle : public EventSink {
public:
    // The folder of the desktop program's executable file.
    virtual Result<std::filesystem::path> resource_dir() = 0;
    virtual DialogFacility& dialogs() = 0;
    virtual StateRegistry& state() = 0;
    // The window with this label, or none.
    virtual Window* window(std::string_view label) = 0;
    // Starts argv[0] (searched in PATH) with an argument vector, never through a shell, and does
    // not wait for it; the child is reaped, and on_exit (when given) runs after it ended.
    virtual Status start_program(const std::vector<std::string>& argv, ProgramExit on_exit = {}) = 0;
};

}  // namespace tavrel::desktop
