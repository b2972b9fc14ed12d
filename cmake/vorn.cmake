# Build rules shared by every folder.

# On the host, the system's own code must use the system's heap, printf and
# assertion hook while tests, device models and tools keep the C library's.
# After a system library is built, its references to these symbols (and the
# definitions in the modules that implement them) are renamed to
# vorn_host_<symbol>. On the target the system's definitions simply replace
# the C library's.
set(VORN_HOST_HEAP_SYMBOLS malloc calloc realloc free strdup)
set(VORN_HOST_PRINTF_SYMBOLS vsnprintf snprintf sprintf)
set(VORN_HOST_ASSERT_SYMBOLS __assert_fail)

# A library of the system's own code: no exceptions, no RTTI.
function(vorn_system_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    set(redirects)
    foreach(symbol ${VORN_HOST_HEAP_SYMBOLS} ${VORN_HOST_PRINTF_SYMBOLS} ${VORN_HOST_ASSERT_SYMBOLS})
        list(APPEND redirects --redefine-sym ${symbol}=vorn_host_${symbol})
    endforeach()
    if(VORN_HOST AND redirects)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_OBJCOPY} ${redirects} $<TARGET_FILE:${name}>
            VERBATIM)
    endif()
endfunction()

# Declares libraries part of the composition root: like executables, they
# may link service implementations (`*_srv`). The graph check reads the list.
function(vorn_composition_root)
    set_property(GLOBAL APPEND PROPERTY VORN_COMPOSITION_ROOTS ${ARGN})
endfunction()

# A host test binary built on GoogleTest; each test case becomes a CTest test.
# REAL_TIME: its cases keep wall-clock deadlines against programs outside
# (on the real clock), so each runs alone rather than beside a loaded suite.
function(vorn_host_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "REAL_TIME" "" "")
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE vorn_test_main)
    set(properties)
    if(arg_REAL_TIME)
        set(properties PROPERTIES RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
