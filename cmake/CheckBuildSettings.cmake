# cmake -DHOST=… -DTEAM=… -DKEY=… -P CheckBuildSettings.cmake: fails exactly when configuring
# with these build settings would fail.
include(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.cmake)
driftdeck_check_build_settings("${HOST}" "${TEAM}" "${KEY}")
