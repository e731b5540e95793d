// Printing: the print dialog's "Print to File" starts in the user's download folder, with
// the page's title as the file's name, whether Ctrl+P or the page (window.print()) asked.
#include <string>

#include "backend.h"
#include "base/linux/gobject_ptr.h"
#include "shell/download.h"

namespace shell::gtk {

void ShellWindow::prepare_print(WebKitPrintOperation* operation) {
    // The folder downloads go to: the desktop's, or ~/Downloads when it names none.
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    const char* folder = special && *special ? special : fallback;
    // Named as a download of the page would be: nothing that leaves the folder or hides the file.
    const char* title = webkit_web_view_get_title(view_);
    const std::string name = safe_download_name(title && *title ? title : spec_.title.c_str());
    g_autofree char* path = g_build_filename(folder, (name + ".pdf").c_str(), nullptr);
    g_autofree char* uri = g_filename_to_uri(path, nullptr, nullptr);
    g_autofree char* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);

    GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
    auto settings =
        base::GPtr<GtkPrintSettings>::adopt(current ? gtk_print_settings_copy(current) : gtk_print_settings_new());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    if (uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    if (folder_uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_DIR, folder_uri);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
    webkit_print_operation_set_print_settings(operation, settings.get());
}

gboolean ShellWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    static_cast<ShellWindow*>(self)->prepare_print(operation);
    return FALSE;  // the engine's own handler shows the dialog with these settings
}

}  // namespace shell::gtk
