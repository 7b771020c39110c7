# Third-party code is installed by tools/setup.sh, never committed.

# flatbuffers built from the source tools/setup.sh unpacks (Debian's source
# package of flatc's version), as velmo::flatbuffers, with its own flags.
macro(velmo_flatbuffers_from_source)
  set(VELMO_FLATBUFFERS_SOURCE ${PROJECT_SOURCE_DIR}/third_party/flatbuffers)
  if(NOT EXISTS ${VELMO_FLATBUFFERS_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "flatbuffers source missing: run tools/setup.sh")
  endif()
  set(FLATBUFFERS_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(FLATBUFFERS_BUILD_FLATC OFF CACHE BOOL "" FORCE)
  set(FLATBUFFERS_BUILD_FLATHASH OFF CACHE BOOL "" FORCE)
  set(FLATBUFFERS_INSTALL OFF CACHE BOOL "" FORCE)
  set(FLATBUFFERS_LIBCXX_WITH_CLANG OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMO_FLATBUFFERS_SOURCE}
                   ${CMAKE_BINARY_DIR}/flatbuffers EXCLUDE_FROM_ALL SYSTEM)
  add_library(velmo::flatbuffers ALIAS flatbuffers)
endmacro()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

  # GoogleTest from Debian's source package.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)

  if(VELMO_SANITIZE)
    # Coverage instrumentation lets the fuzz targets explore the same objects
    # that the tests exercise.
    # Optimised (with debug information kept) so that the fuzz targets run
    # tens of thousands of inputs a second; the tests run the same objects.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(-fsanitize=fuzzer-no-link)
      set(VELMO_FUZZ ON)
    endif()
  endif()
endif()

# flatbuffers from one source in every tree (Debian's source package of
# flatc's version), built with the tree's own options: under the sanitizers
# its JSON parser, which reads the google-services configuration, is checked
# and the fuzz targets see its coverage; optimised in the benchmark tree.
velmo_flatbuffers_from_source()

find_program(VELMO_FLATC flatc)

# nlohmann's JSON library (header only, Debian's nlohmann-json3-dev) for the
# stand-ins. The Windows tree must not see the build machine's /usr/include
# as a whole: it gets a copy of the library's own folder.
if(CMAKE_CROSSCOMPILING)
  find_path(VELMO_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
            PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMO_NLOHMANN_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: run tools/setup.sh")
  endif()
  set(velmo_json_copy ${CMAKE_BINARY_DIR}/nlohmann_json/include)
  file(COPY ${VELMO_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${velmo_json_copy})
  add_library(velmo_nlohmann_json INTERFACE)
  target_include_directories(velmo_nlohmann_json SYSTEM INTERFACE ${velmo_json_copy})
else()
  find_package(nlohmann_json 3.11 QUIET)
  if(NOT TARGET nlohmann_json::nlohmann_json)
    message(FATAL_ERROR "nlohmann_json not found: run tools/setup.sh")
  endif()
  add_library(velmo_nlohmann_json INTERFACE)
  target_link_libraries(velmo_nlohmann_json INTERFACE nlohmann_json::nlohmann_json)
endif()
