# Heartbeats and the app registry, added to velmo_app_runtime. Included from
# app_runtime/CMakeLists.txt after runtime_config.cmake, whose configuration
# reader and library registry they use.

if(NOT TARGET velmo_app_runtime)
  return()
endif()

# flatc generates the heartbeat file's accessors and verifier into the build
# tree; nothing generated is kept in the repository.
set(velmo_heartbeat_schema ${CMAKE_CURRENT_SOURCE_DIR}/heartbeat_log.fbs)
velmo_flatc_cpp(velmo_heartbeat_generated_header
  SCHEMA ${velmo_heartbeat_schema} OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})

target_sources(velmo_app_runtime PRIVATE
  app.cc
  app_registry.cc
  cleanup_notifier.cc
  date_provider.cc
  heartbeat_controller.cc
  heartbeat_log.cc
  heartbeat_storage.cc
  ${velmo_heartbeat_generated_header}
)

# Unit tests of the date provider, the file format, the storage and the
# controller. They write heartbeat files of their own (unique ids) in the
# real heartbeat directory and remove them.
velmo_test(heartbeat_test
  SOURCES date_provider_test.cc heartbeat_log_test.cc
          heartbeat_storage_test.cc heartbeat_controller_test.cc
          heartbeat_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers)
target_include_directories(heartbeat_test PRIVATE ${PROJECT_BINARY_DIR})

# Generated and mutated heartbeat files against the reader.
velmo_test(heartbeat_bad_input_test
  SOURCES heartbeat_bad_input_test.cc heartbeat_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers
  TIMEOUT 900)
target_include_directories(heartbeat_bad_input_test PRIVATE
                           ${PROJECT_BINARY_DIR})

# Saves the crash-test records in a loop until it is killed; started by
# heartbeat_crash_test from the same directory.
add_executable(velmo_heartbeat_save_child
  heartbeat_save_child.cc heartbeat_test_support.cc)
target_link_libraries(velmo_heartbeat_save_child PRIVATE velmo_app_runtime)
velmo_test(heartbeat_crash_test
  SOURCES heartbeat_crash_test.cc heartbeat_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers
  TIMEOUT 900)
add_dependencies(heartbeat_crash_test velmo_heartbeat_save_child)

# Heartbeat files checked by flatc: the Windows test saves known records and
# leaves each file with the JSON it must decode to; the second test runs on
# the build machine itself (no emulator) and decodes them with flatc.
set(velmo_heartbeat_flatc_dir ${CMAKE_CURRENT_BINARY_DIR}/heartbeat_flatc)
velmo_program_path(velmo_heartbeat_flatc_dir_for_test
                   ${velmo_heartbeat_flatc_dir})
velmo_test(heartbeat_flatc_corpus_test
  SOURCES heartbeat_flatc_corpus_test.cc heartbeat_test_support.cc
  LIBS velmo_app_runtime)
target_compile_definitions(heartbeat_flatc_corpus_test PRIVATE
  VELMO_HEARTBEAT_FLATC_DIR="${velmo_heartbeat_flatc_dir_for_test}")
set_tests_properties(heartbeat_flatc_corpus_test PROPERTIES
  FIXTURES_SETUP heartbeat_flatc_files)
add_test(NAME heartbeat_flatc_decode
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/heartbeat_flatc_check.sh
          ${VELMO_FLATC} ${velmo_heartbeat_schema} ${velmo_heartbeat_flatc_dir})
set_tests_properties(heartbeat_flatc_decode PROPERTIES
  FIXTURES_REQUIRED heartbeat_flatc_files
  TIMEOUT 300)

# The app registry is process-wide and keeps every app, so its tests run in
# an executable of their own.
velmo_test(app_registry_test
  SOURCES app_registry_test.cc config_test_support.cc
          heartbeat_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers)
target_include_directories(app_registry_test PRIVATE ${PROJECT_BINARY_DIR})
target_compile_definitions(app_registry_test PRIVATE
  VELMO_SHARED_TESTDATA="${velmo_shared_testdata}")
