include(GoogleTest)

# sorabel_library(NAME DIR LIBS...): a static library of every .cpp in the folder DIR.
function(sorabel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# sorabel_gtest(NAME SOURCES ... LIBS ... [LABELS ...]): one GoogleTest program, its tests
# registered one by one with CTest. The label "unit" marks tests that also run under the
# sanitizers; "integration" tests need Node peers or other processes.
function(sorabel_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SORABEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SORABEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
