# Homebrew leaves some formulas out of its prefix ("keg-only"): libarchive, because macOS has its
# own copy without headers, and openssl@3 in Homebrew releases that keep it beside macOS's
# LibreSSL. Their own prefixes go on the search path, so that a plain configure finds them
# without hand-set paths; CMAKE_PREFIX_PATH given on the command line still comes first.
if(NOT APPLE)
    return()
endif()
find_program(MORVANE_BREW brew PATHS /opt/homebrew/bin /usr/local/bin)
if(NOT MORVANE_BREW)
    return()
endif()
execute_process(COMMAND "${MORVANE_BREW}" --prefix
                OUTPUT_VARIABLE homebrew_prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
foreach(formula libarchive openssl@3)
    if(homebrew_prefix AND IS_DIRECTORY "${homebrew_prefix}/opt/${formula}")
        list(APPEND CMAKE_PREFIX_PATH "${homebrew_prefix}/opt/${formula}")
    endif()
endforeach()
