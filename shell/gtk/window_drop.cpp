// Files dragged onto a window. With the window's file-drop interception on
// (WindowSpec::file_drop_interception) the shell refuses them, so the page never sees them.
// Without it, a drag that offers files (a uri-list, as file managers send) is the shell's own
// (FileDrop, file_drop.h): the page gets the web's drag-and-drop events with the files read
// from the disk, if it takes files at all. Every other drag (text, an image from another page)
// is left to the engine.
#include "file_drop.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-drop";
// A world of the drop's own: the page's scripts cannot bend what plays the events.
constexpr const char* kWorld = "ormel-drop";
constexpr gsize kChunkBytes = 3u << 20;

bool drags_files(GdkDragContext* context) {
    static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
}

// The drag over the page, as the web's events tell it: `kind` "over" plays dragenter (and
// dragleave on the element left) and dragover at x, y, and answers whether the page cancelled
// the dragover, so accepts a drop; "leave" plays dragleave. Until the drop the files are
// there by name and type, empty: a page reads them only from the drop.
constexpr const char* kOver = R"JS(
if (location.origin !== origin) return false;
const dt = new DataTransfer();
for (const [name, type] of JSON.parse(files)) dt.items.add(new File([], name, {type}));
if (uris) dt.setData("text/uri-list", uris);
const fire = (type, target) => target.dispatchEvent(new DragEvent(type, {
  bubbles: true, cancelable: type !== "dragleave", composed: true, clientX: x, clientY: y, dataTransfer: dt}));
const drag = globalThis.ormelDrag || (globalThis.ormelDrag = {target: null});
const left = drag.target && drag.target.isConnected ? drag.target : null;
if (kind === "leave") {
  globalThis.ormelDrag = null;
  if (left) fire("dragleave", left);
  return false;
}
const point = document.elementFromPoint(x, y) || document.documentElement;
if (drag.target !== point) {
  fire("dragenter", point);
  if (left) fire("dragleave", left);
  drag.target = point;
}
return !fire("dragover", point);
)JS";

// One piece of a file's bytes, in base64.
constexpr const char* kChunk = R"JS(
if (location.origin !== origin) return false;
const text = atob(data);
const bytes = new Uint8Array(text.length);
for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
(globalThis.ormelParts || (globalThis.ormelParts = [])).push(bytes);
return true;
)JS";

// The pieces so far are one file.
constexpr const char* kFile = R"JS(
if (location.origin !== origin) return false;
const file = new File(globalThis.ormelParts || [], name, {type, lastModified: modified});
globalThis.ormelParts = [];
(globalThis.ormelFiles || (globalThis.ormelFiles = [])).push(file);
return true;
)JS";

// The drop itself, on the element the last dragover went to; "abort" forgets the pieces.
constexpr const char* kDrop = R"JS(
const files = globalThis.ormelFiles || [];
const drag = globalThis.ormelDrag;
globalThis.ormelFiles = [];
globalThis.ormelParts = [];
globalThis.ormelDrag = null;
if (location.origin !== origin || kind === "abort") return false;
const dt = new DataTransfer();
for (const file of files) dt.items.add(file);
if (uris) dt.setData("text/uri-list", uris);
const target = drag && drag.target && drag.target.isConnected ? drag.target
    : (document.elementFromPoint(x, y) || document.documentElement);
target.dispatchEvent(new DragEvent("drop", {
  bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: dt}));
return true;
)JS";

using Then = std::function<void(bool answer)>;

