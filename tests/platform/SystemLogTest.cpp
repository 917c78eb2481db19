// Log lines: the product prefix and no line breaks, whatever the message holds.
#include "platform/linux/SystemLog.h"

#include <gtest/gtest.h>

namespace driftdeck {
namespace {

TEST(LogFormat, PrefixesAndFlattensLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Driftdeck: "},
        {"plain", "Driftdeck: plain"},
        {"two\nlines", "Driftdeck: two lines"},
        {"crlf\r\nend\n", "Driftdeck: crlf  end "},
        {"100% %s %n", "Driftdeck: 100% %s %n"},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(Log::format(message), expected);
}

TEST(SystemLog, WritesOneLineToStandardError) {
    SystemLog log;
    testing::internal::CaptureStderr();
    // Format directives must reach the log as text, never be interpreted.
    log.line("could not save k:\nforged line %s %n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Driftdeck: could not save k: forged line %s %n\n");
}

} // namespace
} // namespace driftdeck
