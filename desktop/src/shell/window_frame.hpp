#pragma once
// The main window's frame: client-side decorations without a title bar of their own (the page
// draws its title strip), the window's buttons over the right end of that strip, GTK's theme
// variant matching the page, and window moves that the page's drag regions ask for.
#include <gtk/gtk.h>

namespace tavrel::desktop::shell {

// The height of the page's title strip, which the window buttons sit in.
inline constexpr int title_strip_height = 40;

class WindowFrame {
public:
    // Frames the window around the content widget, which fills it.
    WindowFrame(GtkWindow* window, GtkWidget* content, const GdkRGBA& page_background);
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // Moves the window with the pointer while the primary button that pressed on the content is
    // still down; without it nothing happens, so no move and no pointer grab is left waiting.
    // The second press of a double click maximises or restores the window instead.
    void start_dragging();

private:
    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
    bool primary_button_down() const;

    GtkWindow* window_;
    // The last press of the primary button on the content.
    guint32 press_time_ = 0;
    int press_x_ = 0, press_y_ = 0;  // root coordinates
    bool double_press_ = false;
    bool press_used_ = false;  // one move or one maximise per press
};

// Whether GTK should draw its native parts (drop-downs, dialogs, window buttons) dark to match a
// page on this background.
bool is_dark(const GdkRGBA& background);

}  // namespace tavrel::desktop::shell
