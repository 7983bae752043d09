# vesk-validate on copies of a library cut short at several lengths: each is
# a failed load with its reason and exit code 1, never a crash.
#   cmake -DVALIDATE=emulator;vesk-validate -DLIBRARY=path -DFOLDER=dir -P validate_cut_library.cmake
file(SIZE "${LIBRARY}" size)
math(EXPR quarter "${size} / 4")
math(EXPR half "${size} / 2")
math(EXPR most "${size} - 1000")
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(length 1000 ${quarter} ${half} ${most})
  set(cut "${FOLDER}/cut-${length}.so")
  execute_process(COMMAND head -c ${length} "${LIBRARY}" OUTPUT_FILE "${cut}" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "could not cut ${LIBRARY} at ${length} bytes")
  endif()
  execute_process(COMMAND ${VALIDATE} "${cut}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code STREQUAL "1" OR NOT out MATCHES "^FAIL  loading: cannot load [^\n]*cut-${length}[.]so: it is cut short or damaged: its [a-z ]+ end at byte [0-9]+, the file at ${length}\n0 passed, 1 failed\n$")
    message(FATAL_ERROR "cut at ${length} of ${size} bytes: exit code ${code}:\n${out}")
  endif()
endforeach()

# A Windows library whose preferred base moved: wine's loader crashes on it
# (where Windows relocates it), and the validator says so and fails the load.
file(READ "${LIBRARY}" start LIMIT 2 HEX)
if(start STREQUAL "4d5a")
  file(READ "${LIBRARY}" offset OFFSET 60 LIMIT 4 HEX)
  string(SUBSTRING "${offset}" 0 2 low)
  string(SUBSTRING "${offset}" 2 2 high)
  math(EXPR top "0x${high}${low} + 24 + 28 + 3") # the base's highest byte
  math(EXPR after "${top} + 2")
  set(moved "${FOLDER}/moved.sem")
  execute_process(COMMAND sh -c "head -c ${top} \"$1\" && printf '\\157' && tail -c +${after} \"$1\"" sh "${LIBRARY}"
                  OUTPUT_FILE "${moved}" RESULT_VARIABLE made)
  execute_process(COMMAND ${VALIDATE} "${moved}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT made EQUAL 0 OR NOT ((code STREQUAL "1" AND out MATCHES "^FAIL  loading: cannot load [^\n]*moved[.]sem: [^\n]+\n0 passed, 1 failed\n$")
                               OR (code STREQUAL "0" AND out MATCHES "0 failed")))
    message(FATAL_ERROR "a moved base: exit code ${code}:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE "${FOLDER}")
