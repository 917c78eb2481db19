# Refuses, when CMake configures, an update host that would not form a valid https URL, and a
# team identifier or signing key of the wrong shape, so a bad value never reaches a built program.
function(driftdeck_check_build_settings host team key)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  string(LENGTH "${host}" host_length)
  if(NOT host MATCHES "^${label}(\\.${label})*$" OR host_length GREATER 253)
    message(FATAL_ERROR "DRIFTDECK_UPDATE_HOST \"${host}\" is not a lower-case host name "
      "(letters, digits and hyphens in dot-separated labels), so "
      "https://${host}/driftdeck/latest/release.json is not a valid URL")
  endif()
  string(REPLACE "." ";" labels "${host}")
  foreach(part IN LISTS labels)
    string(LENGTH "${part}" part_length)
    if(part_length GREATER 63)
      message(FATAL_ERROR "DRIFTDECK_UPDATE_HOST \"${host}\" has a label longer than 63 characters")
    endif()
  endforeach()
  if(NOT team MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
    message(FATAL_ERROR "DRIFTDECK_TEAM_IDENTIFIER \"${team}\" is not 10 upper-case letters or digits")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key MATCHES "^[0-9a-fA-F]+$" OR NOT key_length EQUAL 64)
    message(FATAL_ERROR "DRIFTDECK_SIGNING_PUBLIC_KEY \"${key}\" is not an Ed25519 public key "
      "(64 hexadecimal digits; driftdeck-sign public-key KEY.pem prints one)")
  endif()
endfunction()
