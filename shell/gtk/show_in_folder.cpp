// A file shown in the desktop's file manager: selected in its folder through the file
// manager's own interface, else the folder opened with the desktop's default handler; and,
// when neither works, a notice in the window saying so, instead of nothing happening.
// https://www.freedesktop.org/wiki/Specifications/file-manager-interface/
#include <glib/gi18n-lib.h>

#include <memory>
#include <string>

#include "backend.h"
#include "base/translation.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-downloads";
constexpr int kFileManagerTimeoutMs = 10000;

// The text the user reads when the desktop can show neither.
std::string cannot_show(const std::string& path) {
    // TRANSLATORS: in the window when a downloaded file cannot be shown; %s is the file's path.
    return base::fill(_("The desktop has no file manager to show %s in, and no program that opens its folder."),
                      {path});
}

struct Showing {
    ShellApp* app;
    std::string label;  // the window's, looked up again when done: it may be gone by then
    std::string path;
};

ShellWindow* window_of(const Showing& showing) {
    return dynamic_cast<ShellWindow*>(showing.app->window(showing.label));
}

void on_folder_opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        log::debug(kLogDomain, "the folder of " + showing->path + " is open");
        return;
    }
    log::debug(kLogDomain, "the folder of " + showing->path + " cannot be opened: " + error->message);
    if (ShellWindow* window = window_of(*showing)) window->say(cannot_show(showing->path));
}

void open_folder(std::unique_ptr<Showing> showing) {
    g_autofree char* folder = g_path_get_dirname(showing->path.c_str());
    g_autofree char* uri = g_filename_to_uri(folder, nullptr, nullptr);
    if (!uri) {
        if (ShellWindow* window = window_of(*showing)) window->say(cannot_show(showing->path));
        return;
    }
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_folder_opened, showing.release());
}

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
        log::debug(kLogDomain, "the file manager shows " + showing->path);
        return;
    }
    log::debug(kLogDomain, std::string("no file manager shows the file: ") + error->message);
    open_folder(std::move(showing));
}

}  // namespace

Result<void> ShellWindow::show_in_folder(std::string_view path) {
    return apply("show_in_folder", [path = std::string(path)](ShellWindow& w) -> Result<void> {
        auto showing = std::make_unique<Showing>(Showing{&w.app_, w.spec_.label, path});
        g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        GDBusConnection* bus = w.app_.session_bus();
        if (!bus || !uri) {
            open_folder(std::move(showing));
            return {};
        }
        const char* uris[] = {uri, nullptr};
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, on_items_shown,
                               showing.release());
        return {};
    });
}

void ShellWindow::say(const std::string& text) {
    if (!column_) return;
    if (!notice_) {
        notice_ = gtk_info_bar_new();
        gtk_info_bar_set_message_type(GTK_INFO_BAR(notice_), GTK_MESSAGE_WARNING);
        gtk_info_bar_set_show_close_button(GTK_INFO_BAR(notice_), TRUE);
        notice_text_ = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(notice_text_), TRUE);
        gtk_label_set_xalign(GTK_LABEL(notice_text_), 0);
        gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(notice_))), notice_text_);
        g_signal_connect(notice_, "response",
                         G_CALLBACK(+[](GtkInfoBar* bar, gint, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }),
                         nullptr);
        gtk_widget_show_all(notice_);
        gtk_widget_set_no_show_all(notice_, TRUE);
        // Right above the page, below a permission question there; the question may come
        // below the page too, so its place is looked up.
        gtk_box_pack_start(GTK_BOX(column_), notice_, FALSE, FALSE, 0);
        GList* rows = gtk_container_get_children(GTK_CONTAINER(column_));
        const int page = g_list_index(rows, overlay_);
        g_list_free(rows);
        gtk_box_reorder_child(GTK_BOX(column_), notice_, page < 0 ? 0 : page);
    }
    gtk_label_set_text(GTK_LABEL(notice_text_), text.c_str());
    gtk_widget_show(notice_);
    // The user asked from outside the window (a notification), which may be in the tray.
    gtk_window_present(GTK_WINDOW(window_));
    log::debug(kLogDomain, "the window says: " + text);
}

}  // namespace shell::gtk
