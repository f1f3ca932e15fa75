# Runs the Windows build's tests under Wine: a private prefix in the build
# folder, the DLL folders on WINEPATH, and Windows paths for the programs
# the tests start.

# Every Unix path is reachable under Wine's drive Z:.
set(ZELKORA_HOST_DRIVE "Z:")

function(zelkora_windows_path out path)
  string(REPLACE "/" "\\" native "${path}")
  set(${out} "${ZELKORA_HOST_DRIVE}${native}" PARENT_SCOPE)
endfunction()

set(dll_folders)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}")
    message(FATAL_ERROR "the MinGW runtime ${dll} was not found")
  endif()
  get_filename_component(dll_path "${dll_path}" REALPATH)
  get_filename_component(dll_folder "${dll_path}" DIRECTORY)
  list(APPEND dll_folders "${dll_folder}")
endforeach()
get_filename_component(qt_bin "${Qt5_DIR}/../../../bin" ABSOLUTE)
list(PREPEND dll_folders "${qt_bin}")

set(wine_path)
foreach(folder IN LISTS dll_folders)
  zelkora_windows_path(native "${folder}")
  list(APPEND wine_path "${native}")
endforeach()
list(JOIN wine_path ";" ZELKORA_WINEPATH)
set(ZELKORA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-env.in ${CMAKE_BINARY_DIR}/wine-env @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ZELKORA_TEST_EMULATOR ${CMAKE_BINARY_DIR}/wine-env ${CMAKE_CROSSCOMPILING_EMULATOR})

# Made once before the first test, so parallel tests never race to make it.
add_test(NAME wine_prefix COMMAND ${CMAKE_BINARY_DIR}/wine-env wineboot -i)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)

# The window test needs a Wine session started with a display; the other
# tests' session has none, so it gets a prefix of its own.
set(ZELKORA_WINDOW_PREFIX_ENV "ZELKORA_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-window")
add_test(NAME wine_prefix_window COMMAND ${CMAKE_BINARY_DIR}/wine-env wineboot -i)
set_tests_properties(wine_prefix_window PROPERTIES FIXTURES_SETUP wine_prefix_window
  ENVIRONMENT "${ZELKORA_WINDOW_PREFIX_ENV}")

# Qt's Chinese texts beside the test programs, as in the folder users run.
find_file(ZELKORA_QT_ZH_CN_QM qtbase_zh_CN.qm PATHS /usr/share/qt5/translations NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(ZELKORA_QT_ZH_CN_QM)
  foreach(folder ${CMAKE_BINARY_DIR}/src/translations ${CMAKE_BINARY_DIR}/tests/translations)
    configure_file(${ZELKORA_QT_ZH_CN_QM} ${folder}/qtbase_zh_CN.qm COPYONLY)
  endforeach()
else()
  message(WARNING "qtbase_zh_CN.qm not found (Debian: qttranslations5-l10n); the window test will fail")
endif()
