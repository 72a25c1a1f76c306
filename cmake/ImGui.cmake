# Dear ImGui 1.86, the release the window code is written against, as two targets:
#   morvane_imgui           the core and imgui_stdlib: <imgui/imgui.h>, <imgui/imgui_stdlib.h>
#   morvane_imgui_backends  its GLFW and OpenGL3 backends, <imgui/backends/imgui_impl_glfw.h>…,
#                           with GLFW and OpenGL
# The include layout is that of Debian's libimgui-dev whichever way it is built. Included from
# GuiSources.cmake, after Stb.cmake.

pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED)

morvane_gui_sources(morvane_imgui_sources "${MORVANE_IMGUI_URL}" "${MORVANE_IMGUI_SHA256}"
                    MORVANE_IMGUI_SOURCE_DIR imgui_folder)

# Another release differs in its API (keyboard, fonts): refused here rather than at compile time.
function(morvane_require_imgui_186 header where)
    if(NOT EXISTS "${header}")
        message(FATAL_ERROR "${where} has no imgui.h")
    endif()
    morvane_imgui_version("${header}" version)
    if(NOT version STREQUAL "1.86")
        message(FATAL_ERROR "Dear ImGui 1.86 is needed; ${where} holds '${version}'. "
                            "Give a 1.86 source folder with -DMORVANE_IMGUI_SOURCE_DIR=…")
    endif()
endfunction()

if(NOT imgui_folder)
    # Debian's static library holds the core, imgui_stdlib and the backends; it was built
    # against Debian's stb for its font rasteriser.
    find_library(IMGUI_LIBRARY imgui REQUIRED)
    find_path(IMGUI_INCLUDE_DIR imgui/imgui.h REQUIRED)
    morvane_require_imgui_186("${IMGUI_INCLUDE_DIR}/imgui/imgui.h" "${IMGUI_INCLUDE_DIR}/imgui")
    add_library(morvane_imgui INTERFACE)
    target_include_directories(morvane_imgui SYSTEM INTERFACE
                               "${IMGUI_INCLUDE_DIR}" "${IMGUI_INCLUDE_DIR}/imgui")
    target_link_libraries(morvane_imgui INTERFACE "${IMGUI_LIBRARY}" morvane_stb)
    add_library(morvane_imgui_backends INTERFACE)
    target_link_libraries(morvane_imgui_backends INTERFACE
                          morvane_imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
    message(STATUS "Dear ImGui: the system's library ${IMGUI_LIBRARY}")
    return()
endif()

morvane_require_imgui_186("${imgui_folder}/imgui.h" "${imgui_folder}")
set(imgui_include "${CMAKE_BINARY_DIR}/imgui-include")
morvane_copy_headers("${imgui_folder}" "${imgui_include}/imgui"
                     imconfig.h imgui.h imgui_internal.h imstb_rectpack.h imstb_textedit.h
                     imstb_truetype.h misc/cpp/imgui_stdlib.h)
morvane_copy_headers("${imgui_folder}" "${imgui_include}/imgui/backends"
                     backends/imgui_impl_glfw.h backends/imgui_impl_opengl3.h
                     backends/imgui_impl_opengl3_loader.h)

# The core with its own copies of stb's rectangle packer and font rasteriser, as upstream
# builds it.
add_library(morvane_imgui STATIC
            "${imgui_folder}/imgui.cpp" "${imgui_folder}/imgui_demo.cpp"
            "${imgui_folder}/imgui_draw.cpp" "${imgui_folder}/imgui_tables.cpp"
            "${imgui_folder}/imgui_widgets.cpp" "${imgui_folder}/misc/cpp/imgui_stdlib.cpp")
target_include_directories(morvane_imgui SYSTEM PUBLIC "${imgui_include}" "${imgui_include}/imgui")
morvane_third_party(morvane_imgui)

# The OpenGL3 backend loads OpenGL itself (dlopen), hence the dl library.
add_library(morvane_imgui_backends STATIC
            "${imgui_folder}/backends/imgui_impl_glfw.cpp"
            "${imgui_folder}/backends/imgui_impl_opengl3.cpp")
target_link_libraries(morvane_imgui_backends PUBLIC
                      morvane_imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
morvane_third_party(morvane_imgui_backends)
message(STATUS "Dear ImGui 1.86: compiled from ${imgui_folder}")
