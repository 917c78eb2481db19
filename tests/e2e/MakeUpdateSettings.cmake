# Makes the update end-to-end test's release key (once per build tree) and the build settings
# that trust it: the tests' host and team, and this key in place of the maker's.
#   -DSIGN=driftdeck-sign -DKEY=key.pem -DOUT=settings.cpp
if(NOT EXISTS ${KEY})
  execute_process(COMMAND ${SIGN} keygen ${KEY} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${SIGN} public-key ${KEY} OUTPUT_VARIABLE public_key
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUT}.tmp "// Made by MakeUpdateSettings.cmake for the update end-to-end test.
#include \"update/BuildSettings.h\"

namespace driftdeck::BuildSettings {

const std::string_view updateHost = \"localhost\";
const std::string_view teamIdentifier = \"TESTTEAM01\";
const std::string_view signingPublicKey = \"${public_key}\";

} // namespace driftdeck::BuildSettings
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
