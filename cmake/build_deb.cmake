# Builds the Debian package from the sources as they are now, the way Debian
# builds packages: the project's files (those git tracks or would track, or
# the whole tree but its build folders) are staged with debian/changelog made for this
# version, and dpkg-buildpackage builds the binary package there.
#   cmake -DSOURCE=... -DSTAGE=... -DCHANGELOG=... -DOUTPUT=... -P build_deb.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
execute_process(COMMAND git ls-files --cached --others --exclude-standard
  WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE listed RESULT_VARIABLE not_a_checkout ERROR_QUIET)
if(not_a_checkout)
  file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
  list(FILTER files EXCLUDE REGEX "^(build|obj-[^/]*|debian/vesk-reverb|\\.git)/")
else()
  string(REPLACE "\n" ";" files "${listed}")
endif()
foreach(file IN LISTS files)
  # A file deleted but not yet committed is listed and gone.
  if(file STREQUAL "" OR NOT EXISTS "${SOURCE}/${file}" OR IS_DIRECTORY "${SOURCE}/${file}")
    continue()
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  file(COPY "${SOURCE}/${file}" DESTINATION "${STAGE}/${folder}")
endforeach()
file(COPY "${CHANGELOG}" DESTINATION "${STAGE}/debian")

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=parallel=${cores}"
          dpkg-buildpackage --build=binary --no-sign
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "dpkg-buildpackage failed in ${STAGE}:\n${log}")
endif()
