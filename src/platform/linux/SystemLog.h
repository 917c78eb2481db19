// The system log on Linux: each line goes to stderr and to syslog (the journal).
#pragma once

#include "platform/Log.h"

namespace driftdeck {

class SystemLog : public Log {
public:
    SystemLog();

protected:
    void write(const std::string& line) override;
};

} // namespace driftdeck
