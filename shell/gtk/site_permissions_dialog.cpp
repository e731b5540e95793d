/*
 * Adds an item to the page's context menu that opens a dialog listing the answers remembered for
 * the top document's site, with a button beside each that forgets it. The menu is hooked up only
 * when the handlers can both list and forget answers. Choosing the item activates a GAction that
 * leads to open(), which notes the site, builds the widgets if there are none and has fill() read
 * the answers. Forgetting one calls the handler and fills the list again. Closing only hides the
 * dialog, so its widgets serve the next opening.
 */
#include "site_permissions_dialog.h"

#include <glib/gi18n-lib.h>

#include <string>
#include <utility>
#include <vector>

#include "base/translation.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-permissions";
// The object data key under which each Forget button carries its kind from fill() to on_forget().
constexpr const char* kKindKey = "ormel-site-access";

// The dialog's title, also its window's name.
const char* title() { return _("Site Permissions"); }

std::string heading_for(const url::Url& page) {
    // TRANSLATORS: the heading of the site permissions dialog; %s is the site's address ("ormel.example:443").
    return base::fill(_("What %s may use"), {page.host_and_port()});
}

const char* kind_label(SiteAccess kind) {
    switch (kind) {
        case SiteAccess::Geolocation:
            return _("Your location");
        case SiteAccess::Camera:
            return _("Your camera");
        case SiteAccess::Microphone:
            return _("Your microphone");
        case SiteAccess::ClipboardRead:
            // TRANSLATORS: the clipboard, as a page may read it.
            return _("What you copied");
    }
    // Reached only by a value that none of the cases names.
    return "";
}

}  // namespace

SitePermissionsDialog::SitePermissionsDialog(GtkWindow* parent, WebKitWebView* view, SiteAccessHandlers handlers,
                                             TopDocument top)
    : parent_(parent), view_(view), handlers_(std::move(handlers)), top_(std::move(top)) {
    // Without both handlers action_ stays empty and no signal is connected, so the menu never gets
    // the item.
    if (!handlers_.remembered || !handlers_.forget) return;
    action_ = base::GPtr<GSimpleAction>::adopt(g_simple_action_new("site-permissions", nullptr));
    g_signal_connect(action_.get(), "activate", G_CALLBACK(on_menu_item), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
}

// The view and the action can outlive this object, as a menu item holds its own reference to the
// action, so handlers carrying `this` are cut first. Destroying the dialog runs its "destroy"
// handler, which still writes to members here.
SitePermissionsDialog::~SitePermissionsDialog() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (action_) g_signal_handlers_disconnect_by_data(action_.get(), this);
    if (dialog_) gtk_widget_destroy(dialog_);
}

gboolean SitePermissionsDialog::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                                WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<SitePermissionsDialog*>(data);
    const std::optional<url::Url>& top = self->top_();
    // Only a page of a site has answers to show.
    if (!top || !site_origin(*top)) return FALSE;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    // TRANSLATORS: the page's context menu item that opens the site permissions dialog.
    const char* label = _("Site Permissions…");
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->action_.get()), label, nullptr));
    // FALSE lets WebKit go on to show the menu, with or without the added item.
    return FALSE;
}

void SitePermissionsDialog::on_menu_item(GSimpleAction*, GVariant*, gpointer self) {
    static_cast<SitePermissionsDialog*>(self)->open();
}

void SitePermissionsDialog::open() {
    // Asked again, because the top document may have changed while the menu was up.
    const std::optional<url::Url>& top = top_();
    if (!top || !site_origin(*top)) return;
    // Kept for as long as the dialog shows, so Forget acts on the site in the heading even if the
    // page navigates meanwhile.
    site_ = *top;
    if (!dialog_) build();
    gtk_window_set_title(GTK_WINDOW(dialog_), title());
    fill();
    gtk_window_present(GTK_WINDOW(dialog_));
}

