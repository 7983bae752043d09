# A tool's manual page, written by its generator (a program that prints
# the page from the tool's own table of options into the file it is
# given), at ${PROJECT_BINARY_DIR}/PAGE, built with everything.
function(vesk_manual_page generator page tool)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${page}
    COMMAND $<TARGET_FILE:${generator}> ${PROJECT_BINARY_DIR}/${page}
    DEPENDS ${generator}
    COMMENT "Writing ${tool}'s manual page from its options"
    VERBATIM)
  add_custom_target(${generator}_page ALL DEPENDS ${PROJECT_BINARY_DIR}/${page})
endfunction()
