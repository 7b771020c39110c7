# Reproducible Windows binaries: two clean builds of one commit, in any two
# folders, give byte-identical binaries and debug files.
#
# - Paths: the source folder is recorded as /velmo/src and the build folder
#   as /velmo/build, in the debug information and in __FILE__ alike (the
#   build folder's mapping comes last, so it wins where it lies inside the
#   source folder). In gdb: set substitute-path /velmo/src <checkout>.
# - Time: the linker writes no time stamp into the PE header, and objcopy,
#   which separates the debug information after each link
#   (cmake/VelmoDebugInfo.cmake), stamps the commit's time instead of the
#   clock's: VELMO_SOURCE_DATE_EPOCH is the environment's SOURCE_DATE_EPOCH
#   when set, else the commit time of the source folder's HEAD, else
#   1980-01-02.
#   It is written to VELMO_SOURCE_DATE_EPOCH_FILE on every configure, and the
#   binaries that carry the stamp relink when it changes.
#
# Included before the third-party folders, so that their objects, linked into
# ours, carry mapped paths too.
if(NOT WIN32)
  return()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELMO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(
    COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    RESULT_VARIABLE result
    OUTPUT_VARIABLE VELMO_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(NOT result EQUAL 0)
    # Not a checkout: 1980-01-02, the earliest time an MSI's cabinet holds.
    set(VELMO_SOURCE_DATE_EPOCH 315619200)
  endif()
endif()
if(NOT VELMO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${VELMO_SOURCE_DATE_EPOCH}' is not "
                      "a number of seconds")
endif()
set(VELMO_SOURCE_DATE_EPOCH_FILE ${CMAKE_BINARY_DIR}/source_date_epoch.txt)
file(CONFIGURE OUTPUT ${VELMO_SOURCE_DATE_EPOCH_FILE}
     CONTENT "${VELMO_SOURCE_DATE_EPOCH}\n")

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/velmo/src;-ffile-prefix-map=${CMAKE_BINARY_DIR}=/velmo/build>")
add_link_options(-Wl,--no-insert-timestamp)
