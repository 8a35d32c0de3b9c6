#include "shell/shell_app.hpp"

#include "app/dispatch.hpp"
#include "app/page_reload.hpp"
#include "platform/launch.hpp"
#include "common/os_error.hpp"
#include "shell/context_menu.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_scheme.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavrel::desktop::shell {

namespace {

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

GdkMonitor* monitor_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native) return nullptr;
    return gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
}

// A picture that cannot be read only leaves the windows without a default icon. The window
// manager gets it at the usual icon sizes rather than the whole 512-pixel picture.
void set_default_icon(const std::optional<std::string>& png) {
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
    GdkPixbuf* picture = gdk_pixbuf_loader_close(loader, nullptr) && read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture) {
        GList* sizes = nullptr;
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_BILINEAR)) {
                sizes = g_list_append(sizes, scaled);
            }
        }
        gtk_window_set_default_icon_list(sizes);
        g_list_free_full(sizes, g_object_unref);
    }
    g_object_unref(loader);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// WebKit changes the tooltip only when the pointer moves: one the old page showed would stay over
// the new page. Hidden as WebKit itself hides it.
void forget_tooltip(WebKitWebView* view) {
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
}

}  // namespace

Result<std::optional<MonitorInfo>> MainWindow::current_monitor() {
    GdkMonitor* monitor = monitor_of(window_);
    if (!monitor) return std::optional<MonitorInfo>();
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // GTK measures in logical pixels; the core expects physical ones with the scale beside them.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return std::optional<MonitorInfo>(MonitorInfo{static_cast<std::uint32_t>(std::max(0, area.width * scale)),
                                                  static_cast<std::uint32_t>(std::max(0, area.height * scale)),
                                                  static_cast<double>(scale)});
}

Status MainWindow::set_min_size(LogicalSize size) {
    GdkGeometry hints{};
    hints.min_width = pixels(size.width);
    hints.min_height = pixels(size.height);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The hints leave out the frame GTK draws inside the window without a compositing manager;
    // the content's own minimum keeps the page area itself at the size asked for.
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_))) {
        gtk_widget_set_size_request(content, hints.min_width, hints.min_height);
    }
    return success();
}

Status MainWindow::set_size(LogicalSize size) {
    width_ = pixels(size.width);
    height_ = pixels(size.height);
    gtk_window_resize(window_, width_, height_);
    return success();
}

Status MainWindow::center() {
    GdkMonitor* monitor = monitor_of(window_);
    if (!monitor) return success();
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(window_, area.x + (area.width - width_) / 2, area.y + (area.height - height_) / 2);
    return success();
}

bool MainWindow::refuse_close(const WindowEventHandler& handler) {
    kept_open_ = false;
    if (handler) handler(*this, WindowEvent{WindowEventKind::close_requested});
    return kept_open_;
}

ShellApp::ShellApp(config::Context context, ShellHandlers handlers, bool automation)
    : context_(std::move(context)), handlers_(std::move(handlers)), automation_(automation) {}

ShellApp::~ShellApp() {
    if (web_context_) g_object_unref(web_context_);
    if (content_) g_object_unref(content_);
}

void ShellApp::create_window() {
    set_default_icon(context_.window_icon_png);
    gtk_window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const config::WindowConfig& configured = context_.config.main_window;
    gtk_window_set_title(gtk_window_, configured.title.c_str());
    main_window_ = std::make_unique<MainWindow>(*this, gtk_window_);
    (void)main_window_->set_size({configured.width, configured.height});
    dialogs_.set_parent(gtk_window_);
    g_signal_connect(gtk_window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(gtk_window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

void ShellApp::create_view() {
    web_context_ = webkit_web_context_new();
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    register_page_scheme(web_context_, context_, automation_ ? late_page_file_from_environment() : std::nullopt);

    content_ = webkit_user_content_manager_new();
    bridge_ = std::make_shared<PageBridge>(content_, context_.page_primitives_script,
                                           [this](const std::string& command, nlohmann::json args, Responder responder) {
                                               handle_command(command, std::move(args), std::move(responder));
                                           });
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Without compositing: where there is no GPU, composited drawing is software GL and several
    // times slower. The page blurs what lies behind its dialog without a backdrop filter.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation_);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content_, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);

    const config::Rgba& colour = context_.config.main_window.background;
    const GdkRGBA background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Ending an automation session closes the view; without a session nothing may close it but the user.
    if (automation_) g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), gtk_window_);
    bridge_->attach(view_);
    limit_page_menu();
    watch_page_loads();
    drop_target_ = std::make_unique<DropTarget>(GTK_WIDGET(view_), [this](const std::string& event,
                                                                           const std::string& payload) {
        bridge_->deliver(event, payload);
    });
    frame_ = std::make_unique<WindowFrame>(gtk_window_, GTK_WIDGET(view_), background);
    const config::WindowConfig& configured = context_.config.main_window;
    (void)main_window_->set_min_size({configured.min_width, configured.min_height});
}

void ShellApp::limit_page_menu() {
    ContextMenuReport report;
    // The automation build tells its tests what each menu holds, as an event to the page.
    if (automation_) {
        report = [this](const std::vector<std::string>& items) {
            bridge_->deliver("tavrel://context-menu", nlohmann::json(items).dump());
        };
    }
    limit_context_menu(view_, std::move(report));
}

void ShellApp::watch_page_loads() {
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_page_load), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
}

