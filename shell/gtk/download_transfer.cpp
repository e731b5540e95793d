// The transfer runs on a thread of its own with a session of its own (a session belongs to
// the thread that uses it): blocking reads of 1 MiB and writes of what came, so the UI thread
// only hears of it at the start, at most ten times a second while it runs, and at the end.
#include "download_transfer.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/translation.h"
#include "shell/config.h"

namespace shell::gtk {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How long the engine's download waits for the program's response before it goes on itself.
constexpr guint kAnswerDeadlineSeconds = 20;

// Headers the session sets itself, or that belong to the engine's connection alone.
constexpr std::array<std::string_view, 7> kNotCopied = {"Host",  "Cookie",     "Content-Length",   "Connection",
                                                        "Range", "Keep-Alive", "Transfer-Encoding"};

bool copied(const char* name) {
    for (auto skip : kNotCopied)
        if (g_ascii_strcasecmp(name, std::string(skip).c_str()) == 0) return false;
    return true;
}

// The transfers still running, for the exit.
std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::weak_ptr<DownloadTransfer>>& registry() {
    static std::vector<std::weak_ptr<DownloadTransfer>> live;
    return live;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the chunks the transfer's thread has read on a thread of its own, so that reading the
// next one (the socket, the decryption) and writing this one (the page cache) overlap. At
// most kBuffers chunks exist at once.
class ChunkWriter {
public:
    static constexpr int kBuffers = 4;
    explicit ChunkWriter(int fd) : fd_(fd), thread_([this] { loop(); }) {}
    ~ChunkWriter() { finish(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // A buffer of kChunk bytes to fill; waits while every buffer is queued.
    std::vector<char> buffer() {
        std::unique_lock lock(mutex_);
        if (made_ < kBuffers) {
            ++made_;
            lock.unlock();
            return std::vector<char>(kChunk);
        }
        ready_.wait(lock, [&] { return !free_.empty(); });
        auto b = std::move(free_.back());
        free_.pop_back();
        return b;
    }
    // Queues the first `size` bytes of `buffer`; false once a write has failed.
    bool put(std::vector<char> buffer, std::size_t size) {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(std::move(buffer), size);
        ready_.notify_all();
        return error_ == 0;
    }
    // Waits until everything queued is written: the errno of the first write that failed, or 0.
    int finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            ready_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        return error_;
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
            if (queue_.empty()) return;
            auto [buffer, size] = std::move(queue_.front());
            queue_.pop_front();
            const bool skip = error_ != 0;
            lock.unlock();
            const int failed = skip || write_all(fd_, buffer.data(), size) ? 0 : errno;
            lock.lock();
            if (failed && !error_) error_ = failed;
            free_.push_back(std::move(buffer));
            ready_.notify_all();
        }
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::vector<char>, std::size_t>> queue_;
    std::vector<std::vector<char>> free_;
    int made_ = 0;
    int error_ = 0;
    bool closed_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// Reads into `buffer` what has come, up to its size: waits for the first bytes only, then
// takes what else is there without waiting, so a chunk is large when data flows and still
// written at once when it trickles. An error after the first bytes waits for the next call.
gssize fill(GInputStream* body, std::vector<char>& buffer, GCancellable* cancellable, GError** error) {
    const gssize first = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, error);
    if (first <= 0 || !G_IS_POLLABLE_INPUT_STREAM(body) ||
        !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(body)))
        return first;
    auto got = static_cast<gsize>(first);
    while (got < buffer.size()) {
        g_autoptr(GError) later = nullptr;
        const gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(body), buffer.data() + got,
                                                                  buffer.size() - got, cancellable, &later);
        if (n <= 0) break;
        got += static_cast<gsize>(n);
    }
    return static_cast<gssize>(got);
}

gboolean on_accept_certificate(SoupMessage* message, GTlsCertificate* peer, GTlsCertificateFlags, gpointer trust) {
    GUri* uri = soup_message_get_uri(message);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    return host && static_cast<const TransferTrust*>(trust)->accepts(peer, host) ? TRUE : FALSE;
}

struct Posted {
    std::shared_ptr<DownloadTransfer> transfer;
    TransferEnd end;
};

std::string header_of(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// The media type of a Content-Type value, lower case, without its parameters.
std::string media_type(std::string_view value) {
    value = value.substr(0, value.find(';'));
    while (!value.empty() && g_ascii_isspace(value.front())) value.remove_prefix(1);
    while (!value.empty() && g_ascii_isspace(value.back())) value.remove_suffix(1);
    g_autofree char* lower = g_ascii_strdown(value.data(), static_cast<gssize>(value.size()));
    return lower;
}

// Why the program's response is not the one the engine got, or empty when it is: a 2xx (the
// engine's was), and the same length and media type wherever both responses give them.
std::string mismatch(SoupMessage* message, const std::string& length, const std::string& type) {
    const guint status = soup_message_get_status(message);
    if (status < 200 || status >= 300)
        return "the server answered " + std::to_string(status) + " " +
               (soup_message_get_reason_phrase(message) ? soup_message_get_reason_phrase(message) : "");
    SoupMessageHeaders* in = soup_message_get_response_headers(message);
    const std::string our_length = header_of(in, "Content-Length");
    if (!length.empty() && !our_length.empty() && our_length != length)
        return "Content-Length " + our_length + " where the engine got " + length;
    const std::string our_type = media_type(header_of(in, "Content-Type"));
    if (!type.empty() && !our_type.empty() && our_type != type)
        return "Content-Type " + our_type + " where the engine got " + type;
    return {};
}

}  // namespace

std::string engine_accept_language(const char* locale) {
    const std::string_view name = locale ? locale : "";
    if (name.empty() || g_ascii_strcasecmp(std::string(name).c_str(), "C") == 0 ||
        g_ascii_strcasecmp(std::string(name).c_str(), "POSIX") == 0)
        return "en-US";
    std::string tag(name.substr(0, name.find('.')));
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

struct DownloadTransfer::Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // What the engine's response said, to tell whether the program's is the same.
    std::string content_length;
    std::string content_type;
};

TransferTrust TransferTrust::of(const AppConfig& config) {
    TransferTrust trust;
    if (config.extra_trusted_certificate_pem.empty()) return trust;
    trust.certificate = base::GPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(config.extra_trusted_certificate_pem.data(),
                                       static_cast<gssize>(config.extra_trusted_certificate_pem.size()), nullptr));
    trust.hosts = config.extra_trusted_certificate_hosts;
    return trust;
}

