# Runs inside CPack after the archives are written: makes each package's
# -dbg archive (vesk-reverb-VERSION-SUFFIX-dbg.zip or .tar.gz) of the shipped
# binaries' .debug files, then rewrites every archive so that two builds of
# one commit, in any folder, at any time, give the same bytes.
set(sealed "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  # The package is still in CPack's own folder; the archive goes where the
  # package will be put.
  get_filename_component(name "${package}" NAME)
  string(REGEX REPLACE "(\\.zip|\\.tar\\.gz)$" "-dbg\\1" debug_archive "${CPACK_PACKAGE_DIRECTORY}/${name}")
  set(stage "${CPACK_TEMPORARY_DIRECTORY}-dbg")
  file(REMOVE_RECURSE "${stage}")
  get_filename_component(top "${debug_archive}" NAME)
  string(REGEX REPLACE "(\\.zip|\\.tar\\.gz)$" "" top "${top}")
  set(members "")
  foreach(pair IN LISTS CPACK_VESK_DEBUG_FILES)
    string(REGEX MATCH "^[^=]+" member "${pair}")
    set(member "${top}/${member}")
    string(REGEX REPLACE "^[^=]+=" "" source "${pair}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${source} is missing: the release build makes it")
    endif()
    get_filename_component(folder "${stage}/${member}" DIRECTORY)
    file(COPY "${source}" DESTINATION "${folder}")
    list(APPEND members "${member}")
  endforeach()
  if(debug_archive MATCHES "[.]zip$")
    set(mode cf)
    set(format --format=zip)
  else()
    set(mode cfz)
    set(format --format=gnutar)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} "${debug_archive}" ${format} -- ${members}
    WORKING_DIRECTORY "${stage}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${debug_archive}")
  endif()
  list(APPEND sealed "${package}" "${debug_archive}")
endforeach()
foreach(package IN LISTS sealed)
  execute_process(
    COMMAND "${CPACK_VESK_PYTHON}" "${CPACK_VESK_SOURCE_DIR}/cmake/normalize_archive.py"
            "${package}" "${CPACK_VESK_FILE_TIME}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not normalise ${package}")
  endif()
endforeach()
