// The window's downloads in sight: a bar below the page, made with the window's first
// download, whose button opens a list of this run's downloads, newest first, each with its
// name, progress and size, Cancel while it runs, Open and Show in Folder once it is saved.
// The bar's close button hides it until the next download.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/linux/gobject_ptr.h"

namespace shell::gtk {

class DownloadsBar {
public:
    // Shows a saved file in the file manager (ShellWindow::show_in_folder).
    using ShowInFolder = std::function<void(const std::string& path)>;
    // Tells the user in the window what could not be done (ShellWindow::say).
    using Say = std::function<void(const std::string& text)>;
    // Packs the bar at the end of `column`.
    DownloadsBar(GtkBox* column, ShowInFolder show_in_folder, Say say);
    ~DownloadsBar();
    DownloadsBar(const DownloadsBar&) = delete;
    DownloadsBar& operator=(const DownloadsBar&) = delete;

    // Stops a running download for the user's Cancel.
    using Cancel = std::function<void()>;
    // A download that may start is being written; `name` is the name it is saved under. Its
    // progress comes from the engine's download, or from progress() when the program moves
    // the bytes itself.
    void started(WebKitDownload* download, const std::string& name, Cancel cancel);
    void progress(WebKitDownload* download, std::uint64_t received, std::uint64_t total);
    // It ended: saved at `path` with `size` bytes, or failed for `error`, or cancelled by the user.
    void saved(WebKitDownload* download, const std::string& path, std::uint64_t size);
    void failed(WebKitDownload* download, const std::string& error);
    void cancelled(WebKitDownload* download);

private:
    enum class State { Running, Saved, Failed, Cancelled };
    struct Entry {
        DownloadsBar* bar = nullptr;
        base::GPtr<WebKitDownload> download;
        Cancel cancel_download;
        std::string name;
        std::string path;
        std::string error;
        State state = State::Running;
        std::uint64_t received = 0, total = 0;
        gint64 shown_at = 0;  // monotonic µs of the last progress shown
        GtkWidget* row = nullptr;
        GtkWidget* status = nullptr;
        GtkWidget* progress = nullptr;
        GtkWidget* cancel = nullptr;
        GtkWidget* open = nullptr;
        GtkWidget* folder = nullptr;
    };
    static void on_received(WebKitDownload*, guint64 length, gpointer entry);
    static void on_cancel(GtkButton*, gpointer entry);
    static void on_open(GtkButton*, gpointer entry);
    static void on_show_in_folder(GtkButton*, gpointer entry);
    static void on_toggled(GtkToggleButton*, gpointer self);
    static void on_close(GtkButton*, gpointer self);

    [[nodiscard]] Entry* find(WebKitDownload* download);
    void show_progress(Entry& entry, std::uint64_t received, std::uint64_t total);
    void show_state(Entry& entry);
    void show_summary();
    void log_state(const Entry& entry) const;

    ShowInFolder show_in_folder_;
    Say say_;
    // Held weakly by what finishes after a moment (opening a file): it stops once this is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    GtkWidget* bar_;  // owned by the column
    GtkWidget* button_;
    GtkWidget* summary_;
    GtkWidget* popover_;
    GtkWidget* list_;
    std::vector<std::unique_ptr<Entry>> entries_;  // oldest first
};

}  // namespace shell::gtk
