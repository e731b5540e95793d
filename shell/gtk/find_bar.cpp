/*
 * Runs a text search in a web view from a small bar laid over it and shows the position among the
 * matches, such as "3 of 12". search() starts a new text and step() moves on; both only send
 * requests, and the answers come later as the find controller's signals. pending_ remembers which
 * request is awaited, since found-text tells only a count, and on_found() turns it into a new
 * position_. show_count() and show_position() write the label from position_ and total_.
 */
#include "find_bar.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/translation.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-find";
// Counting stops here; the bar then shows "1000+ matches".
constexpr guint kMaxMatches = 1000;
// Wrapping lets the engine go on past the last match to the first; on_found() wraps its numbers
// the same way.
constexpr guint kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// The engine searches a new text from the page's selection, if there is one: without it, from
// the top. Run in a world of the bar's own, so the page's scripts cannot bend it.
constexpr const char* kFromTheTop = "getSelection().removeAllRanges();";
constexpr const char* kFindWorld = "ormel-find";

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // A click then leaves the keyboard focus in the text field, so typing and Enter go on working.
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

}  // namespace

FindBar::FindBar(GtkOverlay* overlay, WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    g_object_ref_sink(bar_);
    gtk_widget_set_halign(bar_, GTK_ALIGN_END);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_margin_end(bar_, 12);
    gtk_widget_set_margin_top(bar_, 8);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "background");
    gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "frame");

    entry_ = gtk_search_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 22);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _("Find in page"));
    count_ = gtk_label_new("");
    gtk_widget_set_margin_start(count_, 4);
    gtk_widget_set_margin_end(count_, 4);
    GtkWidget* previous = icon_button("go-up-symbolic", _("Previous match (Shift+Enter)"));
    GtkWidget* next = icon_button("go-down-symbolic", _("Next match (Enter)"));
    GtkWidget* close = icon_button("window-close-symbolic", _("Close (Escape)"));
    for (GtkWidget* w : {entry_, count_, previous, next, close}) gtk_box_pack_start(GTK_BOX(bar_), w, FALSE, FALSE, 0);
    gtk_widget_show_all(bar_);
    gtk_widget_hide(bar_);
    // Set after the children were shown and the bar hidden: with the flag on,
    // gtk_widget_show_all() skips the bar, so a later call on the window does not reveal it.
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_overlay_add_overlay(overlay, bar_);

    g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(on_previous_clicked), this);
    g_signal_connect(next, "clicked", G_CALLBACK(on_next_clicked), this);
    g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), this);
    g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
    g_signal_connect(finder_, "found-text", G_CALLBACK(on_found), this);
    g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
}

FindBar::~FindBar() {
    // The controller belongs to the web view and can outlive this object, and its signals would
    // then reach freed memory.
    g_signal_handlers_disconnect_by_data(finder_, this);
    g_signal_handlers_disconnect_by_data(entry_, this);
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar_));
    for (GList* c = children; c; c = c->next) g_signal_handlers_disconnect_by_data(c->data, this);
    g_list_free(children);
    g_object_unref(bar_);
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

void FindBar::open() {
    gtk_widget_show(bar_);
    gtk_widget_grab_focus(entry_);  // selects the field's text, ready to be typed over
    search();
}

void FindBar::step(Direction direction) {
    if (!is_open()) {
        open();
        return;
    }
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) return;
    // The controller goes on from the last search; a new text starts one.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder_), text) != 0) {
        // GtkSearchEntry reports a change after a short delay, so Enter can come first. The new
        // text is then searched from its first match instead of stepping through the old one.
        search();
        return;
    }
    pending_ = direction == Direction::Next ? Pending::Next : Pending::Previous;
    if (direction == Direction::Next)
        webkit_find_controller_search_next(finder_);
    else
        webkit_find_controller_search_previous(finder_);
}

