# Shared compile settings and the helpers that module, test, fuzz and bench folders use.

add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

add_library(quarn_sanitizers INTERFACE)
if(QUARN_SANITIZE)
    target_compile_options(quarn_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quarn_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
# The ThreadSanitizer build compiles only the threaded code and its tests: the folders below
# src/ and tests/ named here, and the files whose names begin with an entry ending in "*"
# (a threaded type outside those folders, with its test). QUARN_TSAN_SOURCE_DIRS adds code
# that the threaded code drives but whose own tests need not run again: the headless host
# and the terminal's time-outs and observers run the whole engine. Plain variables, not cache
# entries, so that an existing build folder picks up new entries.
option(QUARN_TSAN "Build the threaded code and its tests with ThreadSanitizer" OFF)
set(QUARN_TSAN_DIRS base orvik/io orvik/headless orvik/terminal/SynchronizedOutput*
    orvik/terminal/TerminalModesTest* orvik/terminal/TerminalOscTest*
    orvik/protocols/TerminalOscEventDispatcher* orvik/cells/TinyAtom*
    core/completion core/editor/CurrentWord* core/editor/SubmitEncoder*
    core/shell/ShellLaunchConfig*)
set(QUARN_TSAN_SOURCE_DIRS orvik)
if(QUARN_TSAN)
    target_compile_options(quarn_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(quarn_sanitizers INTERFACE -fsanitize=thread)
endif()

# In the ThreadSanitizer build, keeps in the list `var` only the files that lie in one of
# QUARN_TSAN_DIRS (or of the extra entries given after `root`) below `root`.
function(quarn_tsan_filter var root)
    if(NOT QUARN_TSAN)
        return()
    endif()
    set(kept)
    foreach(file IN LISTS ${var})
        file(RELATIVE_PATH rel ${root} ${file})
        foreach(dir IN LISTS QUARN_TSAN_DIRS ARGN)
            if(dir MATCHES "^(.*)\\*$")
                string(FIND "${rel}" "${CMAKE_MATCH_1}" at)
            else()
                string(FIND "${rel}" "${dir}/" at)
            endif()
            if(at EQUAL 0)
                list(APPEND kept ${file})
                break()
            endif()
        endforeach()
    endforeach()
    set(${var} ${kept} PARENT_SCOPE)
endfunction()

if(QUARN_FUZZ)
    # Everything is instrumented for coverage; only fuzz executables link libFuzzer's main.
    target_compile_options(quarn_sanitizers INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    target_link_options(quarn_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# quarn_module(<target> [DIRS dir...] [DEPS target...] [PUBLIC_DEPS target...])
# Builds a static library from every .cpp in the listed folders (relative to the current
# source folder; "." when none are given). Headers are included as "<module>/<dir>/File.h"
# relative to src/.
function(quarn_module target)
    cmake_parse_arguments(M "" "" "DIRS;DEPS;PUBLIC_DEPS" ${ARGN})
    if(NOT M_DIRS)
        set(M_DIRS .)
    endif()
    set(sources)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    # A module with no threaded code keeps its sources in the ThreadSanitizer build: its
    # folder's CMake code may refer to the target, which that build simply never builds.
    set(all_sources ${sources})
    quarn_tsan_filter(sources ${PROJECT_SOURCE_DIR}/src ${QUARN_TSAN_SOURCE_DIRS})
    if(NOT sources)
        set(sources ${all_sources})
    endif()
    if(NOT sources)
        return() # a module without code yet does not exist yet
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE quarn_warnings ${M_DEPS}
                                    PUBLIC quarn_sanitizers ${M_PUBLIC_DEPS})
endfunction()

# quarn_test_suite(<name> DEPS target...): one test executable from every .cpp under the
# current folder, its cases registered with CTest when the tests run.
function(quarn_test_suite name)
    cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    quarn_tsan_filter(sources ${PROJECT_SOURCE_DIR}/tests)
    foreach(dep IN LISTS T_DEPS)
        if(NOT TARGET ${dep})
            return()
        endif()
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE quarn_warnings ${T_DEPS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QUARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
