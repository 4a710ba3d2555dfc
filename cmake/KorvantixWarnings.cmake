# Warnings for the project's own targets (never for JUCE's sources). clang
# (the sanitizer and fuzzing build) knows no -Wshadow=local; gcc's build keeps
# that check.
function(korvantix_project_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wshadow=local)
    endif()
    if(KORVANTIX_WERROR OR "$ENV{CI}" STREQUAL "true")
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
