// com.canonical.dbusmenu server for the tray menu. The protocol is described in the
// interface XML that hosts ship (com.canonical.dbusmenu.xml): items are numbered, 0 is the
// root, properties not sent take their documented defaults.
#include "tray_menu.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/linux/dbus_interface.h"

namespace shell::gtk {

namespace {

// Serves a flat menu over D-Bus and turns the host's click events into calls of the program's
// click handler. Items are numbered from 1 in menu order, with 0 for the root, and every reply is
// built from the live items at the moment it is asked for. A call enters through the static GDBus
// callback, goes through a small link object to the menu and then by method name to its handler.
// Item observers feed the other direction: a change raises the revision and, while the menu is
// exported, sends signals. Destruction must both unexport the menu and detach the observers, since
// each holds a pointer to it.
constexpr char kInterface[] = "com.canonical.dbusmenu";
// Sent for an id outside the menu, and also when a known item lacks the property asked for.
constexpr char kUnknownId[] = "org.freedesktop.DBus.Error.InvalidArgs";

// GDBus checks incoming calls against these signatures, and the handlers unpack by matching format
// strings, so a change to an argument here needs the same change in its handler.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Parsed at the first export and then kept, so that later exports reuse the same description.
GDBusInterfaceInfo* interface_info() {
    // The same for every menu.
    static GDBusInterfaceInfo* info = base::parse_interface(kIntrospection);
    return info;
}

// In dbusmenu labels an underscore marks the access key; a literal one is doubled.
std::string escape_label(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    // For example "my_file" becomes "my__file". Going byte by byte cannot split a UTF-8 character,
    // because an ASCII underscore never occurs inside a multi-byte sequence.
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Copies the strings out of an "as" value. The "&s" format only borrows from the variant, so the
// copies let callers release it straight away.
std::vector<std::string> string_list(GVariant* as) {
    std::vector<std::string> out;
    GVariantIter iter;
    const char* s = nullptr;
    g_variant_iter_init(&iter, as);
    while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
    return out;
}

// An empty list selects every property, as when a host sends no names or item_changed passes none.
bool wanted(const std::vector<std::string>& names, std::string_view name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The registration's user data. GDBus may still hold it (and dispatch a queued call)
// after unregistering, so it outlives the menu and is cleared, not freed, by the menu.
struct DbusMenu::Link {
    // Null once the menu is unexported. on_method_call tests it before touching the menu.
    DbusMenu* menu;
};

// Refuses a bad menu before any observer is set, so a failure leaves the items as they were. The
// null check has to come first, because the rest of the class dereferences entries freely.
Result<std::unique_ptr<DbusMenu>> DbusMenu::create(Menu menu, ClickHandler on_click) {
    for (const auto& entry : menu.items) {
        if (!entry) return fail("tray menu: empty item");
        // With an explicit length, an embedded NUL byte fails the check too, so passing the label
        // on as a C string later does not cut it short.
        if (!g_utf8_validate(entry->label().data(), static_cast<gssize>(entry->label().size()), nullptr) ||
            !g_utf8_validate(entry->id().data(), static_cast<gssize>(entry->id().size()), nullptr))
            return fail("tray menu: item label or id is not valid UTF-8");
    }
    // 1000 items pass and 1001 do not, which also keeps every id well inside the protocol's 32-bit
    // integer.
    if (menu.items.size() > 1000) return fail("tray menu: too many items");
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DbusMenu>(new DbusMenu(std::move(menu), std::move(on_click)));
}

// The observers capture this object's address and the item's id. That holds because the class
// cannot be copied, the item list keeps its order, and the destructor takes the observers off
// again.
DbusMenu::DbusMenu(Menu menu, ClickHandler on_click) : menu_(std::move(menu)), on_click_(std::move(on_click)) {
    for (std::size_t i = 0; i < menu_.items.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i + 1);
        menu_.items[i]->set_observer([this, id] { item_changed(id); });
    }
}

DbusMenu::~DbusMenu() {
    unexport();
    // The program keeps some items (the check item) longer than the tray lives.
    for (const auto& entry : menu_.items) entry->set_observer({});
}

// Exporting again moves the menu, as the earlier registration is dropped first. The members are
// set only after success, so after a failure the menu counts as not exported and registration_
// stays 0.
Result<void> DbusMenu::export_on(GDBusConnection* connection, const char* object_path) {
    unexport();
    static const GDBusInterfaceVTable vtable = {&DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
    // GDBus owns the link from the registration on and deletes it through the callback passed
    // below; link_ is only a borrowed pointer used to clear it.
    auto* link = new Link{this};
    g_autoptr(GError) error = nullptr;
    const unsigned id = g_dbus_connection_register_object(
        connection, object_path, interface_info(), &vtable, link,
        [](gpointer data) { delete static_cast<Link*>(data); }, &error);
    // On failure GDBus has already freed the link.
    if (id == 0) return fail("tray menu: cannot export " + std::string(object_path) + ": " + error->message);
    connection_ = GPtr<GDBusConnection>::ref(connection);
    path_ = object_path;
    registration_ = id;
    link_ = link;
    return {};
}

// Does nothing when the menu is not exported, so it may be called repeatedly. The link is cleared
// before unregistering because GDBus may free it at any time after that call.
void DbusMenu::unexport() {
    if (registration_ == 0) return;
    link_->menu = nullptr;
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    connection_.reset();
    registration_ = 0;
    link_ = nullptr;
}

// Maps a protocol id to its item: with three items, ids 1 to 3 give indexes 0 to 2, while 0, 4 and
// negative ids give nullptr. Callers that accept the root must therefore test for 0 themselves.
const MenuItem* DbusMenu::item(std::int32_t id) const {
    if (id < 1 || static_cast<std::size_t>(id) > menu_.items.size()) return nullptr;
    return menu_.items[static_cast<std::size_t>(id) - 1].get();
}

GVariant* DbusMenu::properties(std::int32_t id, const std::vector<std::string>& names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (id == 0) {
        if (wanted(names, "children-display"))
            g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&b);
    }
    const MenuItem* it = item(id);
    if (!it) {
        // The builder already holds memory at this point, which an early return has to release.
        g_variant_builder_clear(&b);
        return nullptr;
    }
    // Takes over the floating value in either case: the builder consumes a wanted one, and an
    // unwanted one is sunk and released at once so that it does not leak.
    auto add = [&](const char* name, GVariant* value) {
        if (wanted(names, name))
            g_variant_builder_add(&b, "{sv}", name, value);
        else
            g_variant_unref(g_variant_ref_sink(value));
    };
    if (it->kind() == MenuItem::Kind::Separator) {
        add("type", g_variant_new_string("separator"));
    } else {
        add("label", g_variant_new_string(escape_label(it->label()).c_str()));
        if (it->kind() == MenuItem::Kind::Check) {
            add("toggle-type", g_variant_new_string("checkmark"));
            add("toggle-state", g_variant_new_int32(it->checked() ? 1 : 0));
        }
    }
    add("enabled", g_variant_new_boolean(it->enabled()));
    add("visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&b);
}

// The node takes over the floating properties and the children builder. With two items, a root
// request of depth 0 gives no children, while 1 or -1 gives both, each with an empty child list of
// its own.
GVariant* DbusMenu::layout(std::int32_t id, std::int32_t depth, const std::vector<std::string>& names) const {
    GVariant* props = properties(id, names);
    if (!props) return nullptr;
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Only the root has children; the menu is flat.
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; i < menu_.items.size(); ++i)
            g_variant_builder_add(&children, "v", layout(static_cast<std::int32_t>(i + 1), depth - 1, names));
    }
    return g_variant_new("(i@a{sv}av)", id, props, &children);
}

// Empty means there is nothing to deliver: an unknown id, the root, another kind of event, a
// separator or a disabled item. The enabled state is checked here as well because a host may still
// be showing an older one. An item whose own id is empty is never delivered either.
std::string DbusMenu::clicked_item(std::int32_t id, std::string_view event_id) const {
    const MenuItem* it = item(id);
    if (!it || event_id != "clicked" || it->kind() == MenuItem::Kind::Separator || !it->enabled()) return {};
    return it->id();
}

// The revision rises even while nothing is exported, so a host that reads the layout later gets a
// number that reflects the change. It starts at 1, so the first change makes it 2.
void DbusMenu::item_changed(std::int32_t id) {
    ++revision_;
    if (registration_ == 0) return;
    // Hosts either re-read the changed properties or the whole layout; tell both.
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", id, properties(id, {}));
    // The null stands for an empty list of removed properties.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface, "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
    // Parent 0 names the root, so the host treats the whole layout as changed.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

void DbusMenu::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant* params, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* link = static_cast<Link*>(user_data);
    // A call that was already queued when the menu was unexported ends here with an error reply
    // instead of reaching a destroyed menu.
    if (!link->menu) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                   "the menu is gone");
        return;
    }
    link->menu->method_call(method, params, invocation);
}

