# The Debian package, made by `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelkora developers")
set(ZELKORA_DEB_MAINTAINER "Zelkora developers <zelkora@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELKORA_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "brings a batch of PNG and JPEG pictures to one width")
set(CPACK_PACKAGE_DESCRIPTION
"Zelkora is a small Qt desktop tool. It scales every PNG and JPEG picture in
the folder imgs, subfolders included, to one chosen width with a Lanczos
filter, keeping the aspect ratio, and writes the results into output_imgs.
PNG pictures end as JPEG files on a white background, and file names whose
extension contradicts the content are corrected.

Both folders are in the folder the program starts in; started from the
menu, that is the home folder. Progress is written to a terminal window.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: the shared libraries the program links, and the Qt translations
# that give the question box its Chinese buttons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qttranslations5-l10n)
# The window's texts are Chinese; a desktop without a CJK font shows boxes.
# The menu entry runs in a terminal (Terminal=true), where the records appear.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, xterm | x-terminal-emulator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
