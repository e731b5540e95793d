// Downloads: the window that started one decides whether it may start at all; one that may
// is written under a hidden temporary name in the download folder and moved to its own
// name, never over an existing file, once it is complete.
//
// What the engine tells about who started a download: the web view (so the window and its
// top page), and the request's fetch metadata. Sec-Fetch-Site compares the initiating
// document's origin with the download's address, and Sec-Fetch-Dest says whether the top
// frame ("document") or a frame ("iframe") was navigated. This engine sends no
// Sec-Fetch-User, even after a real click, and the download object carries no gesture of its
// own; the gesture comes from the navigation action that asked for the download's address,
// which every frame's navigation passes through ("decide-policy") before its response turns
// into a download.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "backend.h"
#include "download_transfer.h"
#include "base/translation.h"
#include "shell/download.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-downloads";
constexpr int kTemporaryNameTries = 16;
constexpr std::size_t kRememberedNavigations = 32;
constexpr const char* kGesturesKey = "ormel-navigation-gestures";

// The view's latest navigation requests, newest last: address and whether a gesture started it.
using Gestures = std::deque<std::pair<std::string, bool>>;

gboolean on_navigation_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto* gestures = static_cast<Gestures*>(g_object_get_data(G_OBJECT(view), kGesturesKey));
    if (!uri || !gestures) return FALSE;
    gestures->emplace_back(uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (gestures->size() > kRememberedNavigations) gestures->pop_front();
    return FALSE;  // only watching; the window decides
}

// Whether the latest navigation to `uri` in `view` came from a user gesture.
bool started_by_gesture(WebKitWebView* view, const std::string& uri) {
    const auto* gestures =
        view ? static_cast<const Gestures*>(g_object_get_data(G_OBJECT(view), kGesturesKey)) : nullptr;
    if (!gestures) return false;
    for (auto it = gestures->rbegin(); it != gestures->rend(); ++it)
        if (it->first == uri) return it->second;
    return false;
}

struct Job {
    ShellApp* app = nullptr;
    std::string window;  // the label of the window that started it
    DownloadHandlers handlers;
    bool allowed = false;
    bool refused = false;
    bool cancelled = false;  // by the program: a refusal, or the engine's shut-down
    bool failed = false;
    std::string error;
    std::string folder;
    std::string name;       // the safe name asked for
    std::string temporary;  // full path the engine (or our own transfer) writes to
    // Who moves the bytes: the engine; the program, once its own request is answered as the
    // engine's was (the engine's download waits meanwhile); or the program.
    enum class Mover { Engine, Asking, Program } mover = Mover::Engine;
    bool engine_ended = false;  // the engine's waiting download ended before the answer came
    std::shared_ptr<DownloadTransfer> transfer;
    std::uint64_t received = 0;  // the bytes written, once it has ended
    bool cancel_asked = false;   // the user's Cancel in the downloads bar
};

std::string header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

std::string folder_uri(const std::string& folder) {
    g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    return uri ? uri : "";
}

// The user's download folder, or ~/Downloads when the desktop names none; made if missing.
Result<std::string> download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string folder;
    if (special && *special) {
        folder = special;
    } else {
        g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
        folder = fallback;
    }
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return fail(base::fill(_("the download folder %1$s cannot be made: %2$s"), {folder, std::strerror(errno)}));
    return folder;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string join(const std::string& folder, std::string_view name) {
    g_autofree char* path = g_build_filename(folder.c_str(), std::string(name).c_str(), nullptr);
    return path;
}

// A hidden name beside the final one that nothing holds yet.
std::optional<std::string> temporary_path(const std::string& folder, const std::string& name) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        std::string suffix;
        for (int k = 0; k < 8; ++k) suffix += kChars[g_random_int_range(0, sizeof kChars - 1)];
        std::string path = join(folder, "." + name + "." + suffix + ".part");
        if (!exists(path)) return path;
    }
    return std::nullopt;
}

// Moves the finished file to the first free "name (N).ext"; never replaces a file that is
// there, even one that appeared while the download ran. Returns the name used.
Result<std::string> move_into_place(const std::string& from, const std::string& folder, const std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto chosen = unused_download_name(name, [&](std::string_view n) { return exists(join(folder, n)); });
        if (!chosen) return fail(base::fill(_("every name for %s is taken"), {name}));
        const std::string to = join(folder, *chosen);
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return *chosen;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS)
            return fail(base::fill(_("the file cannot be moved: %s"), {std::strerror(errno)}));
        // A file system without the no-replace rename: a hard link fails the same way on an
        // existing name.
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return *chosen;
        }
        if (errno == EEXIST) continue;
        return fail(base::fill(_("the file cannot be moved: %s"), {std::strerror(errno)}));
    }
    return fail(base::fill(_("the names for %s kept being taken"), {name}));
}

