/*
 * Prepares the program at start and guards the window's closing. setup_backend first fits the main
 * window to its monitor, then finds the engine and the data folder, loads the settings and
 * registers the Backend; a step that fails ends it before anything is registered.
 * handle_window_event relies on that Backend to tell whether a batch is running.
 */
#include "app/setup.hpp"

#include "config/app_config.hpp"
#include "core/backend.hpp"
#include "core/settings.hpp"

#include <algorithm>

namespace tavrel::desktop {

namespace {

// A missing window or monitor counts as success and leaves the window's size alone; a failed
// window call is passed on as the error.
Status fit_to_monitor(AppHandle& app) {
    Window* window = app.window("main");
    if (!window) return success();
    Result<std::optional<MonitorInfo>> monitor = window->current_monitor();
    if (!monitor) return error(monitor.error());
    if (!monitor.value()) return success();
    const MonitorInfo& info = *monitor.value();
    const WindowFit fit = fit_main_window(info.work_width, info.work_height, info.scale);
    if (Status done = window->set_min_size(fit.min_size); !done) return done;
    if (Status done = window->set_size(fit.size); !done) return done;
    return window->center();
}

}  // namespace

WindowFit fit_main_window(std::uint32_t work_width, std::uint32_t work_height, double scale) {
    const config::WindowConfig configured = config::app_config().main_window;
    // Physical pixels become logical ones here: 2880 at scale 1.5 is 1920. Each size is then
    // capped by the work area, so a small monitor shrinks the minimum too.
    const double width = static_cast<double>(work_width) / scale;
    const double height = static_cast<double>(work_height) / scale;
    return WindowFit{
        LogicalSize{std::min(configured.min_width, width), std::min(config::kSmallestHeightThePageFits, height)},
        LogicalSize{std::min(configured.width, width), std::min(configured.height, height)},
    };
}

Status setup_backend(AppHandle& app, const platform::EnvironmentLookup& environment) {
    if (Status fitted = fit_to_monitor(app); !fitted) return fitted;

    Result<std::filesystem::path> resources = app.resource_dir();
    if (!resources) return error(resources.error());
    std::filesystem::path engine_path = resources.value() / "bin" / "tavrel-engine";

    Result<std::filesystem::path> data_dir = platform::app_data_dir(environment);
    if (!data_dir) return error(data_dir.error());

    const std::filesystem::path settings_path = data_dir.value() / "settings.json";
    std::optional<nlohmann::json> stored = read_backup_if_missing(read_json_file(settings_path), settings_path);
    // sanitize runs on stored and default settings alike; the defaults serve when nothing stored
    // was found.
    Settings settings = sanitize(stored ? stored->get<Settings>() : Settings{});

    app.state().manage(std::make_shared<Backend>(std::move(engine_path), std::move(data_dir).value(), std::move(settings)));
    return success();
}

void handle_window_event(Window& window, const WindowEvent& event) {
    if (event.kind != WindowEventKind::close_requested) return;
    // Before set-up has registered the Backend no batch can run, so the window may close.
    const std::shared_ptr<Backend> backend = window.app().state().backend();
    // Only a running batch blocks closing; the event below then tells the page why the window
    // stayed.
    if (!backend || !backend->batch_running.load()) return;
    window.keep_open();
    window.app().emit("close-blocked", "null");  // a failure to send is ignored
}

}  // namespace tavrel::desktop
