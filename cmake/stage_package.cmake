# Runs inside CPack on the staged files, before they are archived: stops if
# the piece taken from another build tree is missing or stale, then writes
# SHA256SUMS over every file, sorted by path.
execute_process(COMMAND ${CPACK_VESK_INPUT_CHECK} RESULT_VARIABLE stale)
if(stale)
  message(FATAL_ERROR "not packaged: a piece of it is missing or stale (see above)")
endif()
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files RELATIVE "${stage}" "${stage}/*")
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 "${stage}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${stage}/SHA256SUMS" "${sums}")
