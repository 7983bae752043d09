# The shared object must export the two entry points and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/dynamic_symbols.cmake)
vesk_dynamic_symbols(${LIBRARY} --defined-only names)
list(SORT names)
if(NOT names STREQUAL "getModuleProperties;makeModule")
  message(FATAL_ERROR "exported: ${names}")
endif()
