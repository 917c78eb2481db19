// HTTPS requests that never block the main thread: each transfer runs on a worker thread and
// its outcome comes back as a task on the main queue.
#pragma once

#include "common/Url.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace driftdeck {

// How one transfer ended. Either `error` is set (nothing usable arrived) or the response is.
struct UrlResponse {
    // The system's own description of a transport failure ("Could not resolve host: …",
    // a certificate complaint …); "cancelled" for a cancelled transfer.
    std::optional<std::string> error;
    bool cancelled = false;

    // The final HTTP status, after any redirects.
    long status = 0;
    // The address the body finally came from, after any redirects; none when the transfer
    // library reports an address that does not read as a URL.
    std::optional<Url> url;

    // Data requests: the whole body.
    std::string body;
    // Downloads: the new temporary file holding the body; the receiver owns it (moves or
    // removes it). Removed by the session when the transfer failed.
    std::filesystem::path file;
};

// A running transfer. Destroying the handle does not stop the transfer.
class UrlTask {
public:
    virtual ~UrlTask() = default;
    // Stops the transfer soon; its completion then reports `cancelled`. Any thread.
    virtual void cancel() = 0;
};

class UrlSession {
public:
    virtual ~UrlSession() = default;

    // Written on the transfer's worker thread after each piece of a download: the bytes
    // written so far and the length the server announced (negative when it announced none).
    // Answering false cancels the transfer.
    using Progress = std::function<bool(std::int64_t written, std::int64_t expected)>;
    // Runs on the main queue, once per transfer.
    using Completion = std::function<void(UrlResponse)>;

    // A plain GET whose body is kept in memory; a body beyond `maxBytes` fails the transfer.
    virtual std::shared_ptr<UrlTask> data(const Url& url, std::size_t maxBytes,
                                          Completion done) = 0;

    // A GET whose body is written to a new file in the session's temporary folder.
    virtual std::shared_ptr<UrlTask> download(const Url& url, Progress progress,
                                              Completion done) = 0;
};

} // namespace driftdeck
