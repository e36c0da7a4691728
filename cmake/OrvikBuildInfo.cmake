# Build information for XTVERSION: the git tag, branch, revision and whether the tree had
# uncommitted changes, written at configure time into a header in the build folder. Works
# without git (a source tarball): then only the project version is known. The configure step
# re-runs when HEAD or the current branch moves, so a commit does not leave a stale revision.

function(_orvik_git out)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ${ARGN}
                    OUTPUT_VARIABLE value ERROR_QUIET RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
        set(${out} "${value}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# Text fit for a C++ string literal.
function(_orvik_literal out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# orvik_build_info(<target>): generates the header and adds its folder to <target>'s includes.
function(orvik_build_info target)
    find_package(Git QUIET)
    set(tag "")
    set(branch "")
    set(commit "")
    set(dirty -1)
    if(GIT_FOUND)
        _orvik_git(commit rev-parse --verify HEAD)
    endif()
    if(commit)
        _orvik_git(tag describe --tags --abbrev=0)
        _orvik_git(branch rev-parse --abbrev-ref HEAD)
        if(branch STREQUAL "HEAD")
            set(branch "") # detached
        endif()
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR}
                                status --porcelain --untracked-files=no
                        OUTPUT_VARIABLE changes ERROR_QUIET RESULT_VARIABLE status)
        if(status EQUAL 0)
            if(changes)
                set(dirty 1)
            else()
                set(dirty 0)
            endif()
        endif()
        _orvik_git(head_file rev-parse --path-format=absolute --git-path HEAD)
        if(head_file AND EXISTS "${head_file}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_file}")
        endif()
        if(branch)
            _orvik_git(ref_file rev-parse --path-format=absolute --git-path "refs/heads/${branch}")
            if(ref_file AND EXISTS "${ref_file}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ref_file}")
            endif()
        endif()
    endif()
    if(NOT tag)
        set(tag "${PROJECT_VERSION}")
    endif()

    _orvik_literal(ORVIK_BUILD_TAG "${tag}")
    _orvik_literal(ORVIK_BUILD_BRANCH "${branch}")
    _orvik_literal(ORVIK_BUILD_COMMIT "${commit}")
    set(ORVIK_BUILD_DIRTY ${dirty})
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/OrvikBuildInfo.generated.h.in
                   ${folder}/orvik/protocols/OrvikBuildInfo.generated.h @ONLY)
    target_include_directories(${target} PRIVATE ${folder})
endfunction()
