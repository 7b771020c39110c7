# The plugin list (host/plugin_list.txt), read once for the whole tree.
#
# velmo_read_plugin_list(<file>) sets, in the caller's scope, three lists of
# equal length in the file's row order:
#   VELMO_PLUGIN_REGISTRARS  registrar names
#   VELMO_PLUGIN_FUNCTIONS   registration functions
#   VELMO_PLUGIN_LIBRARIES   library file names, or "built-in"
# Blank lines and lines starting with '#' are skipped; any other line must
# hold exactly three fields. Editing the file reconfigures the tree.
function(velmo_read_plugin_list file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(registrars)
  set(functions)
  set(libraries)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 3)
      message(FATAL_ERROR "${file}: a row needs registrar, function and "
                          "library, found: ${line}")
    endif()
    list(GET fields 0 registrar)
    list(GET fields 1 function)
    list(GET fields 2 library)
    foreach(name IN ITEMS ${registrar} ${function})
      if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "${file}: '${name}' is not a C identifier")
      endif()
    endforeach()
    if(NOT library STREQUAL "built-in" AND NOT library MATCHES "^[a-z0-9_]+\\.dll$")
      message(FATAL_ERROR "${file}: '${library}' is neither a library file "
                          "name nor built-in")
    endif()
    list(APPEND registrars ${registrar})
    list(APPEND functions ${function})
    list(APPEND libraries ${library})
  endforeach()
  set(VELMO_PLUGIN_REGISTRARS ${registrars} PARENT_SCOPE)
  set(VELMO_PLUGIN_FUNCTIONS ${functions} PARENT_SCOPE)
  set(VELMO_PLUGIN_LIBRARIES ${libraries} PARENT_SCOPE)
endfunction()
