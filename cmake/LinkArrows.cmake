# The libraries' arrows point one way: ozvik_forbid_links(TARGET NOT lib...)
# fails the configuration when TARGET reaches one of the libraries named
# through anything it links, directly or further down. The check runs once
# every target of the project is defined.

# Every target that target links, directly or through the libraries it links.
function(ozvik_linked_targets target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    foreach(property INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
      if(property STREQUAL LINK_LIBRARIES AND type STREQUAL INTERFACE_LIBRARY)
        continue()
      endif()
      get_target_property(linked ${current} ${property})
      if(linked)
        list(APPEND queue ${linked})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(ozvik_check_links target)
  ozvik_linked_targets(${target} linked)
  foreach(forbidden ${ARGN})
    if(forbidden IN_LIST linked)
      message(FATAL_ERROR "${target} must not link ${forbidden}: the arrows between the libraries point one way")
    endif()
  endforeach()
endfunction()

function(ozvik_forbid_links target)
  cmake_parse_arguments(A "" "" "NOT" ${ARGN})
  # A deferred call expands its arguments when it runs: the values go in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL ozvik_check_links ${target} ${A_NOT})")
endfunction()
