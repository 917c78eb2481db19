// The system log: rare, one line each, prefixed with the product name.
#pragma once

#include <string>
#include <string_view>

namespace driftdeck {

class Log {
public:
    virtual ~Log() = default;

    // Writes "Driftdeck: " + message as one line (line breaks become spaces, so text
    // from elsewhere cannot forge further lines).
    void line(std::string_view message) { write(format(message)); }

    static std::string format(std::string_view message) {
        std::string out = "Driftdeck: ";
        out.reserve(out.size() + message.size());
        for (char c : message)
            out.push_back(c == '\n' || c == '\r' ? ' ' : c);
        return out;
    }

protected:
    virtual void write(const std::string& line) = 0;
};

} // namespace driftdeck
