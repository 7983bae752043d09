# The names in a shared object's dynamic symbol table, as the loader sees
# them: WHICH is --defined-only (what it exports) or --undefined-only (what
# it takes from other libraries, with their versions).
function(vesk_dynamic_symbols file which out)
  execute_process(COMMAND nm -D ${which} ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
