# Shared compile settings and the helpers that module, test, fuzz and bench folders use.

add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

add_library(quarn_sanitizers INTERFACE)
if(QUARN_SANITIZE)
    target_compile_options(quarn_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quarn_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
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
