# Cross-compiles the Windows build with clang for x86_64-w64-mingw32, against
# the same mingw-w64 headers, runtime and GCC C++ library (posix threads) as
# cmake/mingw-w64-x86_64.cmake, so that both compilers build the same product.
# Every binary links the runtime statically, so the bundle needs no mingw DLLs.
# Test executables run under Wine through tools/wine-run.
#
# clang's mingw driver does not find the GCC folder of Debian's posix flavour
# (/usr/lib/gcc/x86_64-w64-mingw32/<version>-posix) by itself, so the C++
# headers and libraries come from that folder as the posix GCC driver reports
# it, never from a version number written here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(velmo_target x86_64-w64-mingw32)
set(velmo_mingw_root /usr/${velmo_target})

find_program(VELMO_CLANG clang REQUIRED)
find_program(VELMO_CLANGXX clang++ REQUIRED)
set(CMAKE_C_COMPILER ${VELMO_CLANG})
set(CMAKE_CXX_COMPILER ${VELMO_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${velmo_target})
set(CMAKE_CXX_COMPILER_TARGET ${velmo_target})
# The mingw-w64 binutils for resources and archives, as in the GCC tree.
set(CMAKE_RC_COMPILER ${velmo_target}-windres)
foreach(tool IN ITEMS ar ranlib objdump)
  string(TOUPPER ${tool} name)
  find_program(CMAKE_${name} ${velmo_target}-${tool} REQUIRED)
endforeach()
# Only the mingw-w64 folder: never the build machine's /usr/include.
set(CMAKE_SYSROOT ${velmo_mingw_root})

# The posix GCC's library folder (libstdc++, libgcc) and its C++ header folders.
find_program(VELMO_MINGW_GXX ${velmo_target}-g++-posix REQUIRED)
execute_process(
  COMMAND ${VELMO_MINGW_GXX} -print-libgcc-file-name
  OUTPUT_VARIABLE velmo_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(velmo_gcc_dir ${velmo_libgcc} DIRECTORY)
execute_process(
  COMMAND ${VELMO_MINGW_GXX} -E -x c++ -v -
  INPUT_FILE /dev/null
  OUTPUT_QUIET ERROR_VARIABLE velmo_gxx_search
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n +[^\n]*/include/c\\+\\+[^\n]*" velmo_cxx_dirs
       "${velmo_gxx_search}")
if(NOT EXISTS ${velmo_gcc_dir}/libstdc++.a OR NOT velmo_cxx_dirs)
  message(FATAL_ERROR "${VELMO_MINGW_GXX} names no C++ library in "
                      "'${velmo_gcc_dir}' or no C++ header folder")
endif()
set(velmo_cxx_includes "")
foreach(dir IN LISTS velmo_cxx_dirs)
  string(STRIP "${dir}" dir)
  get_filename_component(dir ${dir} REALPATH)
  string(APPEND velmo_cxx_includes " -isystem ${dir}")
endforeach()

# The C++ library is built by GCC, whose thread_local variables (std::call_once
# among them) are emulated: clang must reach them the same way.
# clang writes no address-range table by default (GCC does); binutils'
# addr2line trusts the tables a binary has, so a binary that mixes both would
# not symbolise clang's code through its debug link.
set(CMAKE_C_FLAGS_INIT "-femulated-tls -gdwarf-aranges")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -gdwarf-aranges${velmo_cxx_includes}")

# -pthread links winpthreads, which the posix C++ library needs, inside the
# driver's group of runtime libraries. LLVM's linker links: the binutils one
# warns about every C++ type name that both clang and the GCC-built library
# define, as its section is padded differently (the names are the same).
# LLVM's linker writes a DLL's export table with ordinal base 0 and an unused
# first slot (address 0), which is not an export.
set(velmo_link
    "-L${velmo_gcc_dir} -static -static-libgcc -static-libstdc++ -pthread -fuse-ld=lld")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${velmo_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${velmo_link}")

set(CMAKE_FIND_ROOT_PATH ${velmo_mingw_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
