# Debian packages for the architecture of this build tree
# (`cmake --build DIR --target package`, or `make package` for amd64 and
# armhf): the plug-in in its plug-in folder with the documentation a site
# needs (a README for users, the configuration, host integration and bench
# guides, the example settings and rule files), and the bench tools with
# their manual pages and bash completion in a package of their own. Library
# dependencies come from dpkg-shlibdeps, which reads the target's multiarch
# packages for a cross build. `lintian --pedantic` finds nothing to say about
# either package (tests/package/).

# The Debian architecture of the libraries the compiler builds against:
# amd64 natively, armhf or arm64 with a cross toolchain.
execute_process(
  COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE GTH_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

# Who answers for the packages: their Maintainer field, the changelog's
# trailer and the copyright file's contact. The default names no person; a
# site that builds its own packages sets its own (docs/arm-and-packages.md).
set(GTH_PACKAGE_MAINTAINER
    "general-temp-humid maintainers <maintainers@general-temp-humid.invalid>"
    CACHE STRING "Maintainer of the Debian packages, as NAME <ADDRESS>")
# The Debian revision of this upstream version; the latest changelog entry
# must be for PROJECT_VERSION-GTH_DEB_RELEASE.
set(GTH_DEB_RELEASE 1)
set(GTH_DEB_VERSION ${PROJECT_VERSION}-${GTH_DEB_RELEASE})

set(GTH_PLUGIN_PACKAGE general-temp-humid)
set(GTH_TOOLS_PACKAGE general-temp-humid-tools)
set(GTH_DOC_DIR share/doc/${GTH_PLUGIN_PACKAGE})
set(GTH_TOOLS_DOC_DIR share/doc/${GTH_TOOLS_PACKAGE})
set(gth_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(gth_staged ${PROJECT_BINARY_DIR}/packaging)

# The changelog, with the maintainer filled in; its latest entry gives the
# packages' version and the date of the manual pages.
configure_file(${gth_packaging}/changelog.in ${gth_staged}/changelog @ONLY)
foreach(field Version Timestamp)
  execute_process(
    COMMAND dpkg-parsechangelog -l ${gth_staged}/changelog -S ${field}
    OUTPUT_VARIABLE gth_changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT gth_changelog_Version STREQUAL GTH_DEB_VERSION)
  message(FATAL_ERROR "packaging/changelog.in: the latest entry is for "
    "${gth_changelog_Version}, the packages are ${GTH_DEB_VERSION}; add an "
    "entry for ${GTH_DEB_VERSION}")
endif()
set(GTH_RELEASE_TIMESTAMP ${gth_changelog_Timestamp})
configure_file(${gth_packaging}/copyright.in ${gth_staged}/copyright @ONLY)

# Documentation is compressed as Debian compresses it (gzip -9n: no name,
# no time stamp, so the same input gives the same bytes).
function(gth_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc '${input}' > '${output}'"
    DEPENDS ${input}
    VERBATIM)
endfunction()
gth_gzip(${gth_staged}/changelog ${gth_staged}/changelog.Debian.gz)
# The documentation of a site, not of the project's development: the
# README for users (the source tree's README speaks of building and
# testing) and the guides a site works with.
gth_gzip(${PROJECT_SOURCE_DIR}/docs/installed-readme.md ${gth_staged}/README.md.gz)
set(GTH_USER_DOCS ${gth_staged}/README.md.gz)
foreach(guide configuration host-integration bench-guide)
  gth_gzip(${PROJECT_SOURCE_DIR}/docs/${guide}.md ${gth_staged}/${guide}.md.gz)
  list(APPEND GTH_USER_DOCS ${gth_staged}/${guide}.md.gz)
endforeach()
add_custom_target(gth_package_docs ALL DEPENDS
  ${gth_staged}/changelog.Debian.gz ${GTH_USER_DOCS})

# The plug-in package.
install(TARGETS general_temp_humid LIBRARY DESTINATION ${GTH_PLUGIN_DIR}
        COMPONENT plugin)
install(FILES ${gth_staged}/copyright ${gth_staged}/changelog.Debian.gz
              ${GTH_USER_DOCS}
        DESTINATION ${GTH_DOC_DIR} COMPONENT plugin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${GTH_DOC_DIR}/examples COMPONENT plugin)
install(FILES ${gth_packaging}/lintian/${GTH_PLUGIN_PACKAGE}
        DESTINATION share/lintian/overrides COMPONENT plugin)

# The tools package.
set(GTH_BENCH_TOOLS sensor-bench sensor-sim)
if(TARGET sensor-bench AND TARGET sensor-sim)
  install(TARGETS ${GTH_BENCH_TOOLS} RUNTIME DESTINATION bin COMPONENT tools)
  install(FILES ${gth_staged}/copyright ${gth_staged}/changelog.Debian.gz
          DESTINATION ${GTH_TOOLS_DOC_DIR} COMPONENT tools)
  add_subdirectory(${PROJECT_SOURCE_DIR}/docs/man ${PROJECT_BINARY_DIR}/docs/man)
  # One completion for both programs; sensor-sim's is a link to it.
  install(FILES ${gth_packaging}/bash-completion/sensor-bench
                ${gth_packaging}/bash-completion/sensor-sim
          DESTINATION share/bash-completion/completions COMPONENT tools)
  install(FILES ${gth_packaging}/lintian/${GTH_TOOLS_PACKAGE}
          DESTINATION share/lintian/overrides COMPONENT tools)
endif()

# Stripped as dh_strip strips: CPack's strip (CPACK_STRIP_FILES) removes the
# symbols and debug information; this also drops the .comment and .note
# sections, which only say what built the file. Only when the install strips
# (CPack, `cmake --install --strip`), never on a plain install.
function(gth_strip_sections component file)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                --remove-section=.note ${ARGN}
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
gth_strip_sections(plugin
  ${GTH_PLUGIN_DIR}/$<TARGET_FILE_NAME:general_temp_humid> --strip-unneeded)
if(TARGET sensor-bench AND TARGET sensor-sim)
  foreach(tool IN LISTS GTH_BENCH_TOOLS)
    gth_strip_sections(tools bin/${tool})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${GTH_PLUGIN_PACKAGE})
set(CPACK_PACKAGE_VENDOR "general-temp-humid")
set(CPACK_PACKAGE_CONTACT "${GTH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GTH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${GTH_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GTH_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${GTH_PLUGIN_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Each package's description: its first line is the Debian synopsis.
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME ${GTH_PLUGIN_PACKAGE})
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "\
Temperature and humidity sensor plug-in for the monitoring controller
The device driver the controller's host process loads for sensors of type
general_temp_humid, with example settings and rule files.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${GTH_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
# The tools load the plug-in of exactly their own version; `sensor-bench
# report` reads the charting library from libjs-dygraphs when it runs.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${GTH_PLUGIN_PACKAGE} (= ${GTH_DEB_VERSION}), libjs-dygraphs")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "\
Bench tools for the general_temp_humid plug-in
sensor-bench drives the plug-in through a stand-in host; sensor-sim
emulates a sensor on a serial line.")

include(CPack)
