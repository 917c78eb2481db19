// The login item as an XDG autostart entry: "<autostart directory>/driftdeck.desktop".
#pragma once

#include "platform/LoginItem.h"

#include <filesystem>

namespace driftdeck {

class XdgLoginItem : public LoginItem {
public:
    // `autostartDirectory` is usually $XDG_CONFIG_HOME/autostart; `executable` is started.
    XdgLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable);

    std::optional<std::string> registerApp() override;
    std::optional<std::string> unregisterApp() override;

    std::filesystem::path entryPath() const { return autostartDirectory_ / "driftdeck.desktop"; }
    // The entry's text, with the executable quoted as one Exec argument.
    std::string entry() const;
    // One quoted Exec argument, escaped for the Exec syntax and then as a string value.
    static std::string quoteExecArgument(const std::string& argument);

private:
    std::filesystem::path autostartDirectory_;
    std::filesystem::path executable_;
};

} // namespace driftdeck
