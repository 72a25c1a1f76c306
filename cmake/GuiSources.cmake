# Where Dear ImGui and stb come from. Debian packages both (the default on Linux); macOS has no
# usable package of either (Homebrew's imgui is a later release without its backends, and there is
# no stb formula), so there they are compiled from their sources, pinned here.
#
#   MORVANE_IMGUI_SOURCE_DIR / MORVANE_STB_SOURCE_DIR   a folder of sources, used as it is
#   MORVANE_FETCH_GUI_SOURCES                           otherwise, download the pinned release
#                                                       at configure time (on by default on macOS)
#   neither                                             the system's libraries (libimgui-dev,
#                                                       libstb-dev)

set(MORVANE_IMGUI_SOURCE_DIR "" CACHE PATH
    "Dear ImGui 1.86 sources (backends/, misc/cpp/ too) to compile instead of the system's library")
set(MORVANE_STB_SOURCE_DIR "" CACHE PATH
    "stb sources (stb_image.h…) to compile instead of the system's library")
if(APPLE)
    set(fetch_by_default ON)
else()
    set(fetch_by_default OFF)
endif()
option(MORVANE_FETCH_GUI_SOURCES
       "Download the pinned Dear ImGui and stb sources when no source folder is given"
       ${fetch_by_default})

# Archives are unpacked with fresh times, so that a new pin rebuilds what it changes.
if(POLICY CMP0135)
    cmake_policy(SET CMP0135 NEW)
endif()

# The upstream Dear ImGui 1.86 release, the version the window code is written against, and the
# stb commit Debian's libstb-dev 0.0~git20220908.8b5f1f3 is made from. GitHub's archive of a tag
# or a commit is stable; the hashes are those of these exact archives.
set(MORVANE_IMGUI_URL "https://github.com/ocornut/imgui/archive/refs/tags/v1.86.tar.gz")
set(MORVANE_IMGUI_SHA256 "6ba6ae8425a19bc52c5e067702c48b70e4403cd339cba02073a462730a63e825")
set(MORVANE_STB_URL
    "https://github.com/nothings/stb/archive/8b5f1f37b5b75829fc72d38e7b5d4bcbf8a26d55.tar.gz")
set(MORVANE_STB_SHA256 "c47cf5abe21e1d620afccd159c23fe71dfa86eb270015a7646a4f79e9bfd5503")

# morvane_gui_sources(<name> <url> <sha256> <folder variable> <out variable>): the folder the
# user gave, else the pinned archive fetched into the build folder, else "" (the system's).
function(morvane_gui_sources name url sha256 folder_variable out_variable)
    set(folder "${${folder_variable}}")
    if(folder)
        get_filename_component(folder "${folder}" ABSOLUTE)
        if(NOT IS_DIRECTORY "${folder}")
            message(FATAL_ERROR "${folder_variable}: ${folder} is not a folder")
        endif()
    elseif(MORVANE_FETCH_GUI_SOURCES)
        include(FetchContent)
        FetchContent_Declare(${name} URL "${url}" URL_HASH SHA256=${sha256})
        FetchContent_MakeAvailable(${name})
        FetchContent_GetProperties(${name} SOURCE_DIR folder)
    endif()
    set(${out_variable} "${folder}" PARENT_SCOPE)
endfunction()

# morvane_copy_headers(<from> <to> <file>...): copies of the headers under the layout the code
# includes them by (the one Debian installs); a changed header is copied again at configure time.
function(morvane_copy_headers from to)
    foreach(file ${ARGN})
        if(NOT EXISTS "${from}/${file}")
            message(FATAL_ERROR "${from} has no ${file}")
        endif()
        get_filename_component(name "${file}" NAME)
        configure_file("${from}/${file}" "${to}/${name}" COPYONLY)
    endforeach()
endfunction()

# The version an imgui.h announces.
function(morvane_imgui_version header out_variable)
    file(STRINGS "${header}" line REGEX "^#define IMGUI_VERSION +\"")
    string(REGEX MATCH "\"([^\"]*)\"" quoted "${line}")
    set(${out_variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Third-party code keeps its own warnings to itself.
function(morvane_third_party target)
    target_compile_options(${target} PRIVATE -w)
endfunction()

include(Stb)
include(ImGui)
