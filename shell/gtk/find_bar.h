// The find bar: a small search field over the top right corner of the page, with which match
// is selected of how many ("2 of 3"), driven by the engine's find controller.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

class FindBar {
public:
    FindBar(GtkOverlay* overlay, WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    enum class Direction { Next, Previous };

    // Shows the bar with the keyboard in its field, the last text selected.
    void open();
    // The next or previous match; opens the bar when it is closed.
    void step(Direction direction);
    // Hides the bar, clears the highlights and gives the keyboard back to the page.
    void close();
    [[nodiscard]] bool is_open() const;

private:
    static void on_changed(GtkSearchEntry*, gpointer self);
    static gboolean on_entry_key(GtkWidget*, GdkEventKey*, gpointer self);
    static void on_counted(WebKitFindController*, guint count, gpointer self);
    static void on_found(WebKitFindController*, guint count, gpointer self);
    static void on_not_found(WebKitFindController*, gpointer self);
    static void on_next_clicked(GtkButton*, gpointer self);
    static void on_previous_clicked(GtkButton*, gpointer self);
    static void on_close_clicked(GtkButton*, gpointer self);

    void search();
    void show_count(guint count);
    void show_position();

    // The engine tells how many matches there are, not which one it selected: the bar counts
    // along. A new text is searched from the top of the page, so its first match is the first.
    enum class Pending { None, First, Next, Previous };
    Pending pending_ = Pending::None;
    guint position_ = 0;  // 1-based; 0 while unknown
    guint total_ = 0;

    WebKitWebView* view_;
    WebKitFindController* finder_;
    GtkWidget* bar_;  // held with a reference of ours
    GtkWidget* entry_;
    GtkWidget* count_;
};

}  // namespace shell::gtk
