// Each transfer owns its curl handle on its own thread, so nothing here is shared between
// transfers but the list the session keeps to cancel and join them.
#include "platform/linux/CurlUrlSession.h"

#include "platform/MainQueue.h"
#include "platform/linux/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace driftdeck {
namespace {

// Deleter that lets a CurlHandle release its easy handle with curl_easy_cleanup on every return
// path out of perform.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// Frees the whole connect-to list; libcurl does not copy a CURLOPT_CONNECT_TO list, so it must
// outlive curl_easy_perform.
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// Error text reported whenever the cancelled flag ended the transfer, whichever callback stopped
// curl.
constexpr const char* cancelledText = "cancelled";

// curl_global_init must run once before any easy handle is created, and it is not thread-safe;
// call_once runs it once per process even if sessions are built concurrently.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Held by the caller as a UrlTask and by transfers_, and reached through a raw pointer by its own
// thread; cancel only sets a flag that both curl callbacks poll.
struct CurlUrlSession::Transfer : UrlTask {
    void cancel() override { cancelled = true; }

    std::atomic<bool> cancelled{false};
    // Set by the worker thread only after the completion is queued, so joining a finished transfer
    // returns at once.
    std::atomic<bool> finished{false};
    std::thread thread;
};

struct CurlUrlSession::Request {
    Url url;
    // Data requests keep the body up to this many bytes; downloads have a progress callback.
    std::size_t maxBytes = 0;
    Progress progress;
    Completion done;
    bool isDownload = false;
};

namespace {

// What the write callback needs while a transfer runs.
struct Sink {
    CURL* handle;
    std::atomic<bool>& cancelled;
    std::size_t maxBytes;
    const UrlSession::Progress* progress;
    std::string body;
    int fd = -1;
    std::int64_t written = 0;
    bool tooLarge = false;
    std::optional<std::string> writeError;
};

// Write callback: returning anything other than length makes curl abort with a write error, which
// is how cancellation, the size cap and disk failures stop a transfer. With maxBytes 100 and 80
// bytes held, a 30-byte chunk sets tooLarge and aborts.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    std::size_t length = size * count;
    if (sink.cancelled)
        return 0;
    if (sink.fd < 0) {
        if (sink.body.size() + length > sink.maxBytes) {
            sink.tooLarge = true;
            return 0;
        }
        sink.body.append(data, length);
        return length;
    }
    // Loops over short writes and retries on EINTR until the whole chunk is on disk.
    for (std::size_t done = 0; done < length;) {
        ssize_t n = ::write(sink.fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            sink.writeError = std::generic_category().message(errno);
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    sink.written += static_cast<std::int64_t>(length);
    // Stays -1 when the server sent no length, and is passed on to progress as is.
    curl_off_t expected = -1;
    curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // A progress callback that returns false cancels the transfer exactly as cancel() would.
    if (*sink.progress && !(*sink.progress)(sink.written, expected)) {
        sink.cancelled = true;
        return 0;
    }
    return length;
}

// Transfer-info callback: a nonzero return aborts curl_easy_perform, so a cancel takes effect even
// while no data arrives; it only runs because CURLOPT_NOPROGRESS is set to 0.
int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
}

} // namespace

CurlUrlSession::CurlUrlSession(MainQueue& mainQueue, Configuration configuration)
    : mainQueue_(mainQueue), configuration_(std::move(configuration)) {
    initialiseCurlOnce();
}

// Takes the list under the lock, then cancels every transfer before joining any so they wind down
// together; joining is required because each thread uses this.
CurlUrlSession::~CurlUrlSession() {
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard lock(mutex_);
        transfers.swap(transfers_);
    }
    for (auto& transfer : transfers)
        transfer->cancel();
    for (auto& transfer : transfers)
        transfer->thread.join();
}

std::shared_ptr<UrlTask> CurlUrlSession::data(const Url& url, std::size_t maxBytes,
                                              Completion done) {
    return start(Request{url, maxBytes, {}, std::move(done), false});
}

