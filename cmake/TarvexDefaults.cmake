# Warnings as errors everywhere, and the sanitizers of the Linux debug build.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 reports std::string inserts inlined at -O3 as overlapping copies (GCC bug 105329, a false
# positive inside libstdc++); keep it a warning so release builds are not refused for it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=restrict)
endif()
if(WIN32)
    # Winsock and the ANSI Win32 API; Windows XP is the lowest system we name in headers.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()

if(NOT WIN32 AND TARVEX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT WIN32 AND TARVEX_SANITIZE STREQUAL "fuzzer")
    # Every object carries libFuzzer's coverage hooks; only the fuzz targets link its driver
    # (-fsanitize=fuzzer, see fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT WIN32 AND TARVEX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# tarvex_shared_module(target EXPORTS name...): a run-time loaded library whose only visible symbols are
# the listed exports (a .def file on Windows, a version script elsewhere), named without a "lib" prefix
# and placed in the Network folder beside the program.
function(tarvex_shared_module target)
    cmake_parse_arguments(ARG "" "DEF" "EXPORTS" ${ARGN})
    set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${TARVEX_NETWORK_DIR}
                                               RUNTIME_OUTPUT_DIRECTORY ${TARVEX_NETWORK_DIR})
    if(WIN32)
        target_sources(${target} PRIVATE ${ARG_DEF})
    else()
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        list(JOIN ARG_EXPORTS ";\n    " names)
        file(WRITE ${script} "{\n  global:\n    ${names};\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE -Wl,--version-script=${script})
        set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
    endif()
endfunction()
