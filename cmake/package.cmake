# `cpack -G DEB` in the build folder: a Debian package of what `cmake --install`
# installs, under /usr, whose dependencies dpkg-shlibdeps reads off the
# libraries the programs link.
set(CPACK_PACKAGE_NAME sarkvane)
set(CPACK_PACKAGE_VENDOR "Sarkvane developers")
set(CPACK_PACKAGE_CONTACT "${SARKVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "look at, extract and replace the textures of a game's archive set")
# Lines of a Debian description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
Sarkvane opens a folder of numbered archive parts (bigfile.000,
bigfile.001, ...), finds every texture inside them and lists each one with
its header values beside a preview. Textures are exported one by one or in
bulk (DDS, 32-bit TGA or as stored), and a DDS or TGA file can be written
back in place of a texture, checked first and journaled so that an
interrupted write is rolled back.
The package holds the window program sarkvane and the command-line tool
sarkvane-cli over the same core.]])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sarkvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)

include(CPack)
