# Adds DIR itself when it has a CMakeLists.txt, else every child folder that
# has one (one level deep, recursively for folders without a list).
function(pw_add_subdirectories dir)
  set(abs "${CMAKE_SOURCE_DIR}/${dir}")
  if(NOT IS_DIRECTORY "${abs}")
    return()
  endif()
  if(EXISTS "${abs}/CMakeLists.txt" AND NOT "${abs}" STREQUAL "${CMAKE_SOURCE_DIR}")
    add_subdirectory("${abs}" "${CMAKE_BINARY_DIR}/${dir}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${abs}" "${abs}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${abs}/${child}")
      pw_add_subdirectories("${dir}/${child}")
    endif()
  endforeach()
endfunction()

# pw_library(NAME SOURCES ... [LIBS ...]): a static library of the tree; its
# headers are included as "platform/<svc>/X.h" from the repository root.
function(pw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# pw_gtest(NAME SOURCES ... [LIBS ...] [GUI] [TIMEOUT seconds] [LABELS ...]):
# one GoogleTest executable registered as one ctest test. GUI tests run on
# Qt's offscreen platform. Every test gets a timeout.
function(pw_gtest name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  # MACHINE_HOST_MENU=0: links the tests make leave the user's menu alone.
  set(env "PW_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "PW_BINARY_DIR=${CMAKE_BINARY_DIR}"
      "MACHINE_HOST_MENU=0")
  if(A_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}"
                                          LABELS "unit;${A_LABELS}")
endfunction()

# pw_script_test(NAME SCRIPT [ARGS ...] [TIMEOUT seconds] [ALONE] [LABELS ...]):
# a test run by bash (end-to-end tests, crash tests, short fuzz runs). These
# run in parallel with the others: scripts/e2e-lib.sh gives each end-to-end
# test its own display and folders and no shared session bus. ALONE runs a test with nothing
# beside it, for one that needs the whole machine. SERIAL, which every
# end-to-end test needed before each had its own display and folders, is
# still accepted and no longer changes anything.
function(pw_script_test name)
  cmake_parse_arguments(A "SERIAL;ALONE" "SCRIPT;TIMEOUT" "ARGS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND bash "${A_SCRIPT}" ${A_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}"
    ENVIRONMENT "PW_SOURCE_DIR=${CMAKE_SOURCE_DIR};PW_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_ALONE)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# pw_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark program (not a test).
function(pw_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# pw_fuzzer(NAME SOURCES ... [LIBS ...]): a libFuzzer target (PW_FUZZ builds only).
function(pw_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