std::shared_ptr<UrlTask> CurlUrlSession::download(const Url& url, Progress progress,
                                                  Completion done) {
    return start(Request{url, 0, std::move(progress), std::move(done), true});
}

std::shared_ptr<UrlTask> CurlUrlSession::start(Request request) {
    auto transfer = std::make_shared<Transfer>();
    std::lock_guard lock(mutex_);
    // Threads of ended transfers are joined here, so they never pile up.
    std::erase_if(transfers_, [](const std::shared_ptr<Transfer>& t) {
        if (!t->finished)
            return false;
        t->thread.join();
        return true;
    });
    transfer->thread =
        std::thread([this, raw = transfer.get(), request = std::move(request)]() mutable {
            UrlResponse response = perform(*raw, request);
            mainQueue_.async([done = std::move(request.done), response = std::move(response)] {
                done(response);
            });
            raw->finished = true;
        });
    transfers_.push_back(transfer);
    return transfer;
}

UrlResponse CurlUrlSession::perform(Transfer& transfer, Request& request) const {
    UrlResponse response;
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        response.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return response;
    }
    CURL* curl = handle.get();

    // The sink lives on this frame, which outlasts curl_easy_perform and with it every callback
    // that uses the sink.
    Sink sink{curl, transfer.cancelled, request.maxBytes, &request.progress, {}, -1, 0, false, {}};
    UniqueFd file;
    if (request.isDownload) {
        // mkostemp replaces the six X characters in pattern in place, so afterwards pattern names
        // the created file.
        std::string pattern =
            configuration_.temporaryDirectory / (std::string(transferPrefix) + "XXXXXX");
        file = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!file) {
            response.error = std::generic_category().message(errno);
            return response;
        }
        response.file = pattern;
        sink.fd = file.get();
    }

    // curl fills this on failure; because it is zero-initialised, an empty first byte means curl
    // gave no detail and curl_easy_strerror is used instead.
    char errorText[CURL_ERROR_SIZE] = {};
    CurlList connectTo;
    for (const auto& rule : configuration_.connectTo)
        connectTo.reset(curl_slist_append(connectTo.release(), rule.c_str()));

    curl_easy_setopt(curl, CURLOPT_URL, request.url.text().c_str());
    // A redirect to http would hand the manifest or the image to anyone on the way.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    // Transfers run on worker threads, so libcurl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Driftdeck");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, configuration_.lowSpeedSeconds);
    // Downloads can be long, so only a stall below lowSpeedBytes per second lasting
    // lowSpeedSeconds fails them; data requests get a fixed total timeout instead.
    if (request.isDownload) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, configuration_.lowSpeedBytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, configuration_.lowSpeedSeconds);
    } else {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, configuration_.dataTimeoutSeconds);
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer.cancelled);
    if (configuration_.caFile)
        curl_easy_setopt(curl, CURLOPT_CAINFO, configuration_.caFile->c_str());
    if (connectTo)
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());

    CURLcode code = curl_easy_perform(curl);
    // Closing the downloaded file can report a delayed write error, so a transfer curl finished
    // can still fail here.
    if (code == CURLE_OK && file && file.close() != 0)
        sink.writeError = std::generic_category().message(errno);
    // Any HTTP status counts as success at this level; the caller reads it from response.status.
    if (code == CURLE_OK && !sink.writeError) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.url = Url::parse(effective);
        response.body = std::move(sink.body);
        return response;
    }

    // Cancellation is checked first because it also makes curl report an aborted write or
    // callback, which would otherwise mask it.
    if (transfer.cancelled) {
        response.cancelled = true;
        response.error = cancelledText;
    } else if (sink.tooLarge) {
        response.error = curl_easy_strerror(CURLE_FILESIZE_EXCEEDED);
    } else if (sink.writeError) {
        response.error = sink.writeError;
    } else {
        response.error = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    // A failed download removes its partial temporary file, so the caller receives a file path
    // only on success.
    if (!response.file.empty()) {
        ::unlink(response.file.c_str());
        response.file.clear();
    }
    return response;
}

} // namespace driftdeck
