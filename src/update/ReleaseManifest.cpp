/*
 * Turns the update host's JSON answer into a ReleaseManifest and decides whether one version is
 * newer than another. decode reads each key through the strict field helpers, so a body of the
 * wrong shape fails as a nlohmann::json exception before any UpdateError check runs. components is
 * the one version parser: decode uses it to refuse a bad version, and isNewer uses it on both
 * sides. The running bundle is shared through an atomic pointer that useRunningBundle sets and
 * runningVersion reads, falling back to "0" while it is null.
 */
#include "update/ReleaseManifest.h"

#include "platform/Bundle.h"
#include "update/BuildSettings.h"
#include "update/UpdateError.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace driftdeck {
namespace {

using nlohmann::json;

std::atomic<const Bundle*> runningBundle{nullptr};

// Only 'A' to 'Z' change; bytes outside ASCII pass through as they are.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// The decoder's strictness: a key must be there and hold exactly the JSON type asked for.
const json& field(const json& object, const char* key) {
    // at() throws json::out_of_range for a missing key, so only a present key reaches the null
    // test.
    const json& value = object.at(key);
    if (value.is_null())
        throw json::type_error::create(302, std::string("\"") + key + "\" is null", &value);
    return value;
}

std::string stringField(const json& object, const char* key) {
    const json& value = field(object, key);
    if (!value.is_string())
        throw json::type_error::create(
            302, std::string("\"") + key + "\" must be a string, but is " + value.type_name(),
            &value);
    return value.get<std::string>();
}

std::int64_t integerField(const json& object, const char* key) {
    const json& value = field(object, key);
    if (!value.is_number_integer())
        throw json::type_error::create(
            302, std::string("\"") + key + "\" must be an integer, but is " + value.type_name(),
            &value);
    // A JSON integer above the int64 range decodes as unsigned; 9223372036854775808 passes
    // is_number_integer but is refused here with code 406.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw json::out_of_range::create(
            406, std::string("\"") + key + "\" does not fit in a 64-bit integer", &value);
    return value.get<std::int64_t>();
}

Url urlField(const json& object, const char* key) {
    auto text = stringField(object, key);
    auto url = Url::parse(text);
    if (!url)
        throw json::type_error::create(302, std::string("\"") + key + "\" is not a valid URL",
                                       &object.at(key));
    return *url;
}

bool isSha256(std::string_view digest) {
    // Lower-case only, the same form as the lowerHex text verify compares against.
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isFromUpdateHost(const Url& url, std::string_view scheme) {
    return url.scheme() == scheme && ReleaseManifest::isUpdateHost(url);
}

// An optional single sign, then one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty() ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read as unsigned so that the one negative value beyond the positive range still reads.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= max ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                : std::nullopt;
    // "-9223372036854775808" gives max+1, which cannot be negated as an int64, so min is returned
    // directly.
    if (magnitude > max + 1)
        return std::nullopt;
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
}

} // namespace

const Url& ReleaseManifest::endpoint() {
    static const Url url = *Url::parse("https://" + std::string(BuildSettings::updateHost) +
                                       "/driftdeck/latest/release.json");
    return url;
}

ReleaseManifest ReleaseManifest::decode(std::string_view bytes) {
    json object = json::parse(bytes);
    if (!object.is_object())
        throw json::type_error::create(
            302, std::string("the manifest must be an object, but is ") + object.type_name(),
            &object);
    // Braced initialisers run left to right, so a body missing both "build" and "url" fails on
    // "build".
    ReleaseManifest manifest{stringField(object, "version"), stringField(object, "build"),
                             stringField(object, "sha256"),  integerField(object, "sizeBytes"),
                             stringField(object, "size"),    urlField(object, "url")};

    if (!isFromUpdateHost(manifest.url, "https"))
        throw UpdateError::refused("the manifest points somewhere other than " +
                                   std::string(BuildSettings::updateHost));
    if (!isSha256(manifest.sha256))
        throw UpdateError::refused("the manifest's checksum is not a SHA-256");
    // 268,435,456 bytes is 256 MiB; zero and negative sizes are refused too.
    if (manifest.sizeBytes < 1 || manifest.sizeBytes > maxSizeBytes)
        throw UpdateError::refused("the manifest describes a " +
                                   std::to_string(manifest.sizeBytes) + "-byte download");
    if (!components(manifest.version))
        throw UpdateError::refused("\u201c" + manifest.version + "\u201d is not a version number");
    return manifest;
}

bool ReleaseManifest::isUpdateHost(const std::optional<Url>& url) {
    // A URL without a host fails; a host written in capitals still matches.
    return url && url->host() && lowercased(*url->host()) == BuildSettings::updateHost;
}

std::optional<std::vector<std::int64_t>> ReleaseManifest::components(std::string_view version) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (true) {
        if (numbers.size() == 4)
            return std::nullopt;
        auto dot = version.find('.', start);
        // With no dot, npos − start still reaches past the end, so substr takes the rest; an empty
        // piece, as in "1..2" or "1.", reads as no number.
        auto value = readInteger(version.substr(start, dot - start));
        // readInteger takes signs, so "-1" is refused here while "+1" and "-0" pass as 1 and 0.
        if (!value || *value < 0)
            return std::nullopt;
        numbers.push_back(*value);
        if (dot == std::string_view::npos)
            return numbers;
        start = dot + 1;
    }
}

std::string ReleaseManifest::runningVersion() {
    const Bundle* bundle = runningBundle.load();
    if (!bundle)
        return "0";
    return bundle->infoString("CFBundleShortVersionString").value_or("0");
}

bool ReleaseManifest::isNewer(std::string_view candidate, std::string_view current) {
    auto ours = components(current);
    auto theirs = components(candidate);
    if (!ours || !theirs)
        return false;
    auto length = std::max(ours->size(), theirs->size());
    for (std::size_t i = 0; i < length; ++i) {
        // Missing pieces count as zero: "1.2.1" against "1.2" compares 1 with 0 and is newer;
        // "1.2" against "1.2.0" ends equal and is not.
        std::int64_t a = i < theirs->size() ? (*theirs)[i] : 0;
        std::int64_t b = i < ours->size() ? (*ours)[i] : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

// Stores the pointer only; the caller keeps the bundle alive while runningVersion may read it.
void ReleaseManifest::useRunningBundle(const Bundle* bundle) {
    runningBundle.store(bundle);
}

} // namespace driftdeck
