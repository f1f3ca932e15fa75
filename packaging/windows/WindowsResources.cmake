# Included where the program's target is made, on Windows: gives zelkora.exe
# its resources. The icon file is made at build time from the window icon by
# windows_icon; a cross build runs a copy built for the build machine.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(host_tools ${CMAKE_CURRENT_BINARY_DIR}/host-tools)
  ExternalProject_Add(host_windows_icon
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/windows/windows_icon
    BINARY_DIR ${host_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${host_tools}/windows_icon)
  set(icon_tool ${host_tools}/windows_icon)
  set(icon_tool_target host_windows_icon ${icon_tool})
else()
  set(icon_tool $<TARGET_FILE:windows_icon>)
  set(icon_tool_target windows_icon)
endif()

set(ZELKORA_ICO ${CMAKE_CURRENT_BINARY_DIR}/zelkora.ico)
set(ZELKORA_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/zelkora.manifest)
add_custom_command(OUTPUT ${ZELKORA_ICO}
  COMMAND ${icon_tool} ${PROJECT_SOURCE_DIR}/resources/img.png ${ZELKORA_ICO}
  DEPENDS ${icon_tool_target} ${PROJECT_SOURCE_DIR}/resources/img.png
  COMMENT "Making the program's icon file"
  VERBATIM)
add_custom_target(zelkora_ico DEPENDS ${ZELKORA_ICO})

# Explorer's Details tab shows the notice the Debian package's copyright file states.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/linux/copyright ZELKORA_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT ZELKORA_COPYRIGHT)
  message(FATAL_ERROR "packaging/linux/copyright has no Copyright line")
endif()

set(rc ${CMAKE_CURRENT_BINARY_DIR}/zelkora.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/zelkora.rc.in ${rc} @ONLY)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ZELKORA_ICO};${ZELKORA_MANIFEST}")
target_sources(zelkora PRIVATE ${rc})
add_dependencies(zelkora zelkora_ico)
