// Starting the application when the user logs in.
#pragma once

#include <optional>
#include <string>

namespace driftdeck {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Each answers none on success, otherwise the error's description.
    virtual std::optional<std::string> registerApp() = 0;
    virtual std::optional<std::string> unregisterApp() = 0;
};

} // namespace driftdeck
