# Warnings are errors in every tree, for every C and C++ target of ours.
#
# velmo_warnings carries the options; velmo_enforce_layers()
# (cmake/VelmoLayers.cmake) links it into every target declared in a folder
# of ours, so no target can miss it and no third-party target gets it.
# Headers of other projects are included as system headers, whose warnings
# the compilers do not report.
add_library(velmo_warnings INTERFACE)
target_compile_options(velmo_warnings INTERFACE
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")
