// The program's own transfer of a download the engine announced: the engine's download path
// costs several times the network's time for a large file (its network process writes in
// small pieces and tells the UI process of each), so a GET over HTTP(S) that may start is
// fetched again here, on a thread of its own, and streamed into the file the engine would
// have written. It is the same request as far as the server can tell: the address the
// engine's response came from, the request's headers (referrer, fetch metadata), the view's
// user agent, the engine's Accept-Language, the session's cookies from the view's cookie
// manager, and the same TLS trust as the web context: the system's, plus the build's extra
// certificate for its hosts alone.
//
// The engine's download waits meanwhile, its destination not yet given. Only a response that
// is the engine's again (2xx, no redirection, the same length and type where both say) takes
// the download over; anything else (a one-time link already spent, a sign-in demanded, no
// answer in time) is declined, and the engine's download goes on as if nothing had happened.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "shell/result.h"

namespace shell {
struct AppConfig;
}

namespace shell::gtk {

// What the web context trusts beyond the system's store: one certificate, for these hosts.
struct TransferTrust {
    base::GPtr<GTlsCertificate> certificate;
    std::vector<std::string> hosts;
    // The certificate of `config`, if it names one that reads.
    static TransferTrust of(const AppConfig& config);
    // Whether a certificate the system does not trust is the extra one, shown by one of its hosts.
    [[nodiscard]] bool accepts(GTlsCertificate* peer, std::string_view host) const;
};

struct TransferEnd {
    bool cancelled = false;
    bool declined = false;  // the response was not the engine's: the engine keeps the download
    std::string why;        // why it was declined, for the log
    std::string error;      // empty: the whole body is in the file
    std::uint64_t received = 0;
};

// The Accept-Language the engine sends for the C library's character-type locale `locale`
// (as setlocale(LC_CTYPE, nullptr) names it): "de_DE.UTF-8" gives "de-DE"; none, "C" or
// "POSIX" gives "en-US".
[[nodiscard]] std::string engine_accept_language(const char* locale);

class DownloadTransfer : public std::enable_shared_from_this<DownloadTransfer> {
public:
    // Called on the UI thread, at most every kProgressInterval while bytes arrive. `total` is
    // 0 when the server did not say.
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
    // Called once on the UI thread when the response is the engine's again, before any
    // progress: the engine's download is the caller's to cancel now.
    using Taken = std::function<void()>;
    // Called once on the UI thread: complete, failed, cancelled, or declined (then nothing
    // was written and the engine's download is still waiting for its destination).
    using Done = std::function<void(const TransferEnd&)>;

    // Whether this download's bytes may be moved here: the engine lets a destination wait, and
    // the download is a GET of an http or https address whose response is a 2xx. Other
    // downloads (a form's POST, a page's blob: or data: address, an error page) stay with the
    // engine.
    [[nodiscard]] static bool takes(WebKitDownload* download);

    // Creates `path` (it must not exist), then asks the cookie manager of the download's view
    // and fetches into it. The download object is held until `done` has run.
    [[nodiscard]] static Result<std::shared_ptr<DownloadTransfer>> start(WebKitDownload* download, std::string path,
                                                                         TransferTrust trust, Taken taken,
                                                                         Progress progress, Done done);

    // Stops the transfer; `done` then says cancelled. The file stays for the caller to remove.
    void cancel();

    // At exit: stops every transfer still running, waits for its thread and removes its file.
    static void cancel_all();

    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

private:
    DownloadTransfer() = default;
    struct Request;
    // Asking: the engine's download waits; Taken: the bytes are ours; Declined: the engine's.
    enum Phase : int { kAsking, kTaken, kDeclined };
    static void on_cookies(GObject* manager, GAsyncResult* result, gpointer self);
    void run(std::unique_ptr<Request> request);
    void fetch(const Request& request, TransferEnd& end);
    // Gives the download back to the engine, if it is not taken yet.
    bool decline(std::string why);
    void finish_on_ui(TransferEnd end);
    static gboolean on_progress(gpointer self);
    static gboolean on_taken(gpointer self);

    base::GPtr<WebKitDownload> download_;
    base::GPtr<GCancellable> cancellable_;
    TransferTrust trust_;
    Taken taken_;
    Progress progress_;
    Done done_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<Request> pending_;  // while the cookie manager is asked
    std::thread thread_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> progress_posted_{false};
    std::atomic<int> phase_{kAsking};
    std::atomic<bool> stopped_{false};  // cancel() was called: never declined after that
    std::mutex why_mutex_;
    std::string why_;                         // set with phase_ kDeclined by whoever declined
    guint deadline_ = 0;                      // the source that declines when no answer comes
    bool finished_ = false;                   // done_ has run
    std::shared_ptr<DownloadTransfer> self_;  // kept alive while the cookie question is out
};

}  // namespace shell::gtk
