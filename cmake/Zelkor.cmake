# Build helpers shared by every target of the project.

# Our own code is warning-clean; third-party headers come in as system headers.
function(zelkor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# zelkor_library(name folder [PUBLIC deps...] [PRIVATE deps...])
# A static library of every .cpp under folder.
function(zelkor_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zelkor_warnings(${name})
endfunction()

# One test executable per folder under tests/unit, linked against the libraries
# named in that folder's LIBRARIES file (one name per line; vantor_engine when absent).
function(zelkor_unit_tests)
  file(GLOB areas LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/unit/*)
  foreach(area ${areas})
    if(NOT IS_DIRECTORY ${area})
      continue()
    endif()
    get_filename_component(areaName ${area} NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${area}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(libraries vantor_engine)
    if(EXISTS ${area}/LIBRARIES)
      file(STRINGS ${area}/LIBRARIES libraries)
    endif()
    set(target test_${areaName})
    add_executable(${target} ${sources})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${libraries} GTest::gtest GTest::gtest_main)
    zelkor_warnings(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# zelkor_fuzz_target(name source libraries...): a libFuzzer harness into <build>/fuzz, built by
# the target "fuzzers" of a ZELKOR_FUZZ build.
function(zelkor_fuzz_target name source)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  zelkor_warnings(${name})
  add_dependencies(fuzzers ${name})
endfunction()