void on_ran(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Then> then(static_cast<Then*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) log::debug(kLogDomain, std::string("the page could not be told of the drag: ") + error->message);
    (*then)(value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
}

// Runs `body` in the drop's world with the members of `args` (a{sv}, floating) as its
// arguments; `then` gets its boolean answer, false for anything else.
void run(WebKitWebView* view, const char* body, GVariant* args, Then then) {
    webkit_web_view_call_async_javascript_function(view, body, -1, args, kWorld, nullptr, nullptr, on_ran,
                                                   new Then(std::move(then)));
}

// The engine passes no arrays to such a function: the files' names and types go as JSON text
// of [name, type] pairs.
std::string names_and_types(const std::vector<std::pair<std::string, std::string>>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, type] : files) list.push_back({name, type});
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct FileDrop::Drag {
    std::uint64_t serial = 0;
    base::GPtr<GdkDragContext> context;
    std::string origin;
    bool data_asked = false, have_data = false;
    std::vector<Item> items;
    std::string other_uris;  // uri-list lines of what is not a local file
    double x = 0, y = 0;     // CSS pixels of the page
    guint time = 0;
    bool in_flight = false, again = false, accepted = false, dropping = false;
    bool refusing = false;  // over a page that takes no files
};

// Reads the dropped files one piece at a time, each piece handed to the page before the next
// is read, then plays the drop.
struct FileDrop::Reading {
    std::weak_ptr<int> alive;
    WebKitWebView* view = nullptr;
    std::unique_ptr<Drag> drag;
    std::size_t index = 0;
    std::uint64_t read = 0;
    base::GPtr<GInputStream> stream;

    [[nodiscard]] bool gone() const { return alive.expired(); }

    GVariant* point_args(const char* kind) const {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "kind", "s", kind);
        g_variant_dict_insert(&dict, "origin", "s", drag->origin.c_str());
        g_variant_dict_insert(&dict, "uris", "s", drag->other_uris.c_str());
        g_variant_dict_insert(&dict, "x", "d", drag->x);
        g_variant_dict_insert(&dict, "y", "d", drag->y);
        return g_variant_dict_end(&dict);
    }

    static void next_file(std::unique_ptr<Reading> self) {
        if (self->gone()) return;
        if (self->index == self->drag->items.size()) {
            Reading* r = self.release();
            run(r->view, kDrop, r->point_args("drop"), [r](bool delivered) {
                std::unique_ptr<Reading> done(r);
                log::debug(kLogDomain, std::to_string(done->drag->items.size()) + " dropped files " +
                                           (delivered ? "reached the page" : "did not reach the page"));
            });
            return;
        }
        g_autoptr(GFile) file = g_file_new_for_path(self->drag->items[self->index].path.c_str());
        g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, on_opened, self.release());
    }

    static void on_opened(GObject* file, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reading> self(static_cast<Reading*>(data));
        g_autoptr(GError) error = nullptr;
        GFileInputStream* stream = g_file_read_finish(G_FILE(file), result, &error);
        if (!stream) {
            abort(std::move(self), std::string("a dropped file cannot be read: ") + error->message);
            return;
        }
        self->stream = base::GPtr<GInputStream>::adopt(G_INPUT_STREAM(stream));
        read_more(std::move(self));
    }

    static void read_more(std::unique_ptr<Reading> self) {
        if (self->gone()) return;
        GInputStream* stream = self->stream.get();
        g_input_stream_read_bytes_async(stream, kChunkBytes, G_PRIORITY_DEFAULT, nullptr, on_read, self.release());
    }

    static void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reading> self(static_cast<Reading*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
        if (!bytes) {
            abort(std::move(self), std::string("a dropped file cannot be read: ") + error->message);
            return;
        }
        if (self->gone()) return;
        gsize size = 0;
        const auto* piece = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
        Reading* r = self.release();
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "origin", "s", r->drag->origin.c_str());
        if (size == 0) {
            // The end of this file.
            const Item& item = r->drag->items[r->index];
            g_variant_dict_insert(&dict, "name", "s", item.name.c_str());
            g_variant_dict_insert(&dict, "type", "s", item.type.c_str());
            g_variant_dict_insert(&dict, "modified", "d", static_cast<double>(item.modified_ms));
            r->stream = {};
            run(r->view, kFile, g_variant_dict_end(&dict), [r](bool taken) {
                std::unique_ptr<Reading> again(r);
                if (!taken) return abort(std::move(again), "the page went away");
                ++again->index;
                next_file(std::move(again));
            });
            return;
        }
        r->read += size;
        if (r->read > kMaxBytes) {
            abort(std::unique_ptr<Reading>(r), "the dropped files grew too large");
            return;
        }
        g_autofree char* text = g_base64_encode(piece, size);
        g_variant_dict_insert(&dict, "data", "s", text);
        run(r->view, kChunk, g_variant_dict_end(&dict), [r](bool taken) {
            std::unique_ptr<Reading> again(r);
            if (!taken) return abort(std::move(again), "the page went away");
            read_more(std::move(again));
        });
    }

    static void abort(std::unique_ptr<Reading> self, const std::string& why) {
        log::debug(kLogDomain, "the drop is given up: " + why);
        if (self->gone()) return;
        Reading* r = self.release();
        run(r->view, kDrop, r->point_args("abort"), [r](bool) { delete r; });
    }
};

