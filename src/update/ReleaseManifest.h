// The release announcement on the update host, the checks that make its bytes trustworthy,
// and the version-number rules.
#pragma once

#include "common/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class Bundle;

struct ReleaseManifest {
    std::string version;
    std::string build;
    std::string sha256;
    std::int64_t sizeBytes = 0;
    std::string size;
    Url url;

    bool operator==(const ReleaseManifest&) const = default;

    static constexpr std::int64_t maxSizeBytes = 268'435'456;

    // "https://" + the update host + "/driftdeck/latest/release.json".
    static const Url& endpoint();

    // Throws nlohmann::json::exception for a body that does not decode (not JSON, a missing
    // key, a null, a value of the wrong type or a "url" that is not a URL), otherwise
    // UpdateError for the first check the record fails.
    static ReleaseManifest decode(std::string_view bytes);

    // Whether an answer's final address lies on the update host (compared in lower case).
    static bool isUpdateHost(const std::optional<Url>& url);

    // One to four dot-separated non-negative integers; none when the text is not a version.
    static std::optional<std::vector<std::int64_t>> components(std::string_view version);

    // The running bundle's "CFBundleShortVersionString", or "0" without one.
    static std::string runningVersion();

    // True only when both are versions and the candidate is the greater (1.2 equals 1.2.0).
    static bool isNewer(std::string_view candidate, std::string_view current);

    // The bundle runningVersion() reads; set once at start, before any other thread runs.
    static void useRunningBundle(const Bundle* bundle);
};

} // namespace driftdeck