bool TransferTrust::accepts(GTlsCertificate* peer, std::string_view host) const {
    if (!certificate || !peer || !g_tls_certificate_is_same(peer, certificate.get())) return false;
    const std::string name(host);
    for (const auto& h : hosts)
        if (g_ascii_strcasecmp(h.c_str(), name.c_str()) == 0) return true;
    return false;
}

bool DownloadTransfer::takes(WebKitDownload* download) {
    // Older engines take the destination at once: the program could not try its own request
    // first and give the download back when that fails.
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    if (webkit_get_major_version() < 2 || (webkit_get_major_version() == 2 && webkit_get_minor_version() < 40))
        return false;
#else
    return false;
#endif
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status < 200 || status >= 300) return false;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    if (!uri || (method && std::strcmp(method, "GET") != 0)) return false;
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    return scheme && (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0);
}

Result<std::shared_ptr<DownloadTransfer>> DownloadTransfer::start(WebKitDownload* download, std::string path,
                                                                  TransferTrust trust, Taken taken, Progress progress,
                                                                  Done done) {
    std::shared_ptr<DownloadTransfer> self(new DownloadTransfer);
    self->fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (self->fd_ < 0) return fail(base::fill(_("the file cannot be written: %s"), {std::strerror(errno)}));
    self->download_ = base::GPtr<WebKitDownload>::ref(download);
    self->cancellable_ = base::GPtr<GCancellable>::adopt(g_cancellable_new());
    self->path_ = std::move(path);
    self->trust_ = std::move(trust);
    self->taken_ = std::move(taken);
    self->progress_ = std::move(progress);
    self->done_ = std::move(done);

    auto request = std::make_unique<Request>();
    // The address the engine's response came from, after any redirection.
    WebKitURIResponse* response = webkit_download_get_response(download);
    WebKitURIRequest* engine_request = webkit_download_get_request(download);
    if (const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr) request->url = uri;
    if (request->url.empty()) request->url = webkit_uri_request_get_uri(engine_request);
    if (SoupMessageHeaders* got = response ? webkit_uri_response_get_http_headers(response) : nullptr) {
        request->content_length = header_of(got, "Content-Length");
        request->content_type = media_type(header_of(got, "Content-Type"));
    }
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(engine_request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value))
            if (copied(name)) request->headers.emplace_back(name, value);
    }
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (view) {
        bool has_agent = false;
        for (const auto& [name, value] : request->headers)
            has_agent |= g_ascii_strcasecmp(name.c_str(), "User-Agent") == 0;
        if (const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view)); agent && !has_agent)
            request->headers.emplace_back("User-Agent", agent);
    }
    // The engine's network session adds this to every request, out of the request's headers.
    bool has_language = false;
    for (const auto& [name, value] : request->headers)
        has_language |= g_ascii_strcasecmp(name.c_str(), "Accept-Language") == 0;
    if (!has_language)
        request->headers.emplace_back("Accept-Language", engine_accept_language(setlocale(LC_CTYPE, nullptr)));
    // The engine's download waits for the answer; not for ever.
    self->deadline_ = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kAnswerDeadlineSeconds,
        [](gpointer data) -> gboolean {
            if (auto transfer = static_cast<std::weak_ptr<DownloadTransfer>*>(data)->lock()) {
                transfer->deadline_ = 0;
                transfer->decline("no answer in " + std::to_string(kAnswerDeadlineSeconds) + " s");
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<DownloadTransfer>(self),
        [](gpointer data) { delete static_cast<std::weak_ptr<DownloadTransfer>*>(data); });
    {
        std::lock_guard lock(registry_mutex());
        registry().push_back(self);
    }
    WebKitCookieManager* cookies =
        view ? webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view)) : nullptr;
    if (!cookies) {
        DownloadTransfer* raw = self.get();
        raw->thread_ = std::thread([raw, request = std::move(request)]() mutable { raw->run(std::move(request)); });
        return self;
    }
    // The request waits for the cookies; the transfer keeps itself until they come.
    self->self_ = self;
    self->pending_ = std::move(request);
    webkit_cookie_manager_get_cookies(cookies, self->pending_->url.c_str(), self->cancellable_.get(), on_cookies,
                                      self.get());
    return self;
}