// The answers are constants and the link is not consulted. GDBus requires the error to be set
// whenever nullptr is returned.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError** error, gpointer) {
    const std::string_view n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void DbusMenu::get_layout(GVariant* params, GDBusMethodInvocation* invocation) {
    std::int32_t parent = 0, depth = 0;
    GVariant* names_v = nullptr;
    // The "@as" format hands over a reference of its own, which is released once the names are
    // copied.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names_v);
    const auto names = string_list(names_v);
    g_variant_unref(names_v);
    GVariant* node = layout(parent, depth, names);
    if (!node) {
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "unknown menu item id");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", revision_, node));
}

void DbusMenu::get_group_properties(GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* ids_v = nullptr;
    GVariant* names_v = nullptr;
    g_variant_get(params, "(@ai@as)", &ids_v, &names_v);
    const auto names = string_list(names_v);
    std::vector<std::int32_t> ids;
    gsize n = 0;
    // The array points into ids_v, so the ids are copied before that variant is released.
    const auto* raw = static_cast<const std::int32_t*>(g_variant_get_fixed_array(ids_v, &n, sizeof(std::int32_t)));
    ids.assign(raw, raw + n);
    g_variant_unref(ids_v);
    g_variant_unref(names_v);
    // An empty list asks for every item.
    if (ids.empty())
        for (std::size_t i = 0; i <= menu_.items.size(); ++i) ids.push_back(static_cast<std::int32_t>(i));
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    // Unknown ids are left out of the reply without an error, unlike in the calls that ask about a
    // single item.
    for (std::int32_t id : ids)
        if (GVariant* props = properties(id, names)) g_variant_builder_add(&out, "(i@a{sv})", id, props);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
}