void SitePermissionsDialog::build() {
    dialog_ =
        gtk_dialog_new_with_buttons(title(), parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                    _("_Close"), GTK_RESPONSE_CLOSE, nullptr);
    // Destroyed by us, or with the window, whichever comes first.
    g_signal_connect(dialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<SitePermissionsDialog*>(data);
                         // The heading and the list go with the dialog, so all three are cleared
                         // together; open() then builds a new one.
                         self->dialog_ = self->heading_ = self->list_ = nullptr;
                     }),
                     this);
    g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
    // This handler returns TRUE, which stops GTK from destroying the window by default.
    g_signal_connect(dialog_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog_), 380, -1);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 12);
    heading_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(heading_), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(heading_), "title");
    list_ = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(list_), 6);
    gtk_grid_set_column_spacing(GTK_GRID(list_), 18);
    gtk_box_pack_start(GTK_BOX(area), heading_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), list_, TRUE, TRUE, 0);
    gtk_widget_show_all(area);
}

// Needs dialog_ built and site_ set. Rows are made anew each time, so a reused dialog keeps
// nothing of the site shown before.
void SitePermissionsDialog::fill() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(list_));
    // The list is a copy of the container's own, so destroying children while walking it is sound.
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    gtk_label_set_text(GTK_LABEL(heading_), heading_for(*site_).c_str());

    const std::vector<RememberedSiteAccess> answers = handlers_.remembered(*site_);
    GtkWidget* first = nullptr;
    int row = 0;
    for (const RememberedSiteAccess& answer : answers) {
        GtkWidget* what = gtk_label_new(kind_label(answer.kind));
        gtk_label_set_xalign(GTK_LABEL(what), 0);
        gtk_widget_set_hexpand(what, TRUE);
        GtkWidget* state = gtk_label_new(answer.allowed ? _("Allowed") : _("Blocked"));
        gtk_style_context_add_class(gtk_widget_get_style_context(state), "dim-label");
        GtkWidget* forget = gtk_button_new_with_mnemonic(_("_Forget"));
        // "Forget" alone says nothing to a screen reader that lands on the button.
        // TRANSLATORS: the accessible name of a Forget button; %s is what the answer was about ("Your location").
        const std::string name = base::fill(_("Forget: %s"), {kind_label(answer.kind)});
        atk_object_set_name(gtk_widget_get_accessible(forget), name.c_str());
        // Stored one higher, because missing data reads back as 0: a kind of value 0 is kept as 1,
        // and on_forget() takes the 1 off again.
        g_object_set_data(G_OBJECT(forget), kKindKey, GINT_TO_POINTER(static_cast<int>(answer.kind) + 1));
        g_signal_connect(forget, "clicked", G_CALLBACK(on_forget), this);
        gtk_grid_attach(GTK_GRID(list_), what, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(list_), state, 1, row, 1, 1);
        gtk_grid_attach(GTK_GRID(list_), forget, 2, row, 1, 1);
        if (!first) first = forget;
        ++row;
    }
    if (answers.empty()) {
        GtkWidget* none = gtk_label_new(_("Nothing is remembered for this site: it asks before it may."));
        gtk_label_set_xalign(GTK_LABEL(none), 0);
        gtk_label_set_line_wrap(GTK_LABEL(none), TRUE);
        gtk_grid_attach(GTK_GRID(list_), none, 0, 0, 3, 1);
    }
    gtk_widget_show_all(list_);
    // A refill destroys the button that had the focus, so keyboard users are put on the first
    // Forget left, or on Close when the list is empty.
    if (first)
        gtk_widget_grab_focus(first);
    else if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CLOSE))
        gtk_widget_grab_focus(close);
    log::debug(kLogDomain, "the site permissions of " + std::string(site_->host_and_port()) + " show " +
                               std::to_string(answers.size()) + " answers");
}

void SitePermissionsDialog::on_forget(GtkButton* button, gpointer data) {
    auto* self = static_cast<SitePermissionsDialog*>(data);
    const int stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kKindKey));
    if (stored <= 0 || !self->site_) return;
    self->handlers_.forget(*self->site_, static_cast<SiteAccess>(stored - 1));
    // This destroys the clicked button, so nothing may use `button` afterwards. The rows come from
    // the handler again and show what is still remembered.
    self->fill();
}

// Every response hides the dialog, whichever button or key gave it.
void SitePermissionsDialog::on_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_hide(GTK_WIDGET(dialog)); }

}  // namespace shell::gtk
