# Warnings for the project's own targets (never for JUCE's sources).
function(korvantix_project_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(KORVANTIX_WERROR OR "$ENV{CI}" STREQUAL "true")
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
