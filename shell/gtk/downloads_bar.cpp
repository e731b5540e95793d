/*
 * Keeps one row per download in a popover and a one-line summary of the newest in an action bar.
 * started() makes the entry and its widgets; progress then comes from the engine's signal or
 * progress(), and saved(), failed() or cancelled() set the final state. These paths meet in
 * show_state(), which redraws the row from the entry's fields and refreshes the summary. Entries
 * stay until the bar is destroyed, and reports for a download that started() never saw are
 * ignored.
 */
#include "downloads_bar.h"

#include <glib/gi18n-lib.h>

#include <string>
#include <utility>

#include "base/translation.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-downloads";
// A quarter of a second in the microseconds of g_get_monotonic_time(), so received data redraws a
// row about four times a second at most.
constexpr gint64 kProgressEveryUs = 250 * 1000;

std::string cannot_open(const std::string& name) {
    // TRANSLATORS: in the window when a downloaded file's Open found no program; %s is the file's name.
    return base::fill(_("No program on this desktop opens %s."), {name});
}

// What an asynchronous launch needs once its click handler has returned. say points into the bar,
// so it may be followed only while alive has not expired; name is a copy and stays valid by
// itself.
struct Opening {
    std::weak_ptr<int> alive;
    DownloadsBar::Say* say;
    std::string name;
};

std::string size_text(std::uint64_t bytes) {
    g_autofree char* text = g_format_size(bytes);
    return text;
}

GtkWidget* small_button(const char* label, GCallback clicked, gpointer data) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect(button, "clicked", clicked, data);
    return button;
}

}  // namespace

DownloadsBar::DownloadsBar(GtkBox* column, ShowInFolder show_in_folder, Say say)
    : show_in_folder_(std::move(show_in_folder)), say_(std::move(say)) {
    bar_ = gtk_action_bar_new();
    GtkWidget* inside = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(inside), gtk_image_new_from_icon_name("folder-download-symbolic", GTK_ICON_SIZE_BUTTON),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(inside), gtk_label_new(_("Downloads")), FALSE, FALSE, 0);
    button_ = gtk_menu_button_new();
    gtk_container_add(GTK_CONTAINER(button_), inside);
    summary_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(summary_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_style_context_add_class(gtk_widget_get_style_context(summary_), "dim-label");
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    const char* hide = _("Hide the downloads bar");
    gtk_widget_set_tooltip_text(close, hide);
    atk_object_set_name(gtk_widget_get_accessible(close), hide);
    g_signal_connect(close, "clicked", G_CALLBACK(on_close), this);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(bar_), button_);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(bar_), summary_);
    gtk_action_bar_pack_end(GTK_ACTION_BAR(bar_), close);

    popover_ = gtk_popover_new(button_);
    list_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(list_), 12);
    gtk_container_add(GTK_CONTAINER(popover_), list_);
    // The popover is no child of bar_, so gtk_widget_show_all() below does not reach the list; it
    // is shown here and appears once the popover opens.
    gtk_widget_show(list_);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button_), popover_);
    g_signal_connect(button_, "toggled", G_CALLBACK(on_toggled), this);

    gtk_widget_show_all(bar_);
    gtk_box_pack_end(column, bar_, FALSE, FALSE, 0);
}

DownloadsBar::~DownloadsBar() {
    // Others may still hold a reference to a download, which would then emit received-data with a
    // pointer to a freed Entry.
    for (auto& entry : entries_) g_signal_handlers_disconnect_by_data(entry->download.get(), entry.get());
    // The list and the bar, whose buttons' handlers point here; the window is still whole.
    gtk_widget_destroy(popover_);
    gtk_widget_destroy(bar_);
}

DownloadsBar::Entry* DownloadsBar::find(WebKitDownload* download) {
    for (auto& entry : entries_)
        if (entry->download.get() == download) return entry.get();
    return nullptr;
}

