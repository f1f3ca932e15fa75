# Finds Little CMS 2: LCMS2::LCMS2 (static in the Windows cross build).
include(${CMAKE_CURRENT_LIST_DIR}/ImportedLibrary.cmake)
zelkora_find_imported_library(LCMS2 LCMS2::LCMS2 lcms2.h lcms2 liblcms2)