// The downloads bar of the window that started `job`, made now if it has none; null once the
// window is gone.
DownloadsBar* bar_of(const Job& job) {
    auto* window = dynamic_cast<ShellWindow*>(job.app->window(job.window));
    return window ? window->downloads_bar() : nullptr;
}

void report(const Job& job, DownloadOutcome::Kind kind, std::string name, std::string error) {
    if (!job.handlers.on_outcome) return;
    DownloadOutcome outcome;
    outcome.kind = kind;
    if (kind == DownloadOutcome::Kind::Finished) outcome.path = join(job.folder, name);
    outcome.file_name = std::move(name);
    outcome.folder_uri = folder_uri(job.folder);
    outcome.error = std::move(error);
    job.handlers.on_outcome(outcome);
}

DownloadStart facts_of(WebKitDownload* download, WebKitWebView* view) {
    DownloadStart facts;
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (request) {
        if (const char* uri = webkit_uri_request_get_uri(request)) facts.url = uri;
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
        facts.fetch_site = header(headers, "Sec-Fetch-Site");
        facts.fetch_dest = header(headers, "Sec-Fetch-Dest");
        facts.fetch_user = header(headers, "Sec-Fetch-User");
    }
    facts.user_gesture = started_by_gesture(view, facts.url);
    if (view)
        if (const char* uri = webkit_web_view_get_uri(view)) facts.page_url = uri;
    return facts;
}

void refuse(Job& job, WebKitDownload* download) {
    job.refused = true;
    webkit_download_cancel(download);
}

// Decides as soon as the engine announces the download, so a refused one transfers and
// writes nothing.
void decide(Job& job, WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    ShellWindow* window = view ? job.app->window_by_page(webkit_web_view_get_page_id(view)) : nullptr;
    if (window) {
        job.handlers = window->downloads();
        job.window = window->label();
    }
    const DownloadStart facts = facts_of(download, view);
    job.allowed = window && job.handlers.may_start && job.handlers.may_start(facts);
    log::debug(kLogDomain, [&] {
        return std::string(job.allowed ? "starts: " : "refused: ") + log::address(facts.url) +
               " page=" + log::address(facts.page_url) + " site=" + facts.fetch_site + " dest=" + facts.fetch_dest +
               " gesture=" + (facts.user_gesture ? "yes" : "no");
    });
    if (!job.allowed) refuse(job, download);
}

// A finished download goes under its own name, a failed one leaves nothing; either is told.
void settle(Job& job, WebKitDownload* download) {
    if (!job.failed) {
        if (job.temporary.empty()) {
            job.failed = true;
            job.error = _("the download had no destination");
        } else if (auto name = move_into_place(job.temporary, job.folder, job.name)) {
            if (DownloadsBar* bar = bar_of(job)) bar->saved(download, join(job.folder, *name), job.received);
            report(job, DownloadOutcome::Kind::Finished, std::move(*name), {});
            return;
        } else {
            job.failed = true;
            job.error = name.error().message;
        }
    }
    // Nothing half-written stays behind; the temporary name is ours alone.
    if (!job.temporary.empty()) unlink(job.temporary.c_str());
    if (DownloadsBar* bar = bar_of(job)) bar->failed(download, job.error);
    report(job, DownloadOutcome::Kind::Failed, job.name.empty() ? _("download") : job.name, job.error);
}

void engine_finished(Job& job, WebKitDownload* download);

