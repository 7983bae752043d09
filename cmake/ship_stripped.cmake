# What users install carries no debug sections: a release build moves each
# shipped binary's debug information and symbols into FILE.debug beside it
# (which the -dbg archives carry), strips the binary and leaves a link to
# the .debug file in it, so that a debugger finds one from the other.
# Sanitizer and debugging builds keep theirs, for their reports.
function(vesk_ship_stripped target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR VESK_SANITIZE OR VESK_SANITIZE_THREAD)
    return()
  endif()
  # objcopy stamps a PE file with the time unless SOURCE_DATE_EPOCH says
  # otherwise; the linker wrote none, and none is kept.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  if(WIN32)
    set(strip --strip-all)
  else()
    set(strip --strip-unneeded)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} ${strip} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} into its .debug file"
    VERBATIM)
endfunction()
