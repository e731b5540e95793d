// The tray icon as a StatusNotifierItem.
// https://www.freedesktop.org/wiki/Specifications/StatusNotifierItem/
// The item owns a bus name of its own, exports /StatusNotifierItem and tells every
// StatusNotifierWatcher that appears on the bus about it. Hosts (panels) then read its
// properties, call Activate on a left click and SecondaryActivate on a middle click, and show
// the menu exported at /MenuBar over dbusmenu on a right click.
#include "tray_sni.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "base/linux/dbus_interface.h"
#include "base/linux/gobject_ptr.h"
#include "shell/log.h"
#include "tray_menu.h"

namespace shell::gtk {

namespace {

constexpr std::string_view kLogDomain = "ormel-tray";

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// A generous bound: hosts draw tray icons at 16-64 px, and a pixmap travels in one message.
constexpr std::uint32_t kMaxIconSide = 1024;
constexpr std::size_t kMaxTooltip = 64 * 1024;

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface_info() {
    static GDBusInterfaceInfo* info = base::parse_interface(kIntrospection);
    return info;
}

Result<void> check_image(const Image& image) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide || image.height > kMaxIconSide)
        return fail("tray icon: bad image size");
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return fail("tray icon: image data does not match its size");
    for (const Image& other : image.other_sizes) TRY(check_image(other));
    return {};
}

Result<void> check_text(std::string_view text, std::string_view what) {
    if (text.size() > kMaxTooltip) return fail("tray icon: " + std::string(what) + " too long");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return fail("tray icon: " + std::string(what) + " is not valid UTF-8");
    return {};
}

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The IconPixmap value of an image: every size of the picture, the image's own first (a host
// picks the one nearest its size), RGBA rows to the ARGB32 pixmaps hosts expect, in network
// byte order (A, R, G, B bytes). Built once per image and kept, sunk, for every read.
void add_pixmap(GVariantBuilder& b, const Image& image) {
    std::vector<std::uint8_t> argb(image.rgba.size());
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes);
}

VariantPtr pixmaps(const Image& image) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    add_pixmap(b, image);
    for (const Image& other : image.other_sizes) add_pixmap(b, other);
    return VariantPtr(g_variant_ref_sink(g_variant_builder_end(&b)));
}

// The picture's icon-theme name where the desktop's theme has that icon installed; "" else,
// so that a host draws the pixmaps.
std::string installed_icon_name(const Image& image) {
    if (image.theme_name.empty()) return {};
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    return theme && gtk_icon_theme_has_icon(theme, image.theme_name.c_str()) ? image.theme_name : std::string();
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

VariantPtr tooltip_value(const std::string& tooltip) {
    return VariantPtr(g_variant_ref_sink(g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip.c_str(), "")));
}

// The images a tray switches between (plain and with a badge, say): each one's pixmap is
// kept, so switching back converts nothing.
constexpr std::size_t kKeptIcons = 4;

std::atomic<unsigned> g_item_counter{0};

class SniTrayImpl final : public SniTray {
public:
    SniTrayImpl(App& app, TraySpec spec) : app_(app), spec_(std::move(spec)) {}
    ~SniTrayImpl() override { remove(); }

    Result<void> start(std::unique_ptr<DbusMenu> menu);

    const std::string& id() const override { return spec_.id; }

    // A host reads the properties again on each New* signal, so one goes out only when what it
    // would read has changed.
    Result<void> set_icon(const Image& image) override {
        TRY(check_image(image));
        if (image == icons_.back().image) return {};
        const auto kept = std::ranges::find(icons_, image, &Icon::image);
        if (kept != icons_.end()) {
            std::rotate(kept, kept + 1, icons_.end());
        } else {
            if (icons_.size() == kKeptIcons) icons_.erase(icons_.begin());
            icons_.push_back({image, pixmaps(image)});
        }
        icon_name_ = installed_icon_name(image);
        emit_later("NewIcon");
        return {};
    }

    bool has_host() const override { return watcher_present_; }

    Result<void> set_tooltip(std::string_view tooltip) override {
        TRY(check_text(tooltip, "tooltip"));
        if (tooltip == spec_.tooltip) return {};
        spec_.tooltip = std::string(tooltip);
        // Built at the first read: without a host nobody reads it.
        tooltip_.reset();
        emit_later("NewToolTip");
        return {};
    }

    void remove() override;

private:
    struct Link {
        SniTrayImpl* tray;
    };