// The engine writes the download to the temporary file.
void engine_writes(Job& job, WebKitDownload* download) {
    job.mover = Job::Mover::Engine;
    g_autofree char* uri = g_filename_to_uri(job.temporary.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
}

// Moves the bytes of a download that may start itself, in place of the engine, once its own
// request is answered as the engine's was; false if the temporary file cannot be made, and
// the engine then writes it.
bool transfer_ourselves(Job& job, WebKitDownload* download) {
    auto transfer = DownloadTransfer::start(
        download, job.temporary, TransferTrust::of(job.app->config()),
        [&job, download] {
            job.mover = Job::Mover::Program;
            log::debug(kLogDomain, [&] { return "transferred by the program: " + job.name; });
            // The engine's own download stops here; its signals from now on are not this job's.
            webkit_download_cancel(download);
        },
        [&job, download](std::uint64_t received, std::uint64_t total) {
            log::debug(kLogDomain, [&] {
                return "received: " + job.name + " " + std::to_string(received) + "/" + std::to_string(total);
            });
            if (DownloadsBar* bar = bar_of(job)) bar->progress(download, received, total);
        },
        [&job, download](const TransferEnd& end) {
            if (end.declined) {
                // Nothing was written; the engine's download goes on as it would have.
                job.transfer.reset();
                unlink(job.temporary.c_str());
                log::debug(kLogDomain, [&] { return "the engine writes " + job.name + ": " + end.why; });
                job.mover = Job::Mover::Engine;
                if (job.engine_ended)
                    engine_finished(job, download);
                else if (job.cancel_asked)
                    webkit_download_cancel(download);  // the user's Cancel came meanwhile
                else
                    engine_writes(job, download);
                return;
            }
            if (end.cancelled) {
                // The user's Cancel in the downloads bar: nothing stays, nothing is told.
                unlink(job.temporary.c_str());
                log::debug(kLogDomain, [&] { return "cancelled: " + job.name; });
                if (job.mover == Job::Mover::Asking) {
                    job.mover = Job::Mover::Program;
                    webkit_download_cancel(download);
                }
                if (DownloadsBar* bar = bar_of(job)) bar->cancelled(download);
                return;
            }
            job.failed = !end.error.empty();
            job.error = end.error;
            job.received = end.received;
            settle(job, download);
        });
    if (!transfer) {
        log::debug(kLogDomain, [&] { return "the engine writes " + job.name + ": " + transfer.error().message; });
        return false;
    }
    job.transfer = std::move(*transfer);
    job.mover = Job::Mover::Asking;
    return true;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& job = *static_cast<Job*>(data);
    if (!job.allowed) {
        refuse(job, download);
        return TRUE;
    }

    job.name = safe_download_name(suggested ? suggested : "");
    auto folder = download_folder();
    std::optional<std::string> temporary;
    if (folder) {
        job.folder = *folder;
        temporary = temporary_path(job.folder, job.name);
    }
    if (!temporary) {
        job.failed = true;
        job.error = folder ? _("no temporary name is free in the download folder") : folder.error().message;
        webkit_download_cancel(download);
        return TRUE;
    }
    job.temporary = *temporary;
    // Handled either way: the engine waits for its destination until the program's own
    // request is answered.
    if (!DownloadTransfer::takes(download)) {
        log::debug(kLogDomain, [&] { return "the engine writes " + job.name; });
        engine_writes(job, download);
    } else if (!transfer_ourselves(job, download)) {
        engine_writes(job, download);
    }
    // The bar's Cancel stops whoever moves the bytes at the moment.
    if (DownloadsBar* bar = bar_of(job))
        bar->started(download, job.name, [&job, download] {
            job.cancel_asked = true;
            if (job.transfer && job.mover != Job::Mover::Engine)
                job.transfer->cancel();
            else
                webkit_download_cancel(download);
        });
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto& job = *static_cast<Job*>(data);
    if (job.refused || job.failed || job.mover == Job::Mover::Program) return;
    // The user's Cancel in the downloads bar, or the program's own at exit: it leaves nothing
    // behind and needs no notification.
    if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        job.cancelled = true;
        return;
    }
    job.failed = true;
    job.error = error ? error->message : _("the download failed");
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& job = *static_cast<Job*>(data);
    if (job.refused || job.mover == Job::Mover::Program) return;
    // Waiting for the program's answer: settled when it comes, if the engine keeps it.
    if (job.mover == Job::Mover::Asking) {
        job.engine_ended = true;
        return;
    }
    engine_finished(job, download);
}

void engine_finished(Job& job, WebKitDownload* download) {
    if (job.cancelled) {
        if (!job.temporary.empty()) unlink(job.temporary.c_str());
        log::debug(kLogDomain, "cancelled: " + job.name);
        if (DownloadsBar* bar = bar_of(job)) bar->cancelled(download);
        return;
    }
    // The engine reports a body cut short by the server's hang-up as finished; the length
    // the server promised tells.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
    const guint64 received = webkit_download_get_received_data_length(download);
    if (!job.failed && expected > 0 && received < expected) {
        job.failed = true;
        job.error = base::fill(_("the connection ended after %1$s of %2$s bytes"),
                               {std::to_string(received), std::to_string(expected)});
    }
    job.received = received;
    settle(job, download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* job = new Job;
    job->app = static_cast<ShellApp*>(data);
    // The job lives as long as the download object, which outlives its last signal.
    g_object_set_data_full(G_OBJECT(download), "ormel-download", job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
    decide(*job, download);
}

}  // namespace

void watch_navigation_gestures(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), kGesturesKey, new Gestures,
                           [](gpointer p) { delete static_cast<Gestures*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation_policy), nullptr);
}

void watch_downloads(WebKitWebContext* context, ShellApp& app) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
    // The context goes at exit: a transfer still running stops and leaves no file behind.
    g_object_weak_ref(
        G_OBJECT(context), [](gpointer, GObject*) { DownloadTransfer::cancel_all(); }, nullptr);
}

}  // namespace shell::gtk
