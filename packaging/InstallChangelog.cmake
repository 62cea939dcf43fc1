# Run by `cmake --install` and cpack: writes the changelog that a Debian package carries,
# signed by the maintainer of Maintainer.cmake, compressed as Debian wants it. Needs
# OBSCURION_VERSION, OBSCURION_WORK_DIR and OBSCURION_DOC_DIR (relative to the prefix).
include(${CMAKE_CURRENT_LIST_DIR}/Maintainer.cmake)
obscurion_debian_maintainer(maintainer)
# The time of the build, or SOURCE_DATE_EPOCH where a reproducible build sets it.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${OBSCURION_WORK_DIR}/changelog
     "obscurion (${OBSCURION_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${OBSCURION_VERSION}.\n\n"
     " -- ${maintainer}  ${date}\n")
execute_process(COMMAND gzip -9nf ${OBSCURION_WORK_DIR}/changelog RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not compress the changelog")
endif()
file(INSTALL ${OBSCURION_WORK_DIR}/changelog.gz
     DESTINATION ${CMAKE_INSTALL_PREFIX}/${OBSCURION_DOC_DIR}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
