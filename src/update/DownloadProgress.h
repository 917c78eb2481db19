// Watches a download as it arrives: stops it once it outgrows the size the manifest announced,
// and reports how far it has come.
#pragma once

#include <cstdint>
#include <functional>

namespace driftdeck {

class DownloadProgress {
public:
    // `report` is called on the transfer's thread.
    DownloadProgress(std::int64_t limit, std::function<void(std::int64_t)> report)
        : limit(limit), report(std::move(report)) {}

    // After each piece written; answers false to cancel the download. A server that announced
    // no length gives a negative `totalExpected`, which never exceeds the limit.
    bool didWriteData(std::int64_t totalWritten, std::int64_t totalExpected) const {
        if (limit < totalWritten || limit < totalExpected)
            return false;
        report(totalWritten);
        return true;
    }
    const std::int64_t limit;
    const std::function<void(std::int64_t)> report;
};

} // namespace driftdeck
