# Script mode: writes a C++ source that defines a NUL-terminated character
# array holding the bytes of a text file.
#   cmake -DINPUT=file -DOUTPUT=file.cc -DHEADER=dir/x.h -DNAMESPACE=ns
#         -DSYMBOL=kName -P embed_text.cmake
foreach(var INPUT OUTPUT HEADER NAMESPACE SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
# Sixteen bytes per line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# (CMake regular expressions have no {n} repetition.)
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name} at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

const char ${SYMBOL}[] = {
    ${bytes}'\\0'};

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
