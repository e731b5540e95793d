#include "downloads.h"

#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "base/translation.h"
#include "commands.h"
#include "config.h"
#include "shell/log.h"

namespace ormel {
namespace {

constexpr std::string_view kLogDomain = "ormel-downloads";

// A blob: address speaks for its creator's origin.
bool of_service(std::string_view text, const url::Url& service) {
    auto address = url::parse(text);
    return address && shell::same_url_origin(*address, service);
}

std::string cut_name(std::string_view name) { return std::string(base::cut_code_points(name, kTitleLimit - 16)); }

}  // namespace

bool may_start_download(const shell::DownloadStart& facts, const url::Url& service_origin) {
    if (!of_service(facts.page_url, service_origin) || !of_service(facts.url, service_origin)) return false;
    // The engine sends no fetch metadata for a blob: address, so nothing tells the top frame
    // from a frame. Its creator is in the address (a page of another origin can neither make
    // nor name one of the service's), and the gesture is asked as for a frame. A data:
    // address names no creator at all and never got here.
    if (facts.fetch_site.empty() && facts.fetch_dest.empty())
        return facts.url.starts_with("blob:") && (facts.user_gesture || facts.fetch_user == "?1");
    // The initiator: only the service's own documents start downloads. The address alone
    // does not tell, since a frame of another origin may point at a service address.
    if (facts.fetch_site != "same-origin") return false;
    if (facts.fetch_dest == "document") return true;
    // A frame, however nested, downloads only after the user acted in it.
    return facts.user_gesture || facts.fetch_user == "?1";
}

shell::DownloadHandlers download_handlers(shell::App& app, DesktopServices& desktop) {
    shell::DownloadHandlers handlers;
    handlers.may_start = [service = service_origin().url](const shell::DownloadStart& facts) {
        return may_start_download(facts, service);
    };
    handlers.on_outcome = [app_ptr = &app, services = &desktop](const shell::DownloadOutcome& outcome) {
        const bool done = outcome.kind == shell::DownloadOutcome::Kind::Finished;
        desktop::DesktopNotification notification;
        notification.app_id = app_ptr->config().identifier;
        // TRANSLATORS: a notification's title once a download is complete; %s is the file's name.
        notification.title = done ? base::fill(base::tr("Downloaded %s"), {cut_name(outcome.file_name)})
                                  : std::string(base::tr("Download failed"));
        // TRANSLATORS: why a download failed: %1$s is the file's name, %2$s the reason.
        notification.body =
            done ? std::string()
                 : std::string(base::cut_code_points(
                       base::fill(base::tr("%1$s: %2$s"), {cut_name(outcome.file_name), outcome.error}), kBodyLimit));
        if (done && !outcome.path.empty()) {
            // The file selected in the file manager; where the window cannot show it, its folder.
            notification.on_activated = [app_ptr, services, path = outcome.path,
                                         folder = outcome.folder_uri](std::string_view) {
                app_ptr->post([services, path, folder](shell::App& ui) {
                    shell::Window* window = ui.window(kMainWindow);
                    if (window && window->show_in_folder(path)) return;
                    shell::log::dropped(kLogDomain, services->open_link(folder), "the download folder was not opened");
                });
            };
        }
        const std::string title = notification.title, body = notification.body;
        if (services->show_desktop_notification(std::move(notification))) return;
        shell::log::dropped(kLogDomain, services->show_fallback_notification(title, body),
                            [&] { return "the user was not told of " + outcome.file_name; });
    };
    return handlers;
}

}  // namespace ormel
