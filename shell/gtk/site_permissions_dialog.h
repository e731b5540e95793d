// What the user answered a site's requests for their location, camera, microphone and
// clipboard, seen and taken back from inside the window: the page's context menu offers
// "Site Permissions…" on a page of a site, which opens a small dialog listing the remembered
// answers, each with a button that forgets it. Built on first use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "base/linux/gobject_ptr.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace shell::gtk {

class SitePermissionsDialog {
public:
    // `top` gives the window's committed top document, none before the first.
    using TopDocument = std::function<const std::optional<url::Url>&()>;
    // Adds the menu item to `view`'s context menu while the handlers can list answers.
    SitePermissionsDialog(GtkWindow* parent, WebKitWebView* view, SiteAccessHandlers handlers, TopDocument top);
    ~SitePermissionsDialog();
    SitePermissionsDialog(const SitePermissionsDialog&) = delete;
    SitePermissionsDialog& operator=(const SitePermissionsDialog&) = delete;

    // Shows the answers remembered for the site of the page now.
    void open();

private:
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void on_menu_item(GSimpleAction*, GVariant*, gpointer self);
    static void on_forget(GtkButton*, gpointer self);
    static void on_response(GtkDialog*, gint, gpointer self);

    void build();
    // Lists the answers of `site_` again, the keyboard on the first button.
    void fill();

    base::GPtr<GSimpleAction> action_;
    GtkWindow* parent_;
    WebKitWebView* view_;
    SiteAccessHandlers handlers_;
    TopDocument top_;
    GtkWidget* dialog_ = nullptr;  // destroyed with this
    GtkWidget* heading_ = nullptr;
    GtkWidget* list_ = nullptr;
    std::optional<url::Url> site_;  // the page whose site is shown
};

}  // namespace shell::gtk
