# Finds libdeflate: Libdeflate::Libdeflate (static in the Windows cross build).
include(${CMAKE_CURRENT_LIST_DIR}/ImportedLibrary.cmake)
zelkora_find_imported_library(Libdeflate Libdeflate::Libdeflate libdeflate.h deflate libdeflate)
