# Run by "cmake --install": the administrator's agent's schedule, its program's path taken from
# the prefix of this install. macOS: three launchd daemons (nightly and at start-up; when a
# user's request arrives; every five minutes for the updates put off). Linux: the same as
# systemd services, with their timers and path unit.
if(MORVANE_SCHEDULE_APPLE)
    set(MORVANE_POSTE_INSTALLED
        "${CMAKE_INSTALL_PREFIX}/Applications/Morvane Launcher.app/Contents/MacOS/morvane-poste")
    set(files launchd/com.quelbrin.morvane-poste.plist.in
              launchd/com.quelbrin.morvane-poste.demandes.plist.in
              launchd/com.quelbrin.morvane-poste.differees.plist.in)
    set(destination "${CMAKE_INSTALL_PREFIX}/Library/LaunchDaemons")
else()
    set(MORVANE_POSTE_INSTALLED "${CMAKE_INSTALL_PREFIX}/${MORVANE_SCHEDULE_BINDIR}/morvane-poste")
    set(files systemd/morvane-poste.service.in systemd/morvane-poste.timer
              systemd/morvane-poste-demandes.service.in systemd/morvane-poste-demandes.path
              systemd/morvane-poste-differees.service.in systemd/morvane-poste-differees.timer)
    set(destination "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
# Each install writes its own copies: two installs of one build to two prefixes at once (as the
# tests do) would otherwise install each other's paths.
string(RANDOM LENGTH 16 run)
set(work "${MORVANE_SCHEDULE_WORK}/${run}")
foreach(file ${files})
    get_filename_component(name "${file}" NAME)
    string(REGEX REPLACE "\\.in$" "" name "${name}")
    configure_file("${MORVANE_SCHEDULE_SOURCE}/${file}" "${work}/${name}" @ONLY)
    file(INSTALL "${work}/${name}" DESTINATION "${destination}")
endforeach()
file(REMOVE_RECURSE "${work}")
