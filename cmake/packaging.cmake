# What a user downloads: vesk-reverb-VERSION-win32.zip (Module.sem) and
# vesk-reverb-VERSION-linux.tar.gz (both Linux shared objects, the tools and
# the LV2 bundle), each with the manual, the licence, the README and
# SHA256SUMS: `cmake --workflow --preset win32-package` and
# `cmake --workflow --preset linux-package`. Each package takes pieces from
# other presets' build trees (the manual from native, the i386 object from
# linux32, the web page and the WAM plug-in from web): its package_inputs
# target brings them up to date, and packaging stops, naming the piece and
# the command, when one is missing or older than its sources.
set(vesk_documents ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The piece FILE that TARGET makes in the build tree TREE of preset PRESET.
set(vesk_package_inputs)
macro(vesk_package_input tree target file preset)
  list(APPEND vesk_package_inputs "${tree}|${target}|${file}|${preset}")
endmacro()

if(WIN32)
  set(vesk_package_suffix win32)
  set(VESK_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/build/native/vesk-reverb-manual.html
      CACHE FILEPATH "The manual page that the native build renders")
  vesk_package_input(${PROJECT_SOURCE_DIR}/build/native manual ${VESK_MANUAL_PAGE} native)
  install(TARGETS vesk_library RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${VESK_MANUAL_PAGE} ${vesk_documents} DESTINATION .)
  set(vesk_debug_files "Module.sem.debug=${PROJECT_BINARY_DIR}/Module.sem.debug")
elseif(VESK_BUILD_TOOLS AND NOT VESK_SANITIZE AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vesk_package_suffix linux)
  set(VESK_LINUX32_LIBRARY ${PROJECT_SOURCE_DIR}/build/linux32/vesk-reverb.so
      CACHE FILEPATH "The i386 shared object that the linux32 build makes")
  vesk_package_input(${PROJECT_SOURCE_DIR}/build/linux32 vesk_library ${VESK_LINUX32_LIBRARY} linux32)
  # The tools find the library and the plot script beside themselves.
  install(TARGETS vesk_library vesk-audition vesk-validate
          RUNTIME DESTINATION linux-x86_64 LIBRARY DESTINATION linux-x86_64)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/audition/ir_plot.py DESTINATION linux-x86_64)
  install(FILES ${VESK_LINUX32_LIBRARY} DESTINATION linux-i386)
  install(FILES ${VESK_MANUAL} ${vesk_documents} DESTINATION .)
  set(vesk_debug_files
    "linux-x86_64/vesk-reverb.so.debug=${PROJECT_BINARY_DIR}/vesk-reverb.so.debug"
    "linux-x86_64/vesk-audition.debug=${PROJECT_BINARY_DIR}/vesk-audition.debug"
    "linux-x86_64/vesk-validate.debug=${PROJECT_BINARY_DIR}/vesk-validate.debug"
    "linux-i386/vesk-reverb.so.debug=${VESK_LINUX32_LIBRARY}.debug")
  if(TARGET vesk_lv2)
    install(DIRECTORY ${VESK_LV2_BUNDLE} DESTINATION . COMPONENT lv2 USE_SOURCE_PERMISSIONS
            PATTERN "*.debug" EXCLUDE)
    list(APPEND vesk_debug_files
      "vesk-reverb.lv2/vesk-reverb-lv2.so.debug=${VESK_LV2_BUNDLE}/vesk-reverb-lv2.so.debug")
  endif()
else()
  return()
endif()
# Both packages carry the web page, which the web build makes.
set(VESK_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/web/vesk-reverb-web.html
    CACHE FILEPATH "The web page that the web build makes")
vesk_package_input(${PROJECT_SOURCE_DIR}/build/web vesk_web_page ${VESK_WEB_PAGE} web)
install(FILES ${VESK_WEB_PAGE} DESTINATION .)
# And the WAM plug-in's folder, named by the release, with its server.
set(VESK_WAM_PLUGIN ${PROJECT_SOURCE_DIR}/build/web/web/vesk-reverb-wam
    CACHE PATH "The WAM plug-in's folder that the web build makes")
vesk_package_input(${PROJECT_SOURCE_DIR}/build/web vesk_wam ${VESK_WAM_PLUGIN}/${PROJECT_VERSION}/index.js web)
install(DIRECTORY ${VESK_WAM_PLUGIN}/${PROJECT_VERSION} DESTINATION vesk-reverb-wam)
install(FILES ${VESK_WAM_PLUGIN}/serve.py DESTINATION vesk-reverb-wam)

# package_inputs brings every piece up to date; packaging checks them.
set(vesk_input_commands)
foreach(input IN LISTS vesk_package_inputs)
  string(REPLACE "|" ";" fields "${input}")
  list(GET fields 0 tree)
  list(GET fields 1 target)
  list(GET fields 2 file)
  list(GET fields 3 preset)
  list(APPEND vesk_input_commands COMMAND ${CMAKE_COMMAND} -DTREE=${tree} -DTARGET=${target} -DFILE=${file}
       -DPRESET=${preset} -DMODE=build -P ${PROJECT_SOURCE_DIR}/cmake/package_input.cmake)
endforeach()
add_custom_target(package_inputs ${vesk_input_commands} COMMENT "Bringing the pieces of other builds up to date"
  VERBATIM)
set(CPACK_VESK_INPUTS "${vesk_package_inputs}")
set(CPACK_VESK_INPUT_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/package_input.cmake)

set(CPACK_PACKAGE_NAME vesk-reverb)
set(CPACK_PACKAGE_VENDOR "${VESK_AUTHORS}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "vesk-reverb-${PROJECT_VERSION}-${vesk_package_suffix}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

# Same commit, same bytes: the checksums are written over the staged files in
# a fixed order, and the archives are rewritten with sorted members, the
# commit's time on every file and no other time stamp.
execute_process(COMMAND git log -1 --format=%ct
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE vesk_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(vesk_commit_time $ENV{SOURCE_DATE_EPOCH})
elseif(NOT vesk_commit_time)
  set(vesk_commit_time 0)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
endif()
set(CPACK_VESK_FILE_TIME ${vesk_commit_time})
set(CPACK_VESK_PYTHON ${Python3_EXECUTABLE})
set(CPACK_VESK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# Beside each package, its -dbg archive: the shipped binaries' .debug files.
set(CPACK_VESK_DEBUG_FILES "${vesk_debug_files}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/stage_package.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/seal_package.cmake)
include(CPack)
