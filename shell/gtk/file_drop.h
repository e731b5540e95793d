// Files dragged from another program onto a page that takes them: the shell owns the whole
// drag (the engine's own handling of file drops differs between versions and may hand the
// page no files at all) and plays it to the page as the web's drag-and-drop events, at the
// pointer: dragenter, dragover (a page that cancels it accepts the drop), dragleave, and drop,
// whose DataTransfer holds the files as File objects read from the disk by the shell. A page
// that takes no files gets nothing, and the source is told the drop was refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/linux/gobject_ptr.h"

namespace shell::gtk {

class FileDrop {
public:
    // The origin of the committed top document while it takes dropped files; none otherwise.
    using TakingOrigin = std::function<std::optional<std::string>()>;
    FileDrop(WebKitWebView* view, TakingOrigin taking);
    ~FileDrop();
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

    // What is read of the dropped files at most, all together: a larger drop is refused.
    static constexpr std::uint64_t kMaxBytes = 512ull << 20;

private:
    struct Item {
        std::string path, name, type;
        std::uint64_t size = 0;
        std::int64_t modified_ms = 0;
    };
    struct Drag;
    struct Reading;

    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                        gpointer self);
    static gboolean on_left(gpointer self);

    // Plays dragenter/dragover at the drag's point; the page's answer sets the drag's status.
    void send_over();
    void send_leave(const Drag& drag);
    // The page's last answer on a dropped drag: refuses the drop, or reads the files and plays it.
    void settle_drop();
    void end_drag();

    WebKitWebView* view_;
    TakingOrigin taking_;
    std::unique_ptr<Drag> drag_;  // the drag over the view now
    guint left_source_ = 0;
    std::uint64_t serial_ = 0;  // of the last drag
    // Each play of the page's events and each read of files holds this weakly: they stop
    // once this object is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell::gtk
