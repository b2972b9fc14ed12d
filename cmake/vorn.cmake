# Build rules shared by every folder.

# A library of the system's own code: no exceptions, no RTTI.
function(vorn_system_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

# A host test binary built on GoogleTest; each test case becomes a CTest test.
function(vorn_host_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest vorn_test_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
