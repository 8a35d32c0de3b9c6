#pragma once
// Files and folders dropped on the page become the drag events "tavrel://drag-enter",
// "tavrel://drag-leave" and "tavrel://drag-drop" with absolute paths; WebKit never sees the drop,
// so it cannot navigate to a dropped file.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace tavrel::desktop::shell {

// Sends an event with its JSON payload text to the page.
using EventSink = std::function<void(const std::string& event, const std::string& payload_json)>;

class DropTarget {
public:
    DropTarget(GtkWidget* widget, EventSink sink);
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

private:
    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                        gpointer self);
    static gboolean finish_leave(gpointer self);

    bool offers_files(GdkDragContext* drag) const;
    void send(const std::string& event, const std::vector<std::string>& paths);

    GtkWidget* widget_;
    EventSink sink_;
    GdkAtom uri_list_;
    bool inside_ = false;
    bool enter_pending_ = false;
    bool drop_pending_ = false;
    bool leave_pending_ = false;
    int x_ = 0, y_ = 0;
};

}  // namespace tavrel::desktop::shell
