/*
 * Translates GTK's drag signals into events for the page. Paths arrive only on request and later,
 * so motion and drop ask for them and the data handler sends the events. The pending flags tell
 * that handler which request is being answered, and let an idle callback decide whether a leave
 * was real. The position sent is the latest one seen by motion or drop.
 */
#include "shell/drop_target.hpp"

#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

namespace tavrel::desktop::shell {

// The handlers keep a bare pointer to this object and are not disconnected here, so it must
// outlive the widget's signals and a queued finish_leave.
DropTarget::DropTarget(GtkWidget* widget, EventSink sink)
    : widget_(widget), sink_(std::move(sink)), uri_list_(gdk_atom_intern_static_string("text/uri-list")) {
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), this);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), this);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), this);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), this);
}

bool DropTarget::offers_files(GdkDragContext* drag) const {
    for (GList* target = gdk_drag_context_list_targets(drag); target; target = target->next) {
        // Atoms are interned, so equal names are equal pointers.
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_) return true;
    }
    return false;
}

gboolean DropTarget::on_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) {
    auto& target = *static_cast<DropTarget*>(self);
    // FALSE leaves other drags, such as selected text, to the widget's remaining handlers.
    if (!target.offers_files(drag)) return FALSE;
    target.x_ = x;
    target.y_ = y;
    // The pointer is back, so a leave still waiting in the idle queue is cancelled.
    target.leave_pending_ = false;
    if (!target.inside_) {
        // The paths of the enter event come with the drag's data.
        target.inside_ = true;
        target.enter_pending_ = true;
        gtk_drag_get_data(widget, drag, target.uri_list_, time);
    }
    // Answered on every motion, not just the first, because GTK expects a status for each one.
    gdk_drag_status(drag, GDK_ACTION_COPY, time);
    return TRUE;
}

void DropTarget::on_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer self) {
    auto& target = *static_cast<DropTarget*>(self);
    if (!target.inside_ || !target.offers_files(drag)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave right before a drop; only a leave no drop follows is sent.
    target.leave_pending_ = true;
    // Put off until the main loop is idle, so that on_drop can clear leave_pending_ first.
    g_idle_add(finish_leave, self);
}

gboolean DropTarget::finish_leave(gpointer self) {
    auto& target = *static_cast<DropTarget*>(self);
    if (target.leave_pending_ && !target.drop_pending_) {
        target.leave_pending_ = false;
        target.inside_ = false;
        // Data still on its way for this enter then matches neither branch of on_data and is
        // dropped.
        target.enter_pending_ = false;
        target.sink_("tavrel://drag-leave", "null");
    }
    return G_SOURCE_REMOVE;
}

gboolean DropTarget::on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) {
    auto& target = *static_cast<DropTarget*>(self);
    if (!target.offers_files(drag)) return FALSE;
    target.leave_pending_ = false;
    // Set before the request, since on_data relies on it to tell a drop from an enter.
    target.drop_pending_ = true;
    target.x_ = x;
    target.y_ = y;
    gtk_drag_get_data(widget, drag, target.uri_list_, time);
    return TRUE;
}

void DropTarget::on_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                         guint time, gpointer self) {
    auto& target = *static_cast<DropTarget*>(self);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = uris; *uri; ++uri) {
            // Only local files and folders have a path; anything else is not a file drop.
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.push_back(to_text_lossy(path));
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    // With a quick drop two requests are open: the first data to arrive sends both events and
    // clears the flags, so the second sends nothing.
    if (target.drop_pending_) {
        // A drop quicker than the enter's data still shows the page an enter first.
        if (target.enter_pending_) target.send("tavrel://drag-enter", paths);
        target.drop_pending_ = false;
        target.enter_pending_ = false;
        target.inside_ = false;
        target.send("tavrel://drag-drop", paths);
        // Reports failure to the source when no local path came, and never asks it to delete the
        // originals.
        gtk_drag_finish(drag, !paths.empty(), FALSE, time);
    } else if (target.enter_pending_) {
        target.enter_pending_ = false;
        target.send("tavrel://drag-enter", paths);
    }
}

void DropTarget::send(const std::string& event, const std::vector<std::string>& paths) {
    // Gives for example {"paths":["/a"],"position":{"x":3,"y":4}}. dump() throws on invalid UTF-8,
    // so the paths must be valid text by now.
    nlohmann::json payload = {{"paths", paths}, {"position", {{"x", x_}, {"y", y_}}}};
    sink_(event, payload.dump());
}

}  // namespace tavrel::desktop::shell