void FindBar::close() {
    if (!is_open()) return;
    // Ends the search and its highlighting; the field keeps its text, which open() searches
    // afresh.
    webkit_find_controller_search_finish(finder_);
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    log::debug(kLogDomain, "the find bar closes");
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    // Old numbers must go before the new answers arrive, or show_count() would take the former
    // position for one in the new text.
    position_ = total_ = 0;
    if (!text || !*text) {
        pending_ = Pending::None;
        webkit_find_controller_search_finish(finder_);
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    pending_ = Pending::First;
    webkit_web_view_evaluate_javascript(view_, kFromTheTop, -1, kFindWorld, nullptr, nullptr, nullptr, nullptr);
    // Two requests with separate answers: the count gives the total, the search selects a match.
    // If a count of 5 comes first, the label reads "5 matches" and then "1 of 5"; in the other
    // order show_count() finds position_ already set and keeps showing the position.
    webkit_find_controller_count_matches(finder_, text, kOptions, kMaxMatches);
    webkit_find_controller_search(finder_, text, kOptions, kMaxMatches);
}

void FindBar::show_count(guint count) {
    total_ = count;
    if (count > 0 && position_ > 0) {
        show_position();
        return;
    }
    // Only the total is known here: 1 gives "1 match", 1000 gives "1000 matches", and anything
    // above gives "1000+ matches".
    std::string text;
    if (count == 0) {
        text = _("No matches");
    } else if (count > kMaxMatches) {
        // TRANSLATORS: the find bar's count when there are more matches than it counts.
        g_autofree char* more = g_strdup_printf(_("%u+ matches"), kMaxMatches);
        text = more;
    } else {
        g_autofree char* counted =
            g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%u match", "%u matches", count), count);
        text = counted;
    }
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
    log::debug(kLogDomain, [&] { return "the find bar shows \"" + text + "\""; });
}

void FindBar::show_position() {
    // A recount can shrink the total below the position: position 5 with a new total of 3 becomes
    // "3 of 3". Above 1000 matches the number also stops at 1000.
    position_ = std::min(position_, std::min(total_, kMaxMatches));
    const std::string position = std::to_string(position_);
    const std::string text =
        total_ > kMaxMatches
            // TRANSLATORS: the find bar's selected match when there are more than it counts: %1$s
            // is its number, %2$s the most it counts.
            ? base::fill(_("%1$s of %2$s+"), {position, std::to_string(kMaxMatches)})
            // TRANSLATORS: the find bar's selected match: %1$s is its number, %2$s how many there are.
            : base::fill(_("%1$s of %2$s"), {position, std::to_string(total_)});
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
    log::debug(kLogDomain, [&] { return "the find bar shows \"" + text + "\""; });
}

void FindBar::on_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    const bool back = (event->state & GDK_SHIFT_MASK) != 0;
    self->step(back ? Direction::Previous : Direction::Next);
    // TRUE keeps the entry from handling the key as well; for other keys FALSE lets it type as
    // usual.
    return TRUE;
}

void FindBar::on_counted(WebKitFindController* finder, guint count, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // A count for a text the field no longer holds is stale.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder), gtk_entry_get_text(GTK_ENTRY(self->entry_))) != 0)
        return;
    self->show_count(count);
}

void FindBar::on_found(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // More than the most counted: the engine says G_MAXUINT. A step to the next or previous
    // match counts no further than that match: the total stays the one counted before.
    const Pending pending = std::exchange(self->pending_, Pending::None);
    // A first search takes the engine's count, with anything above 1000 stored as 1001, which
    // show_position() reads as "more". A step keeps the larger value: with 12 counted, an answer
    // of 1 leaves 12.
    const guint total = pending == Pending::First || self->total_ == 0
                            ? (count > kMaxMatches ? kMaxMatches + 1 : count)
                            : std::max(self->total_, std::min(count, kMaxMatches + 1));
    const guint last = std::min(total, kMaxMatches);
    switch (pending) {
        case Pending::First:
            self->position_ = 1;
            break;
        case Pending::Next:
            // From match 12 of 12 the next is 1, and a position of 0, none known yet, starts at 1
            // too.
            self->position_ = self->position_ >= last || self->position_ == 0 ? 1 : self->position_ + 1;
            break;
        case Pending::Previous:
            // The mirror case: from 1, or from no position, back to the last match.
            self->position_ = self->position_ <= 1 ? last : self->position_ - 1;
            break;
        case Pending::None:
            break;
    }
    if (total == 0) {
        self->show_count(0);
        return;
    }
    self->total_ = total;
    if (self->position_ > 0) self->show_position();
}

void FindBar::on_not_found(WebKitFindController*, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    self->pending_ = Pending::None;
    self->position_ = 0;
    self->show_count(0);
}

// The buttons go through step() like Enter and Shift+Enter, so a click right after typing searches
// the new text first.
void FindBar::on_next_clicked(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->step(Direction::Next); }
void FindBar::on_previous_clicked(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->step(Direction::Previous); }
void FindBar::on_close_clicked(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->close(); }

}  // namespace shell::gtk
