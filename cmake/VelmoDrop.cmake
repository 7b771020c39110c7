# The drop: the parts velmo.exe ships beside but this project does not build.
#
#   VELMO_ENGINE_DIR  a folder holding flutter_windows.dll and the DLLs it needs
#   VELMO_PLUGIN_DIR  a folder holding the plugin libraries of the plugin list
#                     and the DLLs they need
#   VELMO_APP_DIR     a folder holding flutter_assets/, icudtl.dat and app.so
#
# Each is optional; an empty one stands for the stand-in of that part: the
# stand-in engine and plugin libraries, which stand_in/ lays out as a drop of
# their own in ${VELMO_STAND_IN_DROP_DIR} (engine/ and plugins/), and the
# stand-in app in stand_in/app. Either way the parts enter the build by one
# road: cmake/velmo_drop.py reads each DLL's own tables, refuses a drop with a
# clear line per problem, and makes the import libraries velmo.exe links from
# the DLLs themselves, for exactly the functions it imports. The bundle then
# holds velmo.exe, every DLL of the engine and plugin folders, and the app
# folder as data/, all copied as given (host/CMakeLists.txt).
#
# A folder given at configure time is checked then, so that a broken drop
# stops the configuration before anything is built; every folder is checked
# again at build time, before velmo.exe is linked. A refused drop removes the
# bundle folder: what is left never looks complete. The bundle ships the DLLs
# that the build-time check names in VELMO_DROP_CHECKED_LIST, as they were
# checked, and nothing else: a DLL put into a folder, or changed, after the
# check is refused by the install rules, and the next build checks it (the
# folders given are dependencies of the configuration, which checks them
# again when a library comes or goes).

set(VELMO_ENGINE_DIR "" CACHE PATH
    "Folder holding flutter_windows.dll and the DLLs it needs (empty: the stand-in engine)")
set(VELMO_PLUGIN_DIR "" CACHE PATH
    "Folder holding the plugin libraries of host/plugin_list.txt and the DLLs they need (empty: the stand-in plugins)")
set(VELMO_APP_DIR "" CACHE PATH
    "Folder holding flutter_assets/, icudtl.dat and app.so (empty: the stand-in app)")

set(VELMO_DROP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/velmo_drop.py)
set(VELMO_STAND_IN_DROP_DIR ${CMAKE_BINARY_DIR}/stand_in_drop)

# velmo_read_engine_functions(header variable)
# Sets `variable` to the names of the functions the header declares with
# FLUTTER_EXPORT (a declaration may span lines), in the header's order.
function(velmo_read_engine_functions header variable)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines)
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#")
      continue()
    endif()
    string(REGEX REPLACE "//.*$" "" line "${line}")
    string(APPEND text " ${line}")
  endforeach()
  string(REGEX MATCHALL "FLUTTER_EXPORT[^;{}()]*\\(" declarations "${text}")
  set(functions)
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" _ "${declaration}")
    list(APPEND functions ${CMAKE_MATCH_1})
  endforeach()
  if(NOT functions)
    message(FATAL_ERROR "${header} declares no FLUTTER_EXPORT function")
  endif()
  set(${variable} ${functions} PARENT_SCOPE)
endfunction()

