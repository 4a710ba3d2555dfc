# The fixes the program needs in JUCE's own sources are patch files under
# third_party/juce/patches (see the README beside them). Each module a patch
# changes is copied into the build tree, the patches are applied in the order
# of their numbers, and the module's target is pointed at the copy. The
# module's headers stay where they are: they are unchanged, the copy's sources
# include their own neighbours, and every other file keeps the compile line
# (and the compiler cache) it had.
#
# A patch that no longer applies to the installed JUCE stops the configure
# here, instead of building JUCE without the fix.

find_program(KORVANTIX_PATCH_PROGRAM patch)

if(NOT KORVANTIX_PATCH_PROGRAM)
    message(FATAL_ERROR "GNU patch is needed to apply the JUCE fixes in third_party/juce/patches (apt-get install patch)")
endif()

set(KORVANTIX_JUCE_PATCHES_DIR "${CMAKE_SOURCE_DIR}/third_party/juce/patches")
set(KORVANTIX_PATCHED_MODULES_DIR "${CMAKE_BINARY_DIR}/juce_patched")
set(_kx_stage "${CMAKE_BINARY_DIR}/juce_patches_applied")

file(GLOB _kx_patches CONFIGURE_DEPENDS "${KORVANTIX_JUCE_PATCHES_DIR}/*.patch")
list(SORT _kx_patches)

# The files the patches change, as <module>/<path> below the modules folder.
set(_kx_patched_files "")

foreach(_kx_patch IN LISTS _kx_patches)
    file(STRINGS "${_kx_patch}" _kx_targets REGEX "^\\+\\+\\+ ")

    foreach(_kx_target IN LISTS _kx_targets)
        if(NOT _kx_target MATCHES "^\\+\\+\\+ b/modules/([^\t\r]+)")
            message(FATAL_ERROR "${_kx_patch}: a patch may only change files below JUCE's modules folder "
                                "(\"+++ b/modules/...\"), not: ${_kx_target}")
        endif()

        set(_kx_file "${CMAKE_MATCH_1}")

        # Every other file includes the installed headers: a patched one would not reach it.
        if(_kx_file MATCHES "\\.(h|hpp)$")
            message(FATAL_ERROR "${_kx_patch}: a JUCE patch may not change a header (${_kx_file})")
        endif()

        list(APPEND _kx_patched_files "${_kx_file}")
    endforeach()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kx_patch}")
endforeach()

list(REMOVE_DUPLICATES _kx_patched_files)

# Applied afresh to pristine copies at every configure; only what then differs
# from the build tree's copy is written there, so a configure that changes
# nothing rebuilds nothing.
file(REMOVE_RECURSE "${_kx_stage}")

foreach(_kx_file IN LISTS _kx_patched_files)
    if(NOT EXISTS "${JUCE_MODULES_DIR}/${_kx_file}")
        message(FATAL_ERROR "The JUCE patches change ${_kx_file}, which the installed JUCE (${JUCE_MODULES_DIR}) does not have")
    endif()

    get_filename_component(_kx_folder "${_kx_stage}/modules/${_kx_file}" DIRECTORY)
    file(COPY "${JUCE_MODULES_DIR}/${_kx_file}" DESTINATION "${_kx_folder}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${_kx_file}")
endforeach()

foreach(_kx_patch IN LISTS _kx_patches)
    execute_process(
        COMMAND "${KORVANTIX_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                -p1 -d "${_kx_stage}" -i "${_kx_patch}"
        RESULT_VARIABLE _kx_result
        OUTPUT_VARIABLE _kx_output
        ERROR_VARIABLE _kx_output)

    if(NOT _kx_result EQUAL 0)
        get_filename_component(_kx_name "${_kx_patch}" NAME)
        message(FATAL_ERROR "The JUCE patch ${_kx_name} no longer applies to the installed JUCE ${JUCE_VERSION} "
                            "(${JUCE_MODULES_DIR}):\n${_kx_output}\n"
                            "Refresh it against these sources as third_party/juce/README.md says.")
    endif()
endforeach()

# A file the last configure patched and this one does not gets JUCE's text
# back from the module's copy below, with JUCE's old time stamp: older than
# the object built from the patched text, it would not be compiled again.
set(_kx_record "${KORVANTIX_PATCHED_MODULES_DIR}/.korvantix-patched-files")
set(_kx_unpatched "")

if(EXISTS "${_kx_record}")
    file(STRINGS "${_kx_record}" _kx_before)

    foreach(_kx_file IN LISTS _kx_before)
        if(NOT _kx_file IN_LIST _kx_patched_files)
            list(APPEND _kx_unpatched "${_kx_file}")
        endif()
    endforeach()
endif()

# Each patched module: a copy of it with the patched files in place of JUCE's.
set(_kx_patched_modules "")

foreach(_kx_file IN LISTS _kx_patched_files)
    string(REGEX MATCH "^[^/]+" _kx_module "${_kx_file}")
    list(APPEND _kx_patched_modules "${_kx_module}")
endforeach()

list(REMOVE_DUPLICATES _kx_patched_modules)

foreach(_kx_module IN LISTS _kx_patched_modules)
    set(_kx_excluded "")

    foreach(_kx_file IN LISTS _kx_patched_files)
        if(_kx_file MATCHES "^${_kx_module}/")
            string(REGEX REPLACE "([][+.*?()^$])" "\\\\\\1" _kx_pattern "${_kx_file}")
            list(APPEND _kx_excluded REGEX "/${_kx_pattern}$" EXCLUDE)
        endif()
    endforeach()

    # file(COPY) skips files whose time stamps match.
    file(COPY "${JUCE_MODULES_DIR}/${_kx_module}" DESTINATION "${KORVANTIX_PATCHED_MODULES_DIR}" ${_kx_excluded})

    foreach(_kx_file IN LISTS _kx_unpatched)
        if(_kx_file MATCHES "^${_kx_module}/")
            file(TOUCH_NOCREATE "${KORVANTIX_PATCHED_MODULES_DIR}/${_kx_file}")
        endif()
    endforeach()

    foreach(_kx_file IN LISTS _kx_patched_files)
        if(_kx_file MATCHES "^${_kx_module}/")
            get_filename_component(_kx_folder "${KORVANTIX_PATCHED_MODULES_DIR}/${_kx_file}" DIRECTORY)
            file(MAKE_DIRECTORY "${_kx_folder}")
            file(COPY_FILE "${_kx_stage}/modules/${_kx_file}" "${KORVANTIX_PATCHED_MODULES_DIR}/${_kx_file}" ONLY_IF_DIFFERENT)
        endif()
    endforeach()

    get_target_property(_kx_sources "${_kx_module}" INTERFACE_SOURCES)
    list(TRANSFORM _kx_sources REPLACE "^${JUCE_MODULES_DIR}/${_kx_module}/" "${KORVANTIX_PATCHED_MODULES_DIR}/${_kx_module}/"
         OUTPUT_VARIABLE _kx_copied_sources)

    if(_kx_copied_sources STREQUAL _kx_sources)
        message(FATAL_ERROR "${_kx_module}'s sources do not lie in ${JUCE_MODULES_DIR}/${_kx_module}: its JUCE patches cannot be applied")
    endif()

    set_property(TARGET "${_kx_module}" PROPERTY INTERFACE_SOURCES "${_kx_copied_sources}")
endforeach()

list(JOIN _kx_patched_files "\n" _kx_record_text)
file(WRITE "${_kx_record}" "${_kx_record_text}\n")
