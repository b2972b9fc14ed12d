# Reads a target link map made with --cref (-DMAP=<file>) and fails unless the
# system heap (memmgr.cpp) defines every allocator entry point the C library
# and the system call, and no other allocator code is linked.
cmake_minimum_required(VERSION 3.25)
set(OURS malloc free calloc realloc strdup _malloc_r _free_r _calloc_r _realloc_r)
# The rest of the C library's allocator family: none of it may be referenced
# or linked (a reference would pull the library's allocator into the image).
set(FOREIGN
    _memalign_r memalign aligned_alloc posix_memalign _valloc_r valloc _pvalloc_r pvalloc
    _malloc_usable_size_r malloc_usable_size _mallinfo_r mallinfo _mallopt_r mallopt
    _malloc_stats_r malloc_stats _malloc_trim_r malloc_trim _mstats_r _reallocf_r reallocf
    _sbrk_r _sbrk)

file(STRINGS "${MAP}" lines)
set(in_table FALSE)
set(pending "")
foreach(line IN LISTS lines)
    if(line STREQUAL "Cross Reference Table")
        set(in_table TRUE)
        continue()
    endif()
    if(NOT in_table OR line MATCHES "^Symbol +File$")
        continue()
    endif()
    # A symbol, then the files that define or use it, the definition first;
    # a long name stands alone with its first file on the next line.
    if(line MATCHES "^([^ ]+) +([^ ].*)$")
        set(first_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        list(APPEND seen ${CMAKE_MATCH_1})
        set(pending "")
    elseif(line MATCHES "^([^ ]+)$")
        set(pending ${CMAKE_MATCH_1})
        list(APPEND seen ${CMAKE_MATCH_1})
    elseif(pending AND line MATCHES "^ +([^ ].*)$")
        set(first_${pending} "${CMAKE_MATCH_1}")
        set(pending "")
    endif()
endforeach()
if(NOT in_table)
    message(FATAL_ERROR "${MAP}: no cross reference table")
endif()

set(errors)
foreach(symbol ${OURS})
    if(NOT symbol IN_LIST seen)
        list(APPEND errors "${symbol} is not in the link")
    elseif(NOT first_${symbol} MATCHES "libvorn\\.a\\(memmgr\\.cpp\\.obj\\)$")
        list(APPEND errors "${symbol} comes from ${first_${symbol}}")
    endif()
endforeach()
foreach(symbol ${FOREIGN})
    if(symbol IN_LIST seen)
        list(APPEND errors "${symbol} is in the link (${first_${symbol}})")
    endif()
endforeach()
if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "A second allocator in the target link:\n  ${text}")
endif()
message(STATUS "Target allocator: the system heap alone (${MAP})")
