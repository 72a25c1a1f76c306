# morvane_stb: stb's image reader and writer, resizer and font rasteriser, included as
# <stb/stb_image.h> or <stb_image.h> (the layout of Debian's libstb-dev), with one compiled copy
# of their implementations. Included from GuiSources.cmake.

morvane_gui_sources(morvane_stb_sources "${MORVANE_STB_URL}" "${MORVANE_STB_SHA256}"
                    MORVANE_STB_SOURCE_DIR stb_folder)

if(NOT stb_folder)
    # Debian's libstb holds the implementations already.
    pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
    add_library(morvane_stb INTERFACE)
    target_link_libraries(morvane_stb INTERFACE PkgConfig::STB)
    message(STATUS "stb: the system's library")
    return()
endif()

set(stb_include "${CMAKE_BINARY_DIR}/stb-include")
# Every header of the folder, as Debian installs them; those compiled below must be there.
file(GLOB stb_headers RELATIVE "${stb_folder}" "${stb_folder}/*.h")
list(APPEND stb_headers stb_image.h stb_image_write.h stb_image_resize.h stb_rect_pack.h
     stb_truetype.h)
list(REMOVE_DUPLICATES stb_headers)
morvane_copy_headers("${stb_folder}" "${stb_include}/stb" ${stb_headers})
add_library(morvane_stb STATIC "${PROJECT_SOURCE_DIR}/cmake/stb_implementation.c")
target_include_directories(morvane_stb SYSTEM PUBLIC "${stb_include}" "${stb_include}/stb")
if(NOT APPLE)
    target_link_libraries(morvane_stb PRIVATE m)
endif()
morvane_third_party(morvane_stb)
message(STATUS "stb: compiled from ${stb_folder}")
