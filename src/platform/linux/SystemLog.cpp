// Writes each log line to stderr and to syslog under the "driftdeck" identity.
#include "platform/linux/SystemLog.h"

#include <cstdio>
#include <syslog.h>

namespace driftdeck {

SystemLog::SystemLog() {
    // Process-wide and idempotent; never closed because other instances may still log.
    ::openlog("driftdeck", LOG_PID, LOG_USER);
}

void SystemLog::write(const std::string& line) {
    std::string withNewline = line + '\n';
    // One write keeps the line whole when other threads also write to stderr.
    std::fwrite(withNewline.data(), 1, withNewline.size(), stderr);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
}

} // namespace driftdeck
