// HTTPS through libcurl: one worker thread per transfer, outcomes handed to the main queue.
// Only https is spoken, by the first request and by every redirect.
#pragma once

#include "platform/UrlSession.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class MainQueue;

class CurlUrlSession : public UrlSession {
public:
    struct Configuration {
        // Where downloads are written until their receiver moves them.
        std::filesystem::path temporaryDirectory;
        // Certificates to trust in place of the system's (tests trust their own server).
        std::optional<std::filesystem::path> caFile;
        // libcurl connect-to rules, "HOST:PORT:CONNECT-HOST:CONNECT-PORT": tests send the
        // update host's port 443 to their loopback server. The product sets none.
        std::vector<std::string> connectTo;
        // Nothing holds a check or a download open for ever: a data request (the manifest)
        // that has not ended after `dataTimeoutSeconds` fails, and so does a download that
        // moves fewer than `lowSpeedBytes` a second for `lowSpeedSeconds`, or a connection not
        // made within `lowSpeedSeconds`. Tests shorten them.
        long dataTimeoutSeconds = 30;
        long lowSpeedBytes = 1024;
        long lowSpeedSeconds = 30;
    };

    // Each download is written to a file of this name and six random characters in the
    // temporary folder.
    static constexpr std::string_view transferPrefix = "driftdeck-download-";

    CurlUrlSession(MainQueue& mainQueue, Configuration configuration);
    // Cancels every running transfer and waits for its thread; completions not yet run on the
    // main queue may still run later.
    ~CurlUrlSession() override;
    CurlUrlSession(const CurlUrlSession&) = delete;
    CurlUrlSession& operator=(const CurlUrlSession&) = delete;

    std::shared_ptr<UrlTask> data(const Url& url, std::size_t maxBytes, Completion done) override;
    std::shared_ptr<UrlTask> download(const Url& url, Progress progress, Completion done) override;

private:
    struct Transfer;
    struct Request;
    std::shared_ptr<UrlTask> start(Request request);
    UrlResponse perform(Transfer& transfer, Request& request) const;

    MainQueue& mainQueue_;
    const Configuration configuration_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Transfer>> transfers_;
};

} // namespace driftdeck
