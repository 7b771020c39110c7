# Build-time code generation and paths shared by every folder.

# velmo_flatc_cpp(<out-var> SCHEMA <file.fbs> OUTPUT_DIR <dir>)
# Generates <dir>/<schema name>_generated.h (accessors and verifier) with
# Debian's flatc at build time and sets <out-var> to that header's path. Add
# the header to a target's sources so that it is generated before they compile.
function(velmo_flatc_cpp out_var)
  cmake_parse_arguments(G "" "SCHEMA;OUTPUT_DIR" "" ${ARGN})
  if(NOT VELMO_FLATC)
    message(FATAL_ERROR "flatc not found: run tools/setup.sh")
  endif()
  if(NOT G_SCHEMA OR NOT G_OUTPUT_DIR)
    message(FATAL_ERROR "velmo_flatc_cpp: SCHEMA and OUTPUT_DIR are required")
  endif()
  get_filename_component(name ${G_SCHEMA} NAME_WE)
  set(header ${G_OUTPUT_DIR}/${name}_generated.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${VELMO_FLATC} --cpp -o ${G_OUTPUT_DIR} ${G_SCHEMA}
    DEPENDS ${G_SCHEMA}
    COMMENT "Generating ${name}_generated.h"
    VERBATIM)
  set(${out_var} ${header} PARENT_SCOPE)
endfunction()

# velmo_program_path(<out-var> <path>)
# The form in which a program of this tree sees an absolute path of the build
# machine: unchanged natively; under Wine, which maps the Unix root to drive
# Z:, with "Z:" in front.
function(velmo_program_path out_var path)
  if(CMAKE_CROSSCOMPILING AND path MATCHES "^/")
    set(path "Z:${path}")
  endif()
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()

# velmo_other_tree(<out-var> <cache-var> <what>)
# The build folder of the other tree (the native tree seen from the Windows
# tree, or the other way round), which the presets set in <cache-var>. Fails
# the configure with a clear message when it is not set.
function(velmo_other_tree out_var cache_var what)
  if(NOT ${cache_var})
    message(FATAL_ERROR
      "${cache_var} is not set. It names the build folder of ${what}; "
      "configure with a preset of CMakePresets.json, or pass "
      "-D${cache_var}=<folder>.")
  endif()
  set(${out_var} ${${cache_var}} PARENT_SCOPE)
endfunction()
