# Every target's own links as CMake holds them, for the layer check: its
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, variables expanded, with the
# generator expressions and the folder's link_libraries() in them. The file
# API tells the rest, but its dependencies of static libraries that link
# in a cycle are the order CMake builds them in, not their links.
# Written at the end of the top folder's configure into
# <build>/layers/links.txt: "target<TAB>property<TAB>value" a line, with
# "alias<TAB>ALIAS<TAB>target" for each alias a link names (INTERFACE
# libraries have lines of their own: the check follows what they relay).
function(layers_write_links)
  set(out "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(v ${t} ${p})
        if(NOT v STREQUAL "v-NOTFOUND")
          string(REPLACE "\n" " " v "${v}")
          string(APPEND out "${t}\t${p}\t${v}\n")
          # An alias is no target of its own: name what it stands for.
          string(REGEX REPLACE "[$]<[A-Za-z0-9_]*:?|[>, ]" ";" names "${v}")
          foreach(n ${names})
            if(TARGET ${n})
              get_target_property(real ${n} ALIASED_TARGET)
              if(real)
                string(APPEND out "${n}\tALIAS\t${real}\n")
              endif()
            endif()
          endforeach()
        endif()
      endforeach()
    endforeach()
  endwhile()
  file(WRITE ${CMAKE_BINARY_DIR}/layers/links.txt "${out}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL layers_write_links)
