# Each folder's library exposes only its own headers, so that an include
# against the dependency arrows fails to compile: instead of the project's
# root, a target's include root is a folder of its own in the build tree
# that holds one link, named like the source folder, to that folder (or, with
# FILES, links to those headers of it only). "host/..." is then found only
# by targets that link the library that exposes host/.
#   vesk_include_root(TARGET SCOPE FOLDER [FILES header ...])
function(vesk_include_root target scope folder)
  cmake_parse_arguments(PARSE_ARGV 3 root "" "" FILES)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  if(root_FILES)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS root_FILES)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