void DbusMenu::get_property(GVariant* params, GDBusMethodInvocation* invocation) {
    std::int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* props = properties(id, {name});
    if (!props) {
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "unknown menu item id");
        return;
    }
    // The dictionary arrives floating. Sinking it gives this method a real reference to drop after
    // the lookup, which returns a reference of its own.
    g_variant_ref_sink(props);
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    g_variant_unref(props);
    // Reached for a name that does not apply to the item, such as "toggle-state" on one that is
    // not a check item.
    if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "the item has no such property");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
}

// An event on the root is accepted and has no effect. The data and timestamp are skipped by
// passing null for them.
void DbusMenu::event(GVariant* params, GDBusMethodInvocation* invocation) {
    std::int32_t id = 0;
    const char* event_id = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (id != 0 && !item(id)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "unknown menu item id");
        return;
    }
    // Worked out and copied before the reply, because replying gives up the invocation that the
    // parameters belong to.
    std::string clicked = clicked_item(id, event_id);
    // Reply first: the handler may end the program or take its time.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The mark of a check item is left alone: the program sets it from the real state.
    if (!clicked.empty() && on_click_) {
        // The handler runs from a local copy, so it stays alive even if the call destroys this
        // menu and on_click_ with it. Nothing of the menu may be used after the call.
        ClickHandler handler = on_click_;
        handler(clicked);
    }
}

// Like event() for a batch, but an unknown id does not stop the rest. With two items, clicks on 1,
// 9 and 2 report 9 as an error and deliver 1 and 2 in that order, if both are enabled and
// clickable.
void DbusMenu::event_group(GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* events = g_variant_get_child_value(params, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::string> clicked;
    GVariantIter iter;
    std::int32_t id = 0;
    const char* event_id = nullptr;
    g_variant_iter_init(&iter, events);
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
        if (id != 0 && !item(id)) {
            g_variant_builder_add(&errors, "i", id);
            continue;
        }
        if (auto c = clicked_item(id, event_id); !c.empty()) clicked.push_back(std::move(c));
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    if (on_click_) {
        ClickHandler handler = on_click_;
        // Only locals are used from here on, since any of these calls may destroy the menu.
        for (const auto& c : clicked) handler(c);
    }
}

void DbusMenu::about_to_show(GVariant* params, GDBusMethodInvocation* invocation) {
    std::int32_t id = 0;
    g_variant_get(params, "(i)", &id);
    if (id != 0 && !item(id)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "unknown menu item id");
        return;
    }
    // No update is needed before showing, because item_changed announces changes as they happen.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

// The list of needed updates stays empty for the same reason as in about_to_show, and only unknown
// ids are reported.
void DbusMenu::about_to_show_group(GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* ids_v = g_variant_get_child_value(params, 0);
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize n = 0;
    const auto* raw = static_cast<const std::int32_t*>(g_variant_get_fixed_array(ids_v, &n, sizeof(std::int32_t)));
    for (gsize i = 0; i < n; ++i)
        if (raw[i] != 0 && !item(raw[i])) g_variant_builder_add(&errors, "i", raw[i]);
    g_variant_unref(ids_v);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

// GDBus has already checked the arguments against the introspection data, so the methods
// above read them by their signatures; ids and names are still checked there.
void DbusMenu::method_call(const char* method, GVariant* params, GDBusMethodInvocation* invocation) {
    using Method = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*);
    // A new protocol method needs a row here as well as an entry in the introspection XML.
    static constexpr std::pair<std::string_view, Method> kMethods[] = {
        {"GetLayout", &DbusMenu::get_layout},
        {"GetGroupProperties", &DbusMenu::get_group_properties},
        {"GetProperty", &DbusMenu::get_property},
        {"Event", &DbusMenu::event},
        {"EventGroup", &DbusMenu::event_group},
        {"AboutToShow", &DbusMenu::about_to_show},
        {"AboutToShowGroup", &DbusMenu::about_to_show_group},
    };
    for (const auto& [name, call] : kMethods) {
        if (name == method) {
            (this->*call)(params, invocation);
            // Each handler replies exactly once, so falling through would answer the same call
            // again. The handler may also have destroyed the menu, so no member may be touched
            // here.
            return;
        }
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
}

}  // namespace shell::gtk
