# Debian packages for the architecture of this build tree
# (`cmake --build DIR --target package`, or `make package` for amd64 and
# armhf): the plug-in in its plug-in folder with the example settings and rule
# files as documentation, and the bench tools in a package of their own.
# Library dependencies come from dpkg-shlibdeps, which reads the target's
# multiarch packages for a cross build.

# The Debian architecture of the libraries the compiler builds against:
# amd64 natively, armhf or arm64 with a cross toolchain.
execute_process(
  COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE GTH_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(GTH_DOC_DIR share/doc/general-temp-humid)

install(TARGETS general_temp_humid LIBRARY DESTINATION ${GTH_PLUGIN_DIR}
        COMPONENT plugin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${GTH_DOC_DIR}/examples COMPONENT plugin)

set(GTH_BENCH_TOOLS sensor-bench sensor-sim)
foreach(tool IN LISTS GTH_BENCH_TOOLS)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT tools)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME general-temp-humid)
set(CPACK_PACKAGE_VENDOR "general_temp_humid")
set(CPACK_PACKAGE_CONTACT "general_temp_humid maintainers <root@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GTH_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Each package's description: its first line is the Debian synopsis.
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME general-temp-humid)
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "\
Temperature and humidity sensor plug-in for the monitoring controller
The device driver the controller's host process loads for sensors of type
general_temp_humid, with example settings and rule files.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME general-temp-humid-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "\
Bench tools for the general_temp_humid plug-in
sensor-bench drives the plug-in through a stand-in host; sensor-sim
emulates a sensor on a serial line.")

include(CPack)