void DownloadsBar::started(WebKitDownload* download, const std::string& name, Cancel cancel) {
    auto entry = std::make_unique<Entry>();
    entry->bar = this;
    entry->cancel_download = std::move(cancel);
    entry->download = base::GPtr<WebKitDownload>::ref(download);
    entry->name = name;
    // The Entry lives on the heap behind a unique_ptr, so this address stays good when entries_
    // grows and can be given to the signal handlers below.
    Entry& e = *entry;
    e.row = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(e.row), 6);
    gtk_grid_set_row_spacing(GTK_GRID(e.row), 4);
    GtkWidget* title = gtk_label_new(name.c_str());
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(title), 40);
    gtk_widget_set_hexpand(title, TRUE);
    e.status = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(e.status), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(e.status), "dim-label");
    e.progress = gtk_progress_bar_new();
    e.cancel = small_button(_("Cancel"), G_CALLBACK(on_cancel), &e);
    e.open = small_button(_("Open"), G_CALLBACK(on_open), &e);
    e.folder = small_button(_("Show in Folder"), G_CALLBACK(on_show_in_folder), &e);
    gtk_grid_attach(GTK_GRID(e.row), title, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(e.row), e.progress, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(e.row), e.status, 0, 2, 1, 1);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (GtkWidget* b : {e.cancel, e.open, e.folder}) gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
    gtk_widget_set_valign(buttons, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(e.row), buttons, 1, 0, 1, 3);
    // Shows every button at first; show_state() below hides those that do not fit a running
    // download, so it has to come later.
    gtk_widget_show_all(e.row);
    // Newest first.
    gtk_box_pack_start(GTK_BOX(list_), e.row, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(list_), e.row, 0);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received), &e);
    // Must come before show_state(), whose summary reads entries_.back() and would otherwise show
    // the previous download, or nothing for the first one.
    entries_.push_back(std::move(entry));
    show_state(e);
    // A new download brings the bar back.
    gtk_widget_show(bar_);
}

void DownloadsBar::progress(WebKitDownload* download, std::uint64_t received, std::uint64_t total) {
    if (Entry* e = find(download)) show_progress(*e, received, total);
}

void DownloadsBar::saved(WebKitDownload* download, const std::string& path, std::uint64_t size) {
    if (Entry* e = find(download)) {
        e->state = State::Saved;
        e->path = path;
        g_autofree char* base = g_path_get_basename(path.c_str());
        e->name = base;
        e->received = size;
        e->total = e->received;
        show_state(*e);
    }
}

void DownloadsBar::failed(WebKitDownload* download, const std::string& error) {
    if (Entry* e = find(download)) {
        e->state = State::Failed;
        e->error = error;
        show_state(*e);
    }
}

void DownloadsBar::cancelled(WebKitDownload* download) {
    if (Entry* e = find(download)) {
        e->state = State::Cancelled;
        show_state(*e);
    }
}

// Draws an entry from its fields, so callers set state, counts or error first. With received
// 2,100,000 and total 8,400,000 a running download reads "2.1 MB of 8.4 MB" and its bar stands at
// 0.25.
void DownloadsBar::show_state(Entry& e) {
    std::string status;
    switch (e.state) {
        case State::Running:
            status = size_text(e.received);
            // TRANSLATORS: a download's progress: %1$s is how much arrived, %2$s its size ("2.1 MB").
            if (e.total > 0) status = base::fill(_("%1$s of %2$s"), {status, size_text(e.total)});
            // A total of 0 means the size is unknown: the bar pulses, which also avoids dividing
            // by zero, and the status gives only what has arrived.
            if (e.total > 0)
                gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(e.progress),
                                              static_cast<double>(e.received) / static_cast<double>(e.total));
            else
                gtk_progress_bar_pulse(GTK_PROGRESS_BAR(e.progress));
            break;
        case State::Saved:
            status = size_text(e.received);
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(e.progress), 1.0);
            break;
        case State::Failed:
            // TRANSLATORS: a download's state in the downloads bar; %s is why it failed.
            status = base::fill(_("Failed: %s"), {e.error});
            break;
        case State::Cancelled:
            status = _("Cancelled");
            break;
    }
    gtk_label_set_text(GTK_LABEL(e.status), status.c_str());
    const bool running = e.state == State::Running;
    gtk_widget_set_visible(e.progress, running || e.state == State::Saved);
    gtk_widget_set_visible(e.cancel, running);
    gtk_widget_set_visible(e.open, e.state == State::Saved);
    gtk_widget_set_visible(e.folder, e.state == State::Saved);
    e.shown_at = g_get_monotonic_time();
    log::debug(kLogDomain, "the downloads bar shows " + e.name + ": " + status);
    show_summary();
}

