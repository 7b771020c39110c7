# velmo_separate_debug_info(target)
# Windows only. After every link, moves the DWARF debug information and the
# symbol table of `target`'s binary into "<binary>.debug" beside it and strips
# the binary itself, which then names that file (with its checksum) in a
# .gnu_debuglink section. The stripped binary is what the bundle ships and
# what the tests load; the loader maps a few megabytes instead of the tens
# that the debug sections take.
#
# Symbolising an address of a shipped binary: GNU tools follow the debug link
# to a debug file in the binary's own folder, so name the binary in the build
# tree (byte for byte the one in the bundle), e.g.
#   x86_64-w64-mingw32-addr2line -f -C -e build/windows/host/velmo.exe ADDRESS
# or `gdb build/windows/host/velmo.exe` and `info line *ADDRESS`, or put a
# shipped copy beside its debug file. ADDRESS is the image base plus the
# offset in the module that a crash report gives.
function(velmo_separate_debug_info target)
  if(NOT WIN32)
    return()
  endif()
  set(binary $<TARGET_FILE:${target}>)
  # objcopy stamps the PE header with the commit's time, not the clock's
  # (cmake/VelmoReproducible.cmake); a new commit time relinks the binary.
  set(objcopy ${CMAKE_COMMAND} -E env
      SOURCE_DATE_EPOCH=${VELMO_SOURCE_DATE_EPOCH} ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${binary}.debug
            ${binary}
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${VELMO_SOURCE_DATE_EPOCH_FILE})
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES
               ${binary}.debug)
endfunction()