# velmo_drop(BUNDLE_DIR dir)
# Windows only; after velmo_read_plugin_list. Resolves the three folders into
# VELMO_DROP_ENGINE_DIR, VELMO_DROP_PLUGIN_DIR and VELMO_DROP_APP_DIR (and
# VELMO_DROP_STAND_IN_ENGINE / _PLUGINS, true where the stand-in is used), in
# the caller's scope, and VELMO_DROP_CHECKED_LIST, the file in which the
# build-time check lists the DLLs it checked; checks the folders given; and
# declares
#   velmo_engine_import   the engine functions, from flutter_windows.dll
#   velmo_plugin_imports  each plugin library's registration function
# as interface libraries over the import libraries made at build time.
function(velmo_drop)
  cmake_parse_arguments(D "" "BUNDLE_DIR" "" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(VELMO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  velmo_read_engine_functions(${PROJECT_SOURCE_DIR}/engine_client/flutter_windows.h
                              engine_functions)

  # What velmo.exe imports, per library.
  list(JOIN engine_functions " " engine_line)
  set(requirements "engine flutter_windows.dll ${engine_line}\n")
  set(plugin_libraries)
  foreach(function library IN ZIP_LISTS VELMO_PLUGIN_FUNCTIONS
          VELMO_PLUGIN_LIBRARIES)
    if(NOT library STREQUAL "built-in")
      string(APPEND requirements "plugin ${library} ${function}\n")
      list(APPEND plugin_libraries ${library})
    endif()
  endforeach()
  set(requirements_file ${CMAKE_BINARY_DIR}/drop/requirements.txt)
  file(CONFIGURE OUTPUT ${requirements_file} CONTENT "${requirements}")

  # The folders: given, or the stand-ins'. The configure-time check reads
  # the folders that exist by then; the build-time check reads them all.
  set(configure_args)
  set(build_args)
  set(provided)
  set(stand_in_files)
  foreach(part ENGINE PLUGIN APP)
    string(TOLOWER ${part} what)
    set(stand_in_${what} FALSE)
    if(VELMO_${part}_DIR)
      get_filename_component(dir "${VELMO_${part}_DIR}" ABSOLUTE)
      list(APPEND configure_args --${what}-dir ${dir})
      if(NOT part STREQUAL "APP" AND IS_DIRECTORY ${dir})
        # A library added or removed changes the folder: the build configures
        # again, which checks the folder and lists its libraries anew.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir})
      endif()
    elseif(part STREQUAL "APP")
      set(dir ${PROJECT_SOURCE_DIR}/stand_in/app)
      list(APPEND configure_args --${what}-dir ${dir})
    else()
      set(stand_in_${what} TRUE)
      if(part STREQUAL "ENGINE")
        set(dir ${VELMO_STAND_IN_DROP_DIR}/engine)
        list(APPEND provided flutter_windows.dll)
        list(APPEND stand_in_files ${dir}/flutter_windows.dll)
      else()
        set(dir ${VELMO_STAND_IN_DROP_DIR}/plugins)
        list(APPEND provided ${plugin_libraries})
        list(TRANSFORM plugin_libraries PREPEND ${dir}/ OUTPUT_VARIABLE files)
        list(APPEND stand_in_files ${files})
      endif()
    endif()
    set(${what}_dir ${dir})
    list(APPEND build_args --${what}-dir ${dir})
  endforeach()

  # At configure time: what exists now (the stand-in libraries are built
  # later and only provide their names).
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${VELMO_DROP_SCRIPT}
            --requirements ${requirements_file} ${configure_args}
            --provided ${provided} --remove-on-refusal ${D_BUNDLE_DIR}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE warnings
    ERROR_VARIABLE refusals)
  # Indented lines are printed as they are, one problem a line.
  foreach(text warnings refusals)
    string(STRIP "${${text}}" ${text})
    string(REPLACE "\n" "\n  " ${text} "  ${${text}}")
  endforeach()
  if(NOT warnings STREQUAL "  ")
    message(WARNING "The drop of parts:\n${warnings}")
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The drop of parts is refused:\n${refusals}\n"
      "Give VELMO_ENGINE_DIR, VELMO_PLUGIN_DIR and VELMO_APP_DIR as the "
      "README's \"Building with the real engine and plugins\" says, or leave "
      "them empty for the stand-ins.")
  endif()

  # At build time: every folder, and the import libraries from the DLLs.
  set(import_dir ${CMAKE_BINARY_DIR}/drop/import)
  set(checked_list ${CMAKE_BINARY_DIR}/drop/checked_libraries.txt)
  set(engine_import ${import_dir}/libflutter_windows.a)
  set(plugin_imports)
  foreach(library IN LISTS plugin_libraries)
    string(REGEX REPLACE "\\.dll$" "" stem ${library})
    list(APPEND plugin_imports ${import_dir}/lib${stem}.a)
  endforeach()
  set(inputs ${stand_in_files})
  foreach(what engine plugin)
    if(NOT stand_in_${what})
      file(GLOB files LIST_DIRECTORIES false ${${what}_dir}/*)
      list(FILTER files INCLUDE REGEX "\\.[dD][lL][lL]$")
      list(APPEND inputs ${files})
    endif()
  endforeach()
  foreach(file icudtl.dat app.so)
    if(EXISTS ${app_dir}/${file})
      list(APPEND inputs ${app_dir}/${file})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${engine_import} ${plugin_imports} ${checked_list}
    COMMAND ${Python3_EXECUTABLE} ${VELMO_DROP_SCRIPT}
            --requirements ${requirements_file} ${build_args}
            --dlltool ${VELMO_DLLTOOL} --import-libraries ${import_dir}
            --checked-list ${checked_list}
            --remove-on-refusal ${D_BUNDLE_DIR}
    DEPENDS ${VELMO_DROP_SCRIPT} ${requirements_file} ${inputs}
    COMMENT "Checking the drop of parts and making its import libraries"
    VERBATIM)
  add_custom_target(drop_import_libraries
    DEPENDS ${engine_import} ${plugin_imports} ${checked_list})
  if(stand_in_engine OR stand_in_plugin)
    add_dependencies(drop_import_libraries stand_in_drop)
  endif()

  add_library(velmo_engine_import INTERFACE)
  target_link_libraries(velmo_engine_import INTERFACE ${engine_import})
  add_dependencies(velmo_engine_import drop_import_libraries)
  add_library(velmo_plugin_imports INTERFACE)
  target_link_libraries(velmo_plugin_imports INTERFACE ${plugin_imports})
  add_dependencies(velmo_plugin_imports drop_import_libraries)

  set(VELMO_DROP_ENGINE_DIR ${engine_dir} PARENT_SCOPE)
  set(VELMO_DROP_PLUGIN_DIR ${plugin_dir} PARENT_SCOPE)
  set(VELMO_DROP_APP_DIR ${app_dir} PARENT_SCOPE)
  set(VELMO_DROP_CHECKED_LIST ${checked_list} PARENT_SCOPE)
  set(VELMO_DROP_STAND_IN_ENGINE ${stand_in_engine} PARENT_SCOPE)
  set(VELMO_DROP_STAND_IN_PLUGINS ${stand_in_plugin} PARENT_SCOPE)
endfunction()