    // A property's change signal goes out once the loop is idle, so that the caller (a page's
    // command waiting for its reply) goes first; each one still goes out, in order.
    void emit_later(const char* signal) {
        pending_signals_.push_back(signal);
        if (signal_source_ == 0)
            signal_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &SniTrayImpl::on_signals, this, nullptr);
    }

    void send_signals() {
        if (signal_source_) g_source_remove(std::exchange(signal_source_, 0));
        for (const char* signal : pending_signals_) emit(signal, nullptr);
        pending_signals_.clear();
    }

    static gboolean on_signals(gpointer self) {
        auto* tray = static_cast<SniTrayImpl*>(self);
        tray->signal_source_ = 0;
        tray->send_signals();
        return G_SOURCE_REMOVE;
    }

    void emit(const char* signal, GVariant* args) {
        if (registration_ == 0) {
            if (args) g_variant_unref(g_variant_ref_sink(args));
            return;
        }
        g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kItemInterface, signal, args, nullptr);
    }

    // Tells the watcher about the item once both the watcher is there and our name is
    // settled; repeated whenever a watcher (re)appears.
    void register_with_watcher() {
        if (!watcher_present_ || !name_settled_ || !connection_) return;
        // Without our well-known name, the unique name with the standard path identifies us.
        const char* service = name_owned_ ? bus_name_.c_str() : g_dbus_connection_get_unique_name(connection_.get());
        g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", service), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &SniTrayImpl::on_registered, nullptr);
    }

    // Only a change is told: the first answer of the watch (a watcher there or not at the
    // start) is what has_host() says from the beginning.
    void tell_host_change(bool present) {
        const bool changed = host_known_ && present != host_told_;
        host_known_ = true;
        host_told_ = present;
        if (!changed) return;
        // Copies: the handler may replace or remove this tray.
        auto handler = spec_.on_host_change;
        App& app = app_;
        if (handler) handler(app, present);
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // A watcher that refuses us leaves the program without an icon but working.
        if (error)
            log::debug(kLogDomain, [&] {
                return std::string("the StatusNotifierWatcher did not take the item: ") + error->message;
            });
    }

    GVariant* property(std::string_view name) {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(spec_.id.c_str());
        if (name == "Title") return g_variant_new_string(title_.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName") return g_variant_new_string(icon_name_.c_str());
        if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
            name == "AttentionMovieName")
            return g_variant_new_string("");
        // A kept value goes out with a reference of its own, which the bus then drops.
        if (name == "IconPixmap") return g_variant_ref(icons_.back().pixmap.get());
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
        if (name == "ToolTip") {
            if (!tooltip_) tooltip_ = tooltip_value(spec_.tooltip);
            return g_variant_ref(tooltip_.get());
        }
        // A host that is told the item is a menu opens it on a left click instead of
        // calling Activate.
        if (name == "ItemIsMenu") return g_variant_new_boolean(spec_.menu_on_left_click);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    void method_call(std::string_view method, GVariant* params, GDBusMethodInvocation* invocation) {
        if (method == "ProvideXdgActivationToken") {
            const char* token = nullptr;
            g_variant_get(params, "(&s)", &token);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The host's token lets the window that Activate shows really come forward.
            if (std::string_view(token).size() <= 4096 && *token) app_.set_activation_token(token);
            return;
        }
        // ContextMenu and Scroll need nothing from the program: the host opens the menu
        // itself from /MenuBar.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        TrayEvent event;
        if (method == "Activate")
            event = {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up};
        else if (method == "SecondaryActivate")
            event = {TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Up};
        else
            return;
        // Copies: the handler may replace or remove this tray.
        auto handler = spec_.on_event;
        App& app = app_;
        if (handler) handler(app, event);
    }

    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* params, GDBusMethodInvocation* invocation, gpointer user_data) {
        auto* link = static_cast<Link*>(user_data);
        if (!link->tray) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                       "the tray icon is gone");
            return;
        }
        link->tray->method_call(method, params, invocation);
    }

    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError** error, gpointer user_data) {
        auto* link = static_cast<Link*>(user_data);
        GVariant* value = link->tray ? link->tray->property(name) : nullptr;
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    App& app_;
    TraySpec spec_;
    std::string title_;
    std::string icon_name_;
    struct Icon {
        Image image;
        VariantPtr pixmap;
    };
    std::vector<Icon> icons_;  // the one shown last; never empty once started
    VariantPtr tooltip_;       // the ToolTip value, once read
    std::vector<const char*> pending_signals_;
    guint signal_source_ = 0;
    std::unique_ptr<DbusMenu> menu_;

    GPtr<GDBusConnection> connection_;
    std::string bus_name_;
    unsigned registration_ = 0;
    Link* link_ = nullptr;  // owned by the registration
    unsigned name_owner_ = 0;
    unsigned watcher_watch_ = 0;
    bool name_owned_ = false;
    bool name_settled_ = false;  // acquired or refused
    bool watcher_present_ = false;
    bool host_known_ = false, host_told_ = false;
};