// Every page after the first replaces one that may have left a batch running; the program
// settles it and the new page is told why it starts afresh. A reloaded page lives until the new
// one is committed, and so does its batch.
void ShellApp::on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& app = *static_cast<ShellApp*>(self);
    const bool after_web_process = std::exchange(app.web_process_ended_, false);
    if (++app.pages_committed_ == 1) return;
    forget_tooltip(app.view_);
    if (!after_web_process) app.reload_notice_.page_ended(app, PageReloadCause::reloaded);
    app.reload_notice_.page_committed();
    app.deliver_reload_notice();
}

// A web process that ended leaves only its last picture in the window: its batch is cancelled at
// once, as nobody can see or stop it until the new page has started, and the page is started again.
void ShellApp::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& app = *static_cast<ShellApp*>(self);
    if (app.pages_committed_ > 0) app.reload_notice_.page_ended(app, PageReloadCause::web_process_ended);
    app.web_process_ended_ = true;
    webkit_web_view_load_uri(view, page_uri(app.context_.config.main_window.page).c_str());
}

// The news goes to the new page once it is complete; the page shows it when it listens.
void ShellApp::deliver_reload_notice() {
    if (std::optional<std::string> notice = reload_notice_.take_ready()) {
        bridge_->hold_for_listener("tavrel://page-reloaded", nlohmann::json(*notice).dump());
    }
}

Status ShellApp::run() {
    create_window();
    create_view();
    gtk_widget_realize(GTK_WIDGET(gtk_window_));
    if (handlers_.setup) {
        if (Status ready = handlers_.setup(*this); !ready) return ready;
    }
    webkit_web_view_load_uri(view_, page_uri(context_.config.main_window.page).c_str());
    gtk_widget_show_all(GTK_WIDGET(gtk_window_));
    gtk_main();
    return success();
}

void ShellApp::handle_command(const std::string& command, nlohmann::json args, Responder responder) {
    if (command.starts_with("shell:")) return run_shell_command(command, args, responder);
    if (!handlers_.invoke || !handlers_.invoke(command, std::move(args), responder, shared_from_this())) {
        responder.reject(command_not_found_text(command));
    }
}

void ShellApp::run_shell_command(const std::string& command, const nlohmann::json& args, Responder& responder) {
    const std::vector<std::string>& allowed = context_.allowed_shell_commands;
    if (std::find(allowed.begin(), allowed.end(), command) == allowed.end()) {
        return responder.reject(command + " not allowed by capability " + context_.config.capability.identifier);
    }
    if (command == "shell:event|listen") return bridge_->listen(args, responder);
    if (command == "shell:event|unlisten") return bridge_->unlisten(args, responder);
    if (command == "shell:window|start_dragging") {
        frame_->start_dragging();
        return responder.reply(nullptr);
    }
    responder.reject(command_not_found_text(command));
}

bool ShellApp::emit(std::string_view event, const std::string& payload_json) {
    on_main_thread([weak = weak_from_this(), event = std::string(event), payload_json] {
        if (std::shared_ptr<ShellApp> app = weak.lock(); app && app->bridge_) app->bridge_->deliver(event, payload_json);
    });
    return true;
}

void ShellApp::batch_ended(const BatchSummary& batch) {
    on_main_thread([weak = weak_from_this(), batch] {
        if (std::shared_ptr<ShellApp> app = weak.lock(); app && app->bridge_) {
            app->reload_notice_.batch_ended(batch);
            app->deliver_reload_notice();
        }
    });
}

Result<std::filesystem::path> ShellApp::resource_dir() {
    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return error(os_error_text(failure));
    return executable.parent_path();
}

DialogFacility& ShellApp::dialogs() { return dialogs_; }

Window* ShellApp::window(std::string_view label) {
    return label == context_.config.main_window.label ? main_window_.get() : nullptr;
}

Status ShellApp::start_program(const std::vector<std::string>& argv, ProgramExit on_exit) {
    return platform::start_detached(argv, std::move(on_exit));
}

gboolean ShellApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& app = *static_cast<ShellApp*>(self);
    return app.main_window_->refuse_close(app.handlers_.window_event) ? TRUE : FALSE;
}

gboolean ShellApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The view shows the program's own pages and nothing else.
    if (uri && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto& app = *static_cast<ShellApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app.context_.config.identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), app.view_);
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
    handlers_.setup = std::move(step);
    return *this;
}

ShellBuilder& ShellBuilder::on_window_event(WindowEventHandler handler) {
    handlers_.window_event = std::move(handler);
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
    handlers_.invoke = std::move(handler);
    return *this;
}

Result<std::shared_ptr<ShellApp>> ShellBuilder::build(config::Context context, bool automation) {
    g_set_prgname(context.config.identity.package_name.c_str());
    g_set_application_name(context.config.identity.product_name.c_str());
    // No command-line arguments reach GTK: the program reads none.
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
    return std::make_shared<ShellApp>(std::move(context), std::move(handlers_), automation);
}

}  // namespace tavrel::desktop::shell
