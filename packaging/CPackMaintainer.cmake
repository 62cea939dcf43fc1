# Read by cpack when it makes a package (CPACK_PROJECT_CONFIG_FILE).
include(${CMAKE_CURRENT_LIST_DIR}/Maintainer.cmake)
if(CPACK_GENERATOR STREQUAL "DEB")
    obscurion_debian_maintainer(CPACK_DEBIAN_PACKAGE_MAINTAINER)
endif()