FileDrop::FileDrop(WebKitWebView* view, TakingOrigin taking) : view_(view), taking_(std::move(taking)) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
}

FileDrop::~FileDrop() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (left_source_) g_source_remove(left_source_);
}

gboolean FileDrop::on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!drags_files(context)) return FALSE;
    if (!self->drag_ || self->drag_->context.get() != context) {
        self->end_drag();
        self->drag_ = std::make_unique<Drag>();
        self->drag_->serial = ++self->serial_;
        self->drag_->context = base::GPtr<GdkDragContext>::ref(context);
    }
    if (self->left_source_) g_source_remove(std::exchange(self->left_source_, 0));
    Drag& drag = *self->drag_;
    const std::optional<std::string> origin = self->taking_();
    if (!origin) {
        if (!std::exchange(drag.refusing, true)) log::debug(kLogDomain, "files dragged over a page that takes none");
        gdk_drag_status(context, GdkDragAction(0), time);
        return TRUE;
    }
    drag.refusing = false;
    drag.origin = *origin;
    const double zoom = webkit_web_view_get_zoom_level(self->view_);
    drag.x = x / zoom;
    drag.y = y / zoom;
    drag.time = time;
    if (!drag.data_asked) {
        // The files' names arrive with the data; the page hears of the drag then.
        drag.data_asked = true;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        return TRUE;
    }
    self->send_over();
    return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                       guint, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->drag_ || self->drag_->context.get() != context || !self->drag_->data_asked) return;
    // The engine never saw this drag; its handler would look for a drop of its own.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    Drag& drag = *self->drag_;
    if (drag.have_data) return;
    drag.have_data = true;
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    for (char** uri = uris; uri && *uri; ++uri) {
        g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!path) {
            drag.other_uris += std::string(*uri) + "\r\n";
            continue;
        }
        g_autoptr(GFile) file = g_file_new_for_path(path);
        g_autoptr(GFileInfo) info = g_file_query_info(
            file,
            G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_NAME
                                           "," G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE
                                           "," G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
            G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
        // Folders and what is not a regular file are not files a page can read.
        if (!info || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) continue;
        Item item;
        item.path = path;
        g_autofree char* name = g_file_get_basename(file);
        item.name = name ? name : "";
        item.size = static_cast<std::uint64_t>(g_file_info_get_size(info));
        const char* content = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
        g_autofree char* mime = content ? g_content_type_get_mime_type(content) : nullptr;
        // A type the desktop does not know is no type, as browsers give it.
        if (mime && g_strcmp0(mime, "application/octet-stream") != 0) item.type = mime;
        item.modified_ms =
            static_cast<std::int64_t>(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)) * 1000 +
            g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC) / 1000;
        drag.items.push_back(std::move(item));
    }
    // Dropped already, before the names came: the page hears of the drag first, then its answer
    // settles the drop.
    self->send_over();
}

