#pragma once
// The application shell: one GTK window hosting the page in a WebKit view, behind the
// application handle the core uses.
#include "config/app_config.hpp"
#include "app/app_handle.hpp"
#include "app/page_reload.hpp"
#include "app/responder.hpp"
#include "shell/drop_target.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/page_bridge.hpp"
#include "shell/window_frame.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrel::desktop::shell {

using SetupStep = std::function<Status(AppHandle&)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
// Whether the command is one of the program's; when not, the shell rejects the call.
using InvokeHandler = std::function<bool(const std::string& command, nlohmann::json args, Responder responder,
                                         std::shared_ptr<AppHandle> app)>;

struct ShellHandlers {
    SetupStep setup;
    WindowEventHandler window_event;
    InvokeHandler invoke;
};

class ShellApp;

// The main window as the core sees it.
class MainWindow : public Window {
public:
    MainWindow(AppHandle& app, GtkWindow* window) : app_(app), window_(window) {}
    Result<std::optional<MonitorInfo>> current_monitor() override;
    Status set_min_size(LogicalSize size) override;
    Status set_size(LogicalSize size) override;
    Status center() override;
    void keep_open() override { kept_open_ = true; }
    AppHandle& app() override { return app_; }

    // Asks the handler about a close request; true keeps the window open.
    bool refuse_close(const WindowEventHandler& handler);

private:
    AppHandle& app_;
    GtkWindow* window_;
    int width_ = 0, height_ = 0;
    bool kept_open_ = false;
};

class ShellApp : public AppHandle, public std::enable_shared_from_this<ShellApp> {
public:
    ShellApp(config::Context context, ShellHandlers handlers, bool automation);
    ~ShellApp() override;
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // Creates the window, runs the set-up step, loads the page and runs the event loop until the
    // window has closed. Fails with the set-up step's error.
    Status run();

    // AppHandle; emit may be called from any thread.
    bool emit(std::string_view event, const std::string& payload_json) override;
    void batch_ended(const BatchSummary& batch) override;
    Result<std::filesystem::path> resource_dir() override;
    DialogFacility& dialogs() override;
    StateRegistry& state() override { return state_; }
    Window* window(std::string_view label) override;
    Status start_program(const std::vector<std::string>& argv, ProgramExit on_exit) override;

private:
    void create_window();
    void create_view();
    void limit_page_menu();
    void watch_page_loads();
    void handle_command(const std::string& command, nlohmann::json args, Responder responder);
    void run_shell_command(const std::string& command, const nlohmann::json& args, Responder& responder);
    void deliver_reload_notice();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static void on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    config::Context context_;
    ShellHandlers handlers_;
    bool automation_;
    StateRegistry state_;
    FileDialogs dialogs_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkWindow* gtk_window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<MainWindow> main_window_;
    std::shared_ptr<PageBridge> bridge_;  // shared: late answers hold it weakly
    std::unique_ptr<DropTarget> drop_target_;
    std::unique_ptr<WindowFrame> frame_;
    int pages_committed_ = 0;
    bool web_process_ended_ = false;  // the next page is the restart after it
    PageReloadNotice reload_notice_;
};

// Collects what main registers, then builds the application from the configuration.
class ShellBuilder {
public:
    ShellBuilder& setup(SetupStep step);
    ShellBuilder& on_window_event(WindowEventHandler handler);
    ShellBuilder& invoke_handler(InvokeHandler handler);
    // Fails when there is no display to show the window on.
    Result<std::shared_ptr<ShellApp>> build(config::Context context, bool automation);

private:
    ShellHandlers handlers_;
};

}  // namespace tavrel::desktop::shell
