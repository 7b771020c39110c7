# Lays out one program of the start-up benchmark in a folder of its own as
# the bundle is laid out: the program, every library of the bundle, a data
# folder. Wine looks for each library a program loads in the program's
# folder first, and how long that takes depends on what the folder holds, so
# every program the benchmark compares starts from a folder like velmo.exe's.
#
#   cmake -DPROGRAM=... -DBUNDLE=... -DDESTINATION=... -P lay_out_yardstick.cmake
foreach(variable PROGRAM BUNDLE DESTINATION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "lay_out_yardstick.cmake needs -D${variable}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}/data")
file(COPY "${PROGRAM}" DESTINATION "${DESTINATION}")
file(GLOB libraries LIST_DIRECTORIES false "${BUNDLE}/*")
list(FILTER libraries INCLUDE REGEX "\\.[dD][lL][lL]$")
file(COPY ${libraries} DESTINATION "${DESTINATION}")
