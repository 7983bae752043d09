# Runs inside CPack after the archives are written: rewrites each so that two
# builds of one commit, in any folder, at any time, give the same bytes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_VESK_PYTHON}" "${CPACK_VESK_SOURCE_DIR}/cmake/normalize_archive.py"
            "${package}" "${CPACK_VESK_FILE_TIME}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not normalise ${package}")
  endif()
endforeach()
