#include "shell/window_frame.hpp"

#include <cstdlib>
#include <string>

namespace tavrel::desktop::shell {

namespace {

// The buttons lie over the page, so their bar draws nothing of its own.
constexpr char button_bar_style[] =
    "#tavrel-window-buttons { background: none; border: none; box-shadow: none; min-height: 0;"
    " padding: 0 4px; }";

void add_style(const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// Minimise, maximise and close, as GTK draws them for the window, whatever layout the desktop
// sets: they always sit at the right end of the page's title strip.
GtkWidget* window_buttons() {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_widget_set_name(bar, "tavrel-window-buttons");
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,maximize,close");
    // The strip's last pixel row is its border line.
    gtk_widget_set_size_request(bar, -1, title_strip_height - 1);
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    return bar;
}

// The window's own background shows until the page is first drawn; it is the page's, not the theme's grey.
void set_window_background(GtkWindow* window, const GdkRGBA& background) {
    gchar* colour = gdk_rgba_to_string(&background);
    const std::string css = std::string("window.tavrel-main { background-color: ") + colour + "; }";
    g_free(colour);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "tavrel-main");
    add_style(css.c_str());
}

}  // namespace

bool is_dark(const GdkRGBA& background) {
    return 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.5;
}

WindowFrame::WindowFrame(GtkWindow* window, GtkWidget* content, const GdkRGBA& page_background)
    : window_(window) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", is_dark(page_background) ? TRUE : FALSE,
                 nullptr);
    add_style(button_bar_style);
    set_window_background(window_, page_background);

    // A title bar widget turns client-side decorations on; kept hidden, it takes no room, and
    // the page's strip is the only title bar.
    GtkWidget* title_bar = gtk_event_box_new();
    gtk_widget_set_no_show_all(title_bar, TRUE);
    gtk_window_set_titlebar(window_, title_bar);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    GtkWidget* buttons = window_buttons();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
    // Presses between the buttons reach the page's strip.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), buttons, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), overlay);

    g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
}

// Counts clicks the way GDK does (same button, within the desktop's double-click time and
// distance), at the press itself, so the answer is ready before the page asks for a move.
gboolean WindowFrame::on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<WindowFrame*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    gint double_click_time = 0, double_click_distance = 0;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_time,
                 "gtk-double-click-distance", &double_click_distance, nullptr);
    const int x = static_cast<int>(event->x_root), y = static_cast<int>(event->y_root);
    const bool quick = self.press_time_ != 0 && event->time - self.press_time_ <= static_cast<guint32>(double_click_time);
    const bool near = std::abs(x - self.press_x_) <= double_click_distance &&
                      std::abs(y - self.press_y_) <= double_click_distance;
    // A third quick press starts a new count.
    self.double_press_ = quick && near && !self.double_press_;
    self.press_used_ = false;
    self.press_time_ = event->time;
    self.press_x_ = x;
    self.press_y_ = y;
    return FALSE;
}

bool WindowFrame::primary_button_down() const {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!native) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    GdkModifierType state{};
    gdk_device_get_state(pointer, native, nullptr, &state);
    return (state & GDK_BUTTON1_MASK) != 0;
}

void WindowFrame::start_dragging() {
    if (press_time_ == 0 || press_used_) return;
    // A quick double click may be over before the page asks; maximising needs no button.
    if (double_press_) {
        press_used_ = true;
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
        return;
    }
    if (!primary_button_down()) return;
    press_used_ = true;
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, press_x_, press_y_, press_time_);
}

}  // namespace tavrel::desktop::shell
