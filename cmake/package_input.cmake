# A package's piece that another build tree makes (the manual from native,
# the i386 shared object from linux32, the web page from web), brought up to
# date or checked.
#   cmake -DTREE=... -DTARGET=... -DFILE=... -DPRESET=... -DMODE=build|check -P package_input.cmake
# build: builds TARGET in TREE, so that FILE comes from the sources as they
#        are now.
# check: stops unless FILE exists and TREE has nothing left to do for
#        TARGET, naming the command that brings it up to date.
set(remedy "cmake --preset ${PRESET} && cmake --build --preset ${PRESET}")
if(NOT EXISTS "${TREE}/CMakeCache.txt")
  message(FATAL_ERROR "${FILE} is missing: its build tree ${TREE} is not configured (${remedy})")
endif()
if(MODE STREQUAL "build")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${TREE}" --target "${TARGET}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not build ${FILE} (${remedy})")
  endif()
else()
  # Ninja's dry run: anything to do means the file is older than its sources.
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${TREE}" --target "${TARGET}" -- -n
    OUTPUT_VARIABLE plan RESULT_VARIABLE failed)
  if(failed OR NOT EXISTS "${FILE}" OR NOT plan MATCHES "no work to do")
    message(FATAL_ERROR "${FILE} is missing or older than its sources (${remedy})")
  endif()
endif()