Result<void> SniTrayImpl::start(std::unique_ptr<DbusMenu> menu) {
    menu_ = std::move(menu);
    title_ = app_.config().product_name;
    icon_name_ = installed_icon_name(spec_.icon);
    VariantPtr first = pixmaps(spec_.icon);
    icons_.push_back({std::move(spec_.icon), std::move(first)});

    g_autoptr(GError) error = nullptr;
    connection_ = GPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!connection_) {
        // No session bus: nothing can show the icon, but the program runs on.
        log::debug(kLogDomain,
                   [&] { return std::string("no session bus, the tray icon is not shown: ") + error->message; });
        return {};
    }
    // Leave the process alone when the bus goes away; the icon just disappears.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);

    static const GDBusInterfaceVTable vtable = {
        &SniTrayImpl::on_method_call, &SniTrayImpl::on_get_property, nullptr, {}};
    auto* link = new Link{this};
    registration_ = g_dbus_connection_register_object(
        connection_.get(), kItemPath, item_interface_info(), &vtable, link,
        [](gpointer data) { delete static_cast<Link*>(data); }, &error);
    if (registration_ == 0) {
        return fail(std::string("tray icon: cannot export ") + kItemPath + ": " + error->message);
    }
    link_ = link;
    if (auto ok = menu_->export_on(connection_.get(), kMenuPath); !ok) return ok;

    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_item_counter);
    name_owner_ = g_bus_own_name_on_connection(
        connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer self) {
            auto* tray = static_cast<SniTrayImpl*>(self);
            tray->name_owned_ = true;
            tray->name_settled_ = true;
            tray->register_with_watcher();
        },
        [](GDBusConnection*, const char*, gpointer self) {
            auto* tray = static_cast<SniTrayImpl*>(self);
            const bool was_owned = tray->name_owned_;
            tray->name_owned_ = false;
            tray->name_settled_ = true;
            // Refused at the start: register by unique name instead. Lost later: the bus is
            // closing, and there is nothing left to tell.
            if (!was_owned) tray->register_with_watcher();
        },
        this, nullptr);
    watcher_watch_ = g_bus_watch_name_on_connection(
        connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer self) {
            auto* tray = static_cast<SniTrayImpl*>(self);
            tray->watcher_present_ = true;
            tray->register_with_watcher();
            tray->tell_host_change(true);
        },
        [](GDBusConnection*, const char*, gpointer self) {
            auto* tray = static_cast<SniTrayImpl*>(self);
            tray->watcher_present_ = false;
            tray->tell_host_change(false);
        },
        this, nullptr);
    return {};
}

void SniTrayImpl::remove() {
    send_signals();
    // Both calls guarantee that no callback runs after they return.
    if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
    if (name_owner_) g_bus_unown_name(name_owner_);
    watcher_watch_ = name_owner_ = 0;
    if (menu_) menu_->unexport();
    if (registration_) {
        link_->tray = nullptr;
        g_dbus_connection_unregister_object(connection_.get(), registration_);
        registration_ = 0;
        link_ = nullptr;
    }
    if (connection_) {
        // Send the name release now: at exit the process may end before the main loop
        // would have written it, and hosts drop the icon when the name goes.
        g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
    }
}

}  // namespace

Result<std::unique_ptr<SniTray>> SniTray::create(App& app, TraySpec spec) {
    TRY(check_image(spec.icon));
    TRY(check_text(spec.tooltip, "tooltip"));
    TRY(check_text(spec.id, "id"));
    TRY(check_text(app.config().product_name, "title"));

    Menu items = std::move(spec.menu);
    // Menu clicks go to the program's menu handler, on the UI thread like every D-Bus call here.
    auto menu = DbusMenu::create(std::move(items), [&app, on_menu = spec.on_menu](std::string_view item_id) {
        if (on_menu) on_menu(app, item_id);
    });
    auto menu_server = TRY(std::move(menu));
    auto tray = std::make_unique<SniTrayImpl>(app, std::move(spec));
    TRY(tray->start(std::move(menu_server)));
    return std::unique_ptr<SniTray>(std::move(tray));
}

}  // namespace shell::gtk
