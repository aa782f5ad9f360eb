# Helpers shared by the component folders.

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, so a new
# component only needs its own folder.
function(add_present_subdirectories)
    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Programs only tests start (peers, hostile clients, fakes) live with the test executables in
# build/tests, not among the programs of build/bin.
set(TEST_PROGRAM_DIR ${CMAKE_BINARY_DIR}/tests)
function(make_test_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_PROGRAM_DIR})
endfunction()

# add_fuzzer(NAME LIBS ...)
# A libFuzzer target built from NAME.cpp (clang only; scripts/fuzz configures BUILD_FUZZERS).
function(add_fuzzer name)
    cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# add_gtest(NAME SOURCES ... LIBS ... [DEPENDS programs...] [LABELS ...])
# A GoogleTest executable whose tests CTest runs one by one, so slow cases run in parallel.
# BIN_DIR and TEST_BIN_DIR are compiled in so end-to-end tests can start the programs of build/bin
# and the test programs of build/tests.
function(add_gtest name)
    if(NOT BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} platform_testing GTest::gtest GTest::gmock
                          GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
                               TEST_BIN_DIR="${TEST_PROGRAM_DIR}"
                               LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_PROGRAM_DIR})
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    set(props TIMEOUT 300)
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
