# App options, google-services configuration and the library registry, added
# to velmo_app_runtime. Included from app_runtime/CMakeLists.txt.

if(NOT TARGET velmo_app_runtime)
  return()
endif()
# google_services.fbs is compiled in twice from the one file: flatc generates
# the accessors and verifier, and the text itself is embedded for the run-time
# JSON parser. Both land in the build tree under app_runtime/.
set(velmo_config_schema ${CMAKE_CURRENT_SOURCE_DIR}/google_services.fbs)
set(velmo_config_schema_source
    ${CMAKE_CURRENT_BINARY_DIR}/google_services_schema.cc)

velmo_flatc_cpp(velmo_config_generated_header
  SCHEMA ${velmo_config_schema} OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})

add_custom_command(
  OUTPUT ${velmo_config_schema_source}
  COMMAND ${CMAKE_COMMAND}
          -DINPUT=${velmo_config_schema}
          -DOUTPUT=${velmo_config_schema_source}
          -DHEADER=app_runtime/google_services_schema.h
          -DNAMESPACE=firebase
          -DSYMBOL=kGoogleServicesSchemaText
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  DEPENDS ${velmo_config_schema} ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  COMMENT "Embedding google_services.fbs"
  VERBATIM)

target_sources(velmo_app_runtime PRIVATE
  google_services_config.cc
  library_registry.cc
  registry_mutex.cc
  ${velmo_config_generated_header}
  ${velmo_config_schema_source}
)
target_include_directories(velmo_app_runtime PRIVATE ${PROJECT_BINARY_DIR})
target_link_libraries(velmo_app_runtime PRIVATE velmo::flatbuffers)

# The real configuration files live in shared/testdata beside the repository.
get_filename_component(velmo_shared_testdata
                       ${PROJECT_SOURCE_DIR}/../shared/testdata ABSOLUTE)
velmo_program_path(velmo_shared_testdata ${velmo_shared_testdata})

velmo_test(google_services_config_test
  SOURCES google_services_config_test.cc config_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers)
target_compile_definitions(google_services_config_test PRIVATE
  VELMO_SHARED_TESTDATA="${velmo_shared_testdata}")

velmo_test(google_services_config_fuzz_test
  SOURCES google_services_config_fuzz_test.cc config_test_support.cc
  LIBS velmo_app_runtime velmo::flatbuffers
  TIMEOUT 600)
target_compile_definitions(google_services_config_fuzz_test PRIVATE
  VELMO_SHARED_TESTDATA="${velmo_shared_testdata}")

velmo_test(library_registry_test
  SOURCES library_registry_test.cc
  LIBS velmo_app_runtime)
