#include "desktop/notifications.h"

#include <algorithm>
#include <deque>
#include <map>

#include "desktop/scripts.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kDefaultAction = "default";

// Activations we still wait for. A server that never says a notification is closed (some
// keep notifications for good) must not make the map grow without end; the oldest go first.
constexpr std::size_t kMaxPending = 256;

}  // namespace

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

struct NotificationService::State final : NotificationServer::Listener {
    std::unique_ptr<NotificationServer> server;
    shell::App* app = nullptr;
    std::string product_name, identifier;
    bool started = false;
    std::string not_started;  // why the server cannot be reached, for the error of a show

    struct Pending {
        std::string server;  // the server that gave the id
        std::function<void(std::string_view)> on_activated;
    };
    std::map<std::uint32_t, Pending> pending;
    std::deque<std::uint32_t> order;

    // The server treats the summary as plain text, but may read the body as markup. Escaped,
    // markup in the body shows as typed where the server reads markup; where it says it does
    // not, the escaping itself would show, so the text goes as it is. An unknown answer
    // (a server that does not tell) escapes.
    [[nodiscard]] std::string body_text(std::string_view body) const {
        return server->body_markup() == BodyMarkup::Unsupported ? std::string(body) : escape_markup(body);
    }

    void remember(std::uint32_t id, std::string from, std::function<void(std::string_view)> on_activated) {
        if (pending.erase(id)) std::erase(order, id);
        pending.emplace(id, Pending{std::move(from), std::move(on_activated)});
        order.push_back(id);
        while (order.size() > kMaxPending) {
            pending.erase(order.front());
            order.pop_front();
        }
    }
    void forget(std::uint32_t id) {
        if (pending.erase(id)) std::erase(order, id);
    }
    const Pending* find(std::uint32_t id, std::string_view from) const {
        auto it = pending.find(id);
        // Only the server that handed out the id may speak for it.
        if (it == pending.end() || it->second.server != from) return nullptr;
        return &it->second;
    }

    void on_action(std::uint32_t id, std::string_view from, std::string_view action) override {
        const Pending* entry = find(id, from);
        if (!entry || action != kDefaultAction || !entry->on_activated) return;
        // A copy: the callback may show another notification and so change the map.
        auto on_activated = entry->on_activated;
        on_activated(action);
    }
    void on_activation_token(std::uint32_t id, std::string_view from, std::string_view token) override {
        // Sent just before the action: lets the window really come to the front.
        if (find(id, from) && app) app->set_activation_token(std::string(token));
    }
    void on_closed(std::uint32_t id, std::string_view from) override {
        if (find(id, from)) forget(id);
    }

    void stop() {
        server->stop();
        pending.clear();
        order.clear();
    }

    [[nodiscard]] shell::Result<void> ready() const {
        if (!started) return shell::fail(not_started.empty() ? "no session bus" : not_started);
        return {};
    }
};

NotificationService::NotificationService(std::unique_ptr<NotificationServer> server)
    : state_(std::make_unique<State>()) {
    state_->server = std::move(server);
}

NotificationService::~NotificationService() { state_->stop(); }

shell::Result<shell::Service::Flow> NotificationService::init(shell::App& app) {
    State& s = *state_;
    s.app = &app;
    s.product_name = app.config().product_name;
    s.identifier = app.config().identifier;
    // No server is no reason to stop the program: each show then reports why.
    auto started = s.server->start(s);
    s.started = started.ok();
    if (!started) s.not_started = started.error().message;
    return Flow{};
}

bool NotificationService::capabilities_known() const { return state_->server->body_markup() != BodyMarkup::Unknown; }

void NotificationService::on_exit(shell::App& /*app*/) { state_->stop(); }

std::vector<shell::PageScript> NotificationService::page_scripts() const {
    return {{std::string(scripts::notification())}};
}

shell::Result<void> NotificationService::show_desktop(DesktopNotification notification) {
    State& s = *state_;
    TRY(s.ready());
    NotificationRequest request;
    request.app_name = s.product_name;
    request.sender_id = notification.app_id.empty() ? s.identifier : notification.app_id;
    request.summary = notification.title;
    request.body = s.body_text(notification.body);
    request.activatable = true;
    // The server's id makes the notification activatable.
    auto on_activated = std::move(notification.on_activated);
    return s.server->show(request,
                          [&s, on_activated = std::move(on_activated)](std::uint32_t id, std::string from) mutable {
                              if (id != 0 && !from.empty() && on_activated)
                                  s.remember(id, std::move(from), std::move(on_activated));
                          });
}

shell::Result<void> NotificationService::show_fallback(std::string_view title, std::string_view body) {
    State& s = *state_;
    TRY(s.ready());
    NotificationRequest request;
    request.app_name = s.product_name;
    request.sender_id = s.identifier;
    request.summary = std::string(title);
    // An empty second line, the body on the third.
    request.body = "\n" + s.body_text(body);
    // No actions: clicking it runs nothing of ours.
    request.activatable = false;
    request.silent = true;
    return s.server->show_fallback(request);
}

}  // namespace ormel::desktop
