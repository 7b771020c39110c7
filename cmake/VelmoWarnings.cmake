# Warnings are errors in every tree, for every C and C++ target of ours.
#
# Included by the top-level CMakeLists.txt after cmake/VelmoDependencies.cmake
# has added the third-party folders (GoogleTest and flatbuffers in the Windows
# trees): these options become the top directory's, which every folder added
# from here on, and so every target of ours, inherits, while the third-party
# targets keep their own flags. Headers of other projects are included as
# system headers, whose warnings the compilers do not report.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")
