# The resources every Windows program carries: the icon (made from the SVG of
# packaging/), a version resource with the project's version, and the
# application manifest. Attached to whichever of the programs this build
# makes.
set(SARKVANE_WINDOWS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(SARKVANE_VERSION_QUAD
  ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(icon_dir ${CMAKE_BINARY_DIR}/windows-icon)
set(SARKVANE_ICON ${icon_dir}/sarkvane.ico)
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/org.sarkvane.Sarkvane.svg)
set(icon_commands)
set(icon_pngs)
foreach(size 16 20 24 32 40 48 64 256)
  list(APPEND icon_commands COMMAND ${RSVG_CONVERT} --width ${size} --height ${size}
    --output ${icon_dir}/${size}.png ${icon_svg})
  # Sizes up to 64 as bitmaps, which every part of Windows reads; 256 as PNG.
  if(size EQUAL 256)
    list(APPEND icon_pngs --raw=${icon_dir}/${size}.png)
  else()
    list(APPEND icon_pngs ${icon_dir}/${size}.png)
  endif()
endforeach()
add_custom_command(OUTPUT ${SARKVANE_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${icon_commands}
  COMMAND ${ICOTOOL} --create --output=${SARKVANE_ICON} ${icon_pngs}
  DEPENDS ${icon_svg}
  COMMENT "Making the Windows icon from the SVG"
  VERBATIM)
add_custom_target(windows_icon DEPENDS ${SARKVANE_ICON})

function(sarkvane_windows_resources target description)
  set(SARKVANE_RESOURCE_NAME ${target})
  set(SARKVANE_RESOURCE_DESCRIPTION "${description}")
  set(resource_dir ${CMAKE_BINARY_DIR}/windows-resources/${target})
  set(SARKVANE_MANIFEST ${resource_dir}/${target}.manifest)
  configure_file(${SARKVANE_WINDOWS_PACKAGING_DIR}/sarkvane.manifest.in ${SARKVANE_MANIFEST} @ONLY)
  configure_file(${SARKVANE_WINDOWS_PACKAGING_DIR}/sarkvane.rc.in ${resource_dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${resource_dir}/${target}.rc)
  # windres reads the icon and the manifest, which CMake does not see in the .rc.
  set_source_files_properties(${resource_dir}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${SARKVANE_ICON};${SARKVANE_MANIFEST}")
  add_dependencies(${target} windows_icon)
endfunction()

if(TARGET sarkvane-cli)
  sarkvane_windows_resources(sarkvane-cli "Sarkvane command line")
endif()
if(TARGET sarkvane)
  sarkvane_windows_resources(sarkvane "Sarkvane")
endif()