void FileDrop::send_over() {
    if (!drag_ || !drag_->have_data) return;
    Drag& drag = *drag_;
    if (drag.in_flight) {
        drag.again = true;
        return;
    }
    drag.in_flight = true;
    std::vector<std::pair<std::string, std::string>> files;
    for (const Item& item : drag.items) files.emplace_back(item.name, item.type);
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "kind", "s", "over");
    g_variant_dict_insert(&dict, "origin", "s", drag.origin.c_str());
    g_variant_dict_insert(&dict, "uris", "s", drag.other_uris.c_str());
    g_variant_dict_insert(&dict, "x", "d", drag.x);
    g_variant_dict_insert(&dict, "y", "d", drag.y);
    g_variant_dict_insert(&dict, "files", "s", names_and_types(files).c_str());
    run(view_, kOver, g_variant_dict_end(&dict),
        [this, alive = std::weak_ptr<int>(alive_), serial = drag.serial](bool accepted) {
            if (alive.expired() || !drag_ || drag_->serial != serial) return;
            Drag& d = *drag_;
            d.in_flight = false;
            d.accepted = accepted;
            if (d.dropping) {
                settle_drop();
                return;
            }
            gdk_drag_status(d.context.get(), accepted ? GDK_ACTION_COPY : GdkDragAction(0), d.time);
            if (std::exchange(d.again, false)) send_over();
        });
}

void FileDrop::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!self->drag_ || self->drag_->context.get() != context) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // The toolkit says "leave" before each drop too: a drop that follows at once cancels this.
    if (!self->left_source_) self->left_source_ = g_idle_add(on_left, self);
}

gboolean FileDrop::on_left(gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    self->left_source_ = 0;
    if (self->drag_) self->send_leave(*self->drag_);
    self->end_drag();
    return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    if (!drags_files(context)) return FALSE;
    if (self->left_source_) g_source_remove(std::exchange(self->left_source_, 0));
    const std::optional<std::string> origin = self->taking_();
    if (!origin || !self->drag_ || self->drag_->context.get() != context || *origin != self->drag_->origin) {
        log::debug(kLogDomain, "a drop on a page that takes no files is refused");
        gtk_drag_finish(context, FALSE, FALSE, time);
        self->end_drag();
        return TRUE;
    }
    Drag& drag = *self->drag_;
    const double zoom = webkit_web_view_get_zoom_level(self->view_);
    drag.x = x / zoom;
    drag.y = y / zoom;
    drag.time = time;
    drag.dropping = true;
    if (drag.have_data && !drag.in_flight) self->settle_drop();
    return TRUE;
}

void FileDrop::send_leave(const Drag& drag) {
    if (!drag.have_data || drag.origin.empty()) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "kind", "s", "leave");
    g_variant_dict_insert(&dict, "origin", "s", drag.origin.c_str());
    g_variant_dict_insert(&dict, "uris", "s", "");
    g_variant_dict_insert(&dict, "x", "d", 0.0);
    g_variant_dict_insert(&dict, "y", "d", 0.0);
    g_variant_dict_insert(&dict, "files", "s", "[]");
    run(view_, kOver, g_variant_dict_end(&dict), [](bool) {});
}

void FileDrop::settle_drop() {
    std::unique_ptr<Drag> drag = std::move(drag_);
    std::uint64_t total = 0;
    for (const Item& item : drag->items) total += item.size;
    if (!drag->accepted || total > kMaxBytes) {
        log::debug(kLogDomain,
                   drag->accepted ? "the dropped files are too large: refused" : "the page did not accept the drop");
        gtk_drag_finish(drag->context.get(), FALSE, FALSE, drag->time);
        send_leave(*drag);
        return;
    }
    gtk_drag_finish(drag->context.get(), TRUE, FALSE, drag->time);
    auto reading = std::make_unique<Reading>();
    reading->alive = alive_;
    reading->view = view_;
    reading->drag = std::move(drag);
    Reading::next_file(std::move(reading));
}

void FileDrop::end_drag() { drag_.reset(); }

// ---- interception ----

gboolean ShellWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
}

gboolean ShellWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drags_files(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

}  // namespace shell::gtk
