# The Debian package of the Linux edition: `cmake --build --preset native
# --target deb` leaves vesk-reverb_VERSION_ARCH.deb in deb/ of the build
# tree, built by dpkg-buildpackage from debian/. Its changelog carries this
# version and the commit's date, which is also every file's time stamp.
find_program(VESK_DPKG_BUILDPACKAGE dpkg-buildpackage)
if(NOT VESK_DPKG_BUILDPACKAGE)
  return()
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE vesk_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -R -d @${vesk_commit_time}
  OUTPUT_VARIABLE VESK_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(vesk_deb_dir ${PROJECT_BINARY_DIR}/deb)
configure_file(${PROJECT_SOURCE_DIR}/debian/changelog.in ${vesk_deb_dir}/changelog @ONLY)
set(VESK_DEB ${vesk_deb_dir}/vesk-reverb_${PROJECT_VERSION}_${vesk_deb_arch}.deb CACHE INTERNAL "")
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DSTAGE=${vesk_deb_dir}/vesk-reverb-${PROJECT_VERSION}
          -DCHANGELOG=${vesk_deb_dir}/changelog -DOUTPUT=${VESK_DEB}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_deb.cmake
  BYPRODUCTS ${VESK_DEB}
  COMMENT "Building ${VESK_DEB} with dpkg-buildpackage"
  VERBATIM)
