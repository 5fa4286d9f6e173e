# Build helpers shared by every target of the project.

# Our own code is warning-clean; third-party headers come in as system headers.
function(zelkor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# zelkor_library(name SOURCES folder... [HEADERS folder...] [EXCLUDE file...] [GENERATED file...]
#                [INCLUDE directory...] [PUBLIC dependency...] [PRIVATE dependency...])
# A static library of every .cpp directly in the SOURCES folders (EXCLUDE leaves files out,
# GENERATED adds files made at build time). Every library sees include/ and, privately, src/;
# INCLUDE adds roots that its users see too. The folders of its sources and headers and the
# project libraries it links go into the layer table that the layering test checks.
function(zelkor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;EXCLUDE;GENERATED;INCLUDE;PUBLIC;PRIVATE" ${ARGN})
  set(sources)
  foreach(folder ${ARG_SOURCES})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  add_library(${name} STATIC ${sources} ${ARG_GENERATED})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include ${ARG_INCLUDE} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zelkor_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY ZELKOR_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY ZELKOR_${name}_FOLDERS ${ARG_SOURCES} ${ARG_HEADERS})
  set_property(GLOBAL PROPERTY ZELKOR_${name}_LINKS ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()

# zelkor_unit_tests(area library...)
# One test executable of every .cpp under tests/unit/<area>, linked against the libraries.
function(zelkor_unit_tests area)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/${area}/*.cpp)
  set(target test_${area})
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  zelkor_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

# zelkor_benchmark(name source library...)
# A benchmark executable in <build>/bench; the test command builds it without running it.
function(zelkor_benchmark name source)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
  zelkor_warnings(${name})
endfunction()

# The layering tests. The first writes the layer table (every library declared so far: the
# folders of its sources and headers, the project libraries it links) and checks the source
# tree against it with cmake/CheckLayers.cmake; the second runs the same check over a tree
# with one include planted from the engine up into the scripting host and must see it refused.
function(zelkor_layer_tests)
  get_property(libraries GLOBAL PROPERTY ZELKOR_LIBRARIES)
  set(table "set(ZELKOR_LAYER_LIBRARIES ${libraries})\n")
  string(APPEND table "set(ZELKOR_LAYER_INCLUDE_ROOTS include src . tools/bot)\n")
  foreach(library ${libraries})
    get_property(folders GLOBAL PROPERTY ZELKOR_${library}_FOLDERS)
    get_property(links GLOBAL PROPERTY ZELKOR_${library}_LINKS)
    set(ownLinks)
    foreach(link ${links})
      if(link IN_LIST libraries)
        list(APPEND ownLinks ${link})
      endif()
    endforeach()
    string(APPEND table "set(ZELKOR_LAYER_${library}_FOLDERS ${folders})\n")
    string(APPEND table "set(ZELKOR_LAYER_${library}_LINKS ${ownLinks})\n")
  endforeach()
  set(tableFile ${CMAKE_BINARY_DIR}/LayerTable.cmake)
  file(WRITE ${tableFile} "${table}")
  set(check ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
  add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DTABLE=${tableFile} -P ${check})
  add_test(NAME layering_refuses_upward_include
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/tests/layering -DTABLE=${tableFile} -P ${check})
  set_tests_properties(layering_refuses_upward_include PROPERTIES
    PASS_REGULAR_EXPRESSION "src/Engine/Planted.cpp includes Scripting/Scripting.h: vantor_engine does not link vantor_scripting")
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
