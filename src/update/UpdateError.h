// Why self-update did not accept a manifest, a response or a download: one lower-case sentence.
#pragma once

#include <stdexcept>
#include <string>

namespace driftdeck {

class UpdateError : public std::runtime_error {
public:
    static UpdateError refused(const std::string& text) { return UpdateError(text); }

    // The carried sentence, exactly.
    std::string text() const { return what(); }

    bool operator==(const UpdateError& other) const { return text() == other.text(); }

private:
    explicit UpdateError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace driftdeck