void DownloadTransfer::on_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
    auto* raw = static_cast<DownloadTransfer*>(data);
    const std::shared_ptr<DownloadTransfer> self = std::move(raw->self_);
    std::unique_ptr<Request> request = std::move(self->pending_);
    g_autoptr(GError) error = nullptr;
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
    std::string header;
    for (GList* l = list; l; l = l->next) {
        g_autofree char* pair = soup_cookie_to_cookie_header(static_cast<SoupCookie*>(l->data));
        if (!pair) continue;
        if (!header.empty()) header += "; ";
        header += pair;
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (!header.empty()) request->headers.emplace_back("Cookie", std::move(header));
    if (self->finished_) return;  // stopped at exit meanwhile
    if (g_cancellable_is_cancelled(self->cancellable_.get())) {
        TransferEnd end;
        end.declined = self->phase_ == kDeclined && !self->stopped_;
        end.cancelled = !end.declined;
        if (end.declined) {
            std::lock_guard lock(self->why_mutex_);
            end.why = self->why_;
        }
        self->finish_on_ui(std::move(end));
        return;
    }
    self->thread_ = std::thread([raw, request = std::move(request)]() mutable { raw->run(std::move(request)); });
}

bool DownloadTransfer::decline(std::string why) {
    int asking = kAsking;
    {
        std::lock_guard lock(why_mutex_);
        if (stopped_ || !phase_.compare_exchange_strong(asking, kDeclined)) return false;
        why_ = std::move(why);
    }
    g_cancellable_cancel(cancellable_.get());
    return true;
}

void DownloadTransfer::run(std::unique_ptr<Request> request) {
    TransferEnd end;
    fetch(*request, end);
    end.received = received_.load();
    if (phase_ == kDeclined && !stopped_) {
        end = TransferEnd{};
        end.declined = true;
        std::lock_guard lock(why_mutex_);
        end.why = why_;
    } else {
        end.cancelled = g_cancellable_is_cancelled(cancellable_.get()) != FALSE;
        if (end.cancelled) end.error.clear();
    }
    auto* posted = new Posted{shared_from_this(), std::move(end)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            auto* it = static_cast<Posted*>(p);
            it->transfer->finish_on_ui(std::move(it->end));
            return G_SOURCE_REMOVE;
        },
        posted, [](gpointer p) { delete static_cast<Posted*>(p); });
}

gboolean DownloadTransfer::on_taken(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<DownloadTransfer>*>(data);
    if (!self->finished_) {
        if (self->deadline_) g_source_remove(std::exchange(self->deadline_, 0));
        if (auto taken = std::move(self->taken_)) taken();
    }
    return G_SOURCE_REMOVE;
}

