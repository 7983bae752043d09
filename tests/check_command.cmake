# Runs a command as a user would and checks how it ends and what it says:
#   cmake -DCOMMAND=a;b;c -DCODE=N -DSAYS=REGEX -P check_command.cmake
# The output and the error output are read together.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "exit code ${code}, not ${CODE}:\n${out}")
endif()
if(NOT out MATCHES "${SAYS}")
  message(FATAL_ERROR "the output does not say /${SAYS}/:\n${out}")
endif()
