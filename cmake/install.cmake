# What `cmake --install` puts where: the two programs and, for Linux desktops,
# the menu entry, its AppStream metadata, the icon, the manual page and the bash
# completion of sarkvane-cli. The page and the completion are made from the
# program's own --help at build time, so they say what the program does.
include(GNUInstallDirs)

set(SARKVANE_APP_ID org.sarkvane.Sarkvane)
set(SARKVANE_MAINTAINER "Sarkvane developers <developers@sarkvane.example>")
set(SARKVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS sarkvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SARKVANE_BUILD_UI)
  install(TARGETS sarkvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(SARKVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sarkvane)
install(FILES README.md DESTINATION ${SARKVANE_DOC_DIR})

if(UNIX AND NOT APPLE)
  # Where a Debian system looks for a package's licence and history: the
  # machine-readable copyright file and the changelog, compressed.
  install(FILES ${SARKVANE_PACKAGING_DIR}/debian/copyright DESTINATION ${SARKVANE_DOC_DIR})
  set(SARKVANE_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  set(changelog_writer ${SARKVANE_PACKAGING_DIR}/debian/changelog-from-markdown.sh)
  add_custom_command(OUTPUT ${SARKVANE_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${changelog_writer} ${PROJECT_SOURCE_DIR}/CHANGELOG.md sarkvane
      ${SARKVANE_MAINTAINER} ${SARKVANE_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog_writer}
    COMMENT "Writing the Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${SARKVANE_CHANGELOG_GZ})
  install(FILES ${SARKVANE_CHANGELOG_GZ} DESTINATION ${SARKVANE_DOC_DIR})
  if(SARKVANE_BUILD_UI)
    install(FILES ${SARKVANE_PACKAGING_DIR}/${SARKVANE_APP_ID}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${SARKVANE_PACKAGING_DIR}/${SARKVANE_APP_ID}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # The window's own page is short and written by hand: it points to the
    # command line's page for the commands.
    configure_file(${SARKVANE_PACKAGING_DIR}/sarkvane.1.in ${CMAKE_BINARY_DIR}/man/sarkvane.1 @ONLY)
    set(window_page ${CMAKE_BINARY_DIR}/man/sarkvane.1.gz)
    add_custom_command(OUTPUT ${window_page}
      COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/man/sarkvane.1 > ${window_page}
      DEPENDS ${SARKVANE_PACKAGING_DIR}/sarkvane.1.in
      COMMENT "Compressing the manual page of sarkvane")
    add_custom_target(window_manpage ALL DEPENDS ${window_page})
    install(FILES ${window_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set(icon_svg ${SARKVANE_PACKAGING_DIR}/${SARKVANE_APP_ID}.svg)
    install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    # Menus and docks that take no SVG pick one of these sizes.
    find_program(RSVG_CONVERT rsvg-convert)
    if(RSVG_CONVERT)
      set(icon_pngs)
      foreach(size 16 24 32 48 64 128 256)
        set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${SARKVANE_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
          COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
          DEPENDS ${icon_svg}
          COMMENT "Rendering the ${size}x${size} icon")
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
      endforeach()
      add_custom_target(icons ALL DEPENDS ${icon_pngs})
    else()
      message(WARNING "rsvg-convert (librsvg2-bin) not found: the icon installs as SVG only")
    endif()
  endif()

  # Both are made by running the program just built, which a cross build cannot.
  if(NOT CMAKE_CROSSCOMPILING)
    set(generator ${SARKVANE_PACKAGING_DIR}/generate-from-help.sh)

    set(SARKVANE_COMPLETION ${CMAKE_BINARY_DIR}/completion/sarkvane-cli)
    add_custom_command(OUTPUT ${SARKVANE_COMPLETION}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
      COMMAND ${generator} completion $<TARGET_FILE:sarkvane-cli> ${SARKVANE_COMPLETION}
      DEPENDS sarkvane-cli ${generator}
      COMMENT "Writing the bash completion of sarkvane-cli from its --help")
    add_custom_target(completion ALL DEPENDS ${SARKVANE_COMPLETION})
    install(FILES ${SARKVANE_COMPLETION}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

    find_program(HELP2MAN help2man)
    if(HELP2MAN)
      set(man_dir ${CMAKE_BINARY_DIR}/man)
      set(SARKVANE_MANPAGE ${man_dir}/sarkvane-cli.1)
      add_custom_command(OUTPUT ${SARKVANE_MANPAGE} ${SARKVANE_MANPAGE}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND ${generator} man-commands $<TARGET_FILE:sarkvane-cli> ${man_dir}/commands.h2m
        COMMAND ${HELP2MAN} --no-info --include=${man_dir}/commands.h2m
          --include=${SARKVANE_PACKAGING_DIR}/sarkvane-cli.h2m
          --output=${SARKVANE_MANPAGE} $<TARGET_FILE:sarkvane-cli>
        COMMAND gzip -9 -n -c ${SARKVANE_MANPAGE} > ${SARKVANE_MANPAGE}.gz
        DEPENDS sarkvane-cli ${generator} ${SARKVANE_PACKAGING_DIR}/sarkvane-cli.h2m
        COMMENT "Writing the manual page of sarkvane-cli from its --help")
      add_custom_target(manpage ALL DEPENDS ${SARKVANE_MANPAGE}.gz)
      install(FILES ${SARKVANE_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      message(WARNING "help2man not found: sarkvane-cli gets no manual page")
    endif()
  endif()
endif()

if(NOT (UNIX AND NOT APPLE))
  install(FILES CHANGELOG.md LICENSE THIRD-PARTY-NOTICES.md DESTINATION ${SARKVANE_DOC_DIR})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

# The checks are shell scripts that run the program and this machine's tools,
# which a cross build and a Windows machine have not.
if(SARKVANE_BUILD_TESTS AND UNIX AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(tests/packaging)
endif()
