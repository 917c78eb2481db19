// Writes and removes the autostart entry that desktop sessions read at login.
#include "platform/linux/XdgLoginItem.h"

#include "platform/linux/AtomicFile.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace driftdeck {

XdgLoginItem::XdgLoginItem(std::filesystem::path autostartDirectory,
                           std::filesystem::path executable)
    : autostartDirectory_(std::move(autostartDirectory)), executable_(std::move(executable)) {}

std::string XdgLoginItem::quoteExecArgument(const std::string& argument) {
    // Exec level: inside double quotes, " ` $ \ take a backslash; "%" is a field code
    // unless doubled.
    std::string exec = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            exec.push_back('\\');
        if (c == '%')
            exec.push_back('%');
        exec.push_back(c);
    }
    exec.push_back('"');

    // String level: the key file's value escapes, applied to the whole Exec value.
    std::string value;
    for (char c : exec) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value.push_back(c);
        }
    }
    return value;
}

std::string XdgLoginItem::entry() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Driftdeck\n"
           "Comment=Terminal sessions in a panel at the screen edge\n"
           "Exec=" +
           quoteExecArgument(executable_.string()) +
           "\n"
           "Icon=utilities-terminal\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           "NoDisplay=true\n";
}

std::optional<std::string> XdgLoginItem::registerApp() {
    return writeFileAtomically(entryPath(), entry(), 0644);
}

std::optional<std::string> XdgLoginItem::unregisterApp() {
    if (::unlink(entryPath().c_str()) == 0 || errno == ENOENT)
        return std::nullopt;
    return std::generic_category().message(errno);
}

} // namespace driftdeck
