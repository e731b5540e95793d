// Files dragged onto a window whose spec intercepts file drops: the shell refuses them, so
// the page never sees them. Without interception these handlers are not connected and drops
// reach the page as ordinary drag-and-drop events.
#include "backend.h"

namespace shell::gtk {
namespace {

bool drags_files(GdkDragContext* context) {
    static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
}

}  // namespace

gboolean WebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
}

gboolean WebWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

}  // namespace shell::gtk