// On the transfer's thread: declines the download unless the response is the engine's, then
// writes the body; `end.error` stays empty when all of it is written.
void DownloadTransfer::fetch(const Request& request, TransferEnd& end) {
    g_autoptr(SoupSession) session = soup_session_new();
    g_autoptr(SoupMessage) message = soup_message_new("GET", request.url.c_str());
    if (!message) {
        decline("the address does not parse");
        return;
    }
    // A redirection now (to a sign-in page, say) is not what the engine got.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* out = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) soup_message_headers_replace(out, name.c_str(), value.c_str());
    g_signal_connect(message, "accept-certificate", G_CALLBACK(on_accept_certificate), &trust_);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) body = soup_session_send(session, message, cancellable_.get(), &error);
    if (!body) {
        decline(error ? error->message : "no response");
        return;
    }
    if (std::string why = mismatch(message, request.content_length, request.content_type); !why.empty()) {
        g_input_stream_close(body, nullptr, nullptr);
        decline(std::move(why));
        return;
    }
    int asking = kAsking;
    {
        std::lock_guard lock(why_mutex_);
        if (!phase_.compare_exchange_strong(asking, kTaken)) return;  // declined meanwhile
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, on_taken, new std::shared_ptr<DownloadTransfer>(shared_from_this()),
                    [](gpointer p) { delete static_cast<std::shared_ptr<DownloadTransfer>*>(p); });
    // The promised length counts the bytes as sent; a decoded body has another.
    SoupMessageHeaders* in = soup_message_get_response_headers(message);
    const char* coding = soup_message_headers_get_one(in, "Content-Encoding");
    if (soup_message_headers_get_encoding(in) == SOUP_ENCODING_CONTENT_LENGTH &&
        (!coding || g_ascii_strcasecmp(coding, "identity") == 0))
        total_ = static_cast<std::uint64_t>(soup_message_headers_get_content_length(in));

    auto shown = std::chrono::steady_clock::now();
    std::string failure;
    ChunkWriter writer(fd_);
    for (;;) {
        std::vector<char> buffer = writer.buffer();
        const gssize n = fill(body, buffer, cancellable_.get(), &error);
        if (n < 0) {
            // A body cut short by the server's hang-up; the promised length says how short.
            if (total_ == 0 || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) failure = error->message;
            break;
        }
        if (n == 0) break;
        if (!writer.put(std::move(buffer), static_cast<std::size_t>(n))) break;
        received_ += static_cast<std::uint64_t>(n);
        const auto now = std::chrono::steady_clock::now();
        if (progress_ && now - shown >= kProgressInterval && !progress_posted_.exchange(true)) {
            shown = now;
            g_idle_add_full(G_PRIORITY_DEFAULT, on_progress, new std::shared_ptr<DownloadTransfer>(shared_from_this()),
                            [](gpointer p) { delete static_cast<std::shared_ptr<DownloadTransfer>*>(p); });
        }
    }
    g_input_stream_close(body, nullptr, nullptr);
    if (const int written = writer.finish(); written != 0 && failure.empty())
        failure = base::fill(_("the file cannot be written: %s"), {std::strerror(written)});
    if (close(std::exchange(fd_, -1)) != 0 && failure.empty())
        failure = base::fill(_("the file cannot be written: %s"), {std::strerror(errno)});
    if (failure.empty() && total_ > 0 && received_ < total_)
        failure = base::fill(_("the connection ended after %1$s of %2$s bytes"),
                             {std::to_string(received_.load()), std::to_string(total_.load())});
    end.error = std::move(failure);
}

gboolean DownloadTransfer::on_progress(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<DownloadTransfer>*>(data);
    self->progress_posted_ = false;
    if (!self->finished_ && self->progress_) self->progress_(self->received_.load(), self->total_.load());
    return G_SOURCE_REMOVE;
}

void DownloadTransfer::finish_on_ui(TransferEnd end) {
    if (finished_) return;
    finished_ = true;
    if (deadline_) g_source_remove(std::exchange(deadline_, 0));
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    {
        std::lock_guard lock(registry_mutex());
        std::erase_if(registry(), [this](const auto& w) {
            auto p = w.lock();
            return !p || p.get() == this;
        });
    }
    // `done` may let go of the last owner but this call's; the download object last.
    const auto keep = shared_from_this();
    Done done = std::move(done_);
    progress_ = nullptr;
    taken_ = nullptr;
    if (done) done(end);
    auto download = std::move(download_);
}

void DownloadTransfer::cancel() {
    {
        std::lock_guard lock(why_mutex_);
        stopped_ = true;
    }
    g_cancellable_cancel(cancellable_.get());
}

void DownloadTransfer::cancel_all() {
    std::vector<std::shared_ptr<DownloadTransfer>> live;
    {
        std::lock_guard lock(registry_mutex());
        for (auto& w : registry())
            if (auto p = w.lock()) live.push_back(std::move(p));
        registry().clear();
    }
    for (auto& t : live) {
        if (t->finished_) continue;
        t->finished_ = true;
        if (t->deadline_) g_source_remove(std::exchange(t->deadline_, 0));
        t->cancel();
        if (t->thread_.joinable()) t->thread_.join();
        if (t->fd_ >= 0) close(std::exchange(t->fd_, -1));
        unlink(t->path_.c_str());
    }
}

DownloadTransfer::~DownloadTransfer() {
    if (thread_.joinable()) {
        cancel();
        thread_.join();
    }
    if (fd_ >= 0) close(fd_);
}

}  // namespace shell::gtk