// Takes the status from the newest entry's label, so the label must be set before this runs. A
// change to an older download leaves the text as it was.
void DownloadsBar::show_summary() {
    if (entries_.empty()) return;
    const Entry& newest = *entries_.back();
    const std::string text = newest.name + " — " + gtk_label_get_text(GTK_LABEL(newest.status));
    gtk_label_set_text(GTK_LABEL(summary_), text.c_str());
}

void DownloadsBar::on_received(WebKitDownload* download, guint64, gpointer data) {
    auto& e = *static_cast<Entry*>(data);
    WebKitURIResponse* response = webkit_download_get_response(download);
    // The signal's own length covers just the latest piece, so the running sum is asked for
    // instead. Without a response the total is 0, which is shown as unknown.
    e.bar->show_progress(e, webkit_download_get_received_data_length(download),
                         response ? webkit_uri_response_get_content_length(response) : 0);
}

void DownloadsBar::show_progress(Entry& e, std::uint64_t received, std::uint64_t total) {
    // Data reported after the end must not overwrite the final size.
    if (e.state != State::Running) return;
    // Stored before the time check, so a skipped redraw loses nothing. If the row was drawn at
    // 1,000,000 µs, a piece at 1,200,000 only updates the numbers, and one at 1,260,000 draws the
    // latest.
    e.received = received;
    e.total = total;
    // A fast download would redraw for every piece of it.
    if (g_get_monotonic_time() - e.shown_at < kProgressEveryUs) return;
    show_state(e);
}

void DownloadsBar::on_cancel(GtkButton*, gpointer data) {
    auto& e = *static_cast<Entry*>(data);
    if (e.state != State::Running) return;
    log::debug(kLogDomain, "the user cancels " + e.name);
    // The end is reported as for any other; the download code removes what was written.
    if (e.cancel_download)
        e.cancel_download();
    else
        webkit_download_cancel(e.download.get());
}

void DownloadsBar::on_open(GtkButton*, gpointer data) {
    auto& e = *static_cast<Entry*>(data);
    g_autofree char* uri = g_filename_to_uri(e.path.c_str(), nullptr, nullptr);
    if (!uri) return;
    g_app_info_launch_default_for_uri_async(
        uri, nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer pending) {
            // Takes back ownership of the Opening allocated for this call, so it is freed on each
            // way out, including a successful launch.
            std::unique_ptr<Opening> opening(static_cast<Opening*>(pending));
            g_autoptr(GError) error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
            log::debug(kLogDomain, opening->name + " cannot be opened: " + error->message);
            // The launch may finish after the bar is gone. The check has to come before say is
            // dereferenced, since it points to a member of the bar.
            if (!opening->alive.expired()) (*opening->say)(cannot_open(opening->name));
        },
        new Opening{e.bar->alive_, &e.bar->say_, e.name});
    gtk_popover_popdown(GTK_POPOVER(e.bar->popover_));
}

void DownloadsBar::on_show_in_folder(GtkButton*, gpointer data) {
    auto& e = *static_cast<Entry*>(data);
    gtk_popover_popdown(GTK_POPOVER(e.bar->popover_));
    e.bar->show_in_folder_(e.path);
}

void DownloadsBar::on_toggled(GtkToggleButton* button, gpointer data) {
    auto* self = static_cast<DownloadsBar*>(data);
    if (!gtk_toggle_button_get_active(button) || self->entries_.empty()) return;
    // The keyboard on the newest download's first button.
    const Entry& newest = *self->entries_.back();
    // Asks for each button's own visible flag as show_state() left it: Cancel while running, Open
    // once saved. After a failure or a cancel none is visible and the focus is not moved.
    for (GtkWidget* b : {newest.cancel, newest.open, newest.folder})
        if (gtk_widget_get_visible(b)) {
            gtk_widget_grab_focus(b);
            break;
        }
    log::debug(kLogDomain, "the downloads list is open");
}

// Only hides: downloads go on, their entries keep being updated, and started() shows the bar
// again.
void DownloadsBar::on_close(GtkButton*, gpointer data) { gtk_widget_hide(static_cast<DownloadsBar*>(data)->bar_); }

}  // namespace shell::gtk
