# Helpers shared by every layer's CMakeLists.txt.

set(TESSARY_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
set(TESSARY_WINE_RUN "${TESSARY_ROOT}/tools/wine-run")

# Warnings as errors for our own code only.
set(TESSARY_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(tessary_compile_options target)
    target_compile_options(${target} PRIVATE ${TESSARY_WARNINGS})
    target_include_directories(${target} PUBLIC "${TESSARY_ROOT}")
    target_compile_definitions(${target} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501
                                                WINVER=0x0501)
endfunction()

# tessary_library(NAME [SOURCES files...] [LIBS libs...])
# Without SOURCES, every .cpp file of the calling folder is part of the library.
function(tessary_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    if(NOT ARG_SOURCES)
        # A layer without code yet still gives its dependents something to link.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${TESSARY_ROOT}")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    tessary_compile_options(${name})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# tessary_program(NAME [SOURCES files...] [LIBS libs...] [GUI])
function(tessary_program name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    if(ARG_GUI)
        add_executable(${name} WIN32 ${ARG_SOURCES})
    else()
        add_executable(${name} ${ARG_SOURCES})
    endif()
    tessary_compile_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# tessary_own_prefix(tests...): each of these ctest entries runs in a Wine prefix of its own
# (tools/wine-run), for tests that bind a simulated machine or make machine-wide objects.
function(tessary_own_prefix)
    foreach(test ${ARGN})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TESSARY_OWN_PREFIX=1")
    endforeach()
endfunction()

# tessary_test(NAME [SOURCES files...] [LIBS libs...] [WINDOWS versions...] [TIMEOUT s]
#              [OWN_PREFIX])
# One GoogleTest executable, registered with ctest as one test. With WINDOWS, one ctest
# entry per Windows version, each run under an exe name of its own (tools/wine-run). With
# OWN_PREFIX, every entry runs in a Wine prefix of its own.
function(tessary_test name)
    cmake_parse_arguments(ARG "OWN_PREFIX" "TIMEOUT" "SOURCES;LIBS;WINDOWS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    tessary_compile_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    if(ARG_WINDOWS)
        foreach(version ${ARG_WINDOWS})
            add_test(NAME ${name}-${version}
                     COMMAND "${TESSARY_WINE_RUN}" --windows ${version} $<TARGET_FILE:${name}>)
            set_tests_properties(${name}-${version} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
            if(ARG_OWN_PREFIX)
                tessary_own_prefix(${name}-${version})
            endif()
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        if(ARG_OWN_PREFIX)
            tessary_own_prefix(${name})
        endif()
    endif()
endfunction()

# tessary_system_entries(NAME TIMEOUT seconds): two more entries of the test program NAME
# (built in the calling folder), each in a prefix of its own, for the systems Wine has no
# setting for: Windows 98 first edition (NAME-win98fe, tests/support/win98fe.bat) and
# Windows 2000 with Service Pack 4 (NAME-win2k-sp4, through TESSARY_WIN2K_SERVICE_PACK, which
# the program writes into its prefix). Each names the system type the library must decide on
# (TESSARY_EXPECTED_SYSTEM_TYPE), for the program to check.
function(tessary_system_entries name timeout)
    string(REPLACE "/" "\\" program "Z:${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
    get_filename_component(batch "${TESSARY_ROOT}/tests/support/win98fe.bat" ABSOLUTE)
    string(REPLACE "/" "\\" batch "Z:${batch}")
    add_test(NAME ${name}-win98fe COMMAND "${TESSARY_WINE_RUN}" cmd /c "${batch}" "${program}")
    set_tests_properties(${name}-win98fe PROPERTIES TIMEOUT ${timeout}
                         ENVIRONMENT "TESSARY_EXPECTED_SYSTEM_TYPE=2")
    add_test(NAME ${name}-win2k-sp4
             COMMAND "${TESSARY_WINE_RUN}" --windows win2k $<TARGET_FILE:${name}>)
    set_tests_properties(${name}-win2k-sp4 PROPERTIES TIMEOUT ${timeout}
                         ENVIRONMENT "TESSARY_WIN2K_SERVICE_PACK=4;TESSARY_EXPECTED_SYSTEM_TYPE=7")
    tessary_own_prefix(${name}-win98fe ${name}-win2k-sp4)
endfunction()
