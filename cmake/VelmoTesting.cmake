# Test executables, fuzz targets and benchmarks carry the property VELMO_TEST,
# which lets them use testing/ and stand_in/ (cmake/VelmoLayers.cmake).
#
# velmo_test(name SOURCES ... [LIBS ...] [TIMEOUT seconds])
# Declares a GoogleTest executable and registers it once with CTest. Every
# test executable links velmo_testing (testing/): the shared test support and
# the main function. In the
# Windows tree CTest starts it under Wine (the toolchain's emulator,
# tools/wine-run), one Wine start per executable. The time limit (300 s unless
# given) is CTest's and tools/wine-run's alike, so that a hang fails the run.
# An executable that runs no test fails, as does one in which a test skipped
# when the environment has VELMO_NO_SKIPS (tools/test.sh sets it).
function(velmo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_property(TARGET ${name} PROPERTY VELMO_TEST ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmo_testing)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    FAIL_REGULAR_EXPRESSION "Running 0 tests")
  # Appended, so that a test's own environment entries keep this one.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               VELMO_TIMEOUT=${T_TIMEOUT})
endfunction()

# velmo_fuzz_target(target SOURCES ... LIBS ... CORPUS dir [SEEDS dir...]
#                   [MAX_LEN bytes])
# Native clang build only: builds fuzz_<target> with libFuzzer, registers a
# test that replays the seed corpus once, and writes the corpus folder's path
# beside the executable (fuzz_<target>.corpus), followed by the campaign's
# libFuzzer options (an input size limit when MAX_LEN is given) and the SEEDS
# folders, for tools/fuzz.sh. SEEDS are further seed inputs that are kept
# outside the repository: replayed with the corpus and read by campaigns,
# never merged into the corpus. In the sanitized native tree a missing
# libFuzzer, corpus or seed folder is a configuration error; other trees
# build no fuzz targets.
function(velmo_fuzz_target target)
  cmake_parse_arguments(F "" "CORPUS;MAX_LEN" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT VELMO_FUZZ)
    if(VELMO_SANITIZE AND NOT WIN32)
      message(FATAL_ERROR "fuzz_${target}: the sanitized native tree builds "
                          "every fuzz target, which needs clang's libFuzzer "
                          "(configure with the native preset)")
    endif()
    return()
  endif()
  foreach(folder ${F_CORPUS} ${F_SEEDS})
    if(NOT IS_DIRECTORY "${folder}")
      message(FATAL_ERROR "fuzz_${target}: seed folder '${folder}' "
                          "does not exist")
    endif()
  endforeach()
  if(NOT F_CORPUS)
    message(FATAL_ERROR "fuzz_${target}: no CORPUS folder")
  endif()
  add_executable(fuzz_${target} ${F_SOURCES})
  set_property(TARGET fuzz_${target} PROPERTY VELMO_TEST ON)
  target_link_libraries(fuzz_${target} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  set(options "")
  if(F_MAX_LEN)
    set(options "-max_len=${F_MAX_LEN}")
  endif()
  string(JOIN " " seeds ${F_SEEDS})
  file(GENERATE OUTPUT $<TARGET_FILE:fuzz_${target}>.corpus
       CONTENT "${F_CORPUS}\n${options}\n${seeds}\n")
  add_test(NAME fuzz_${target}_corpus
           COMMAND fuzz_${target} -runs=0 ${F_CORPUS} ${F_SEEDS})
  set_tests_properties(fuzz_${target}_corpus PROPERTIES TIMEOUT 120)
endfunction()

# velmo_benchmark(name SOURCES ... LIBS ...): Google Benchmark, native only.
function(velmo_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_property(TARGET ${name} PROPERTY VELMO_TEST ON)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# velmo_beside_stand_in_engine(target)
# Windows only. Lays out what the stand-in engine needs next to an executable
# that loads it: a copy of flutter_windows.dll and the placeholder bundle
# (data/app.so, data/icudtl.dat, data/flutter_assets/), refreshed after every
# link.
function(velmo_beside_stand_in_engine target)
  set(dir $<TARGET_FILE_DIR:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            $<TARGET_FILE:flutter_windows> ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/data/flutter_assets
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/data/app.so ${dir}/data/icudtl.dat
    VERBATIM)
endfunction()
