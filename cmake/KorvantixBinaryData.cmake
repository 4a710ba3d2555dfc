# korvantix_add_binary_data(<target> NAMESPACE <ns> HEADER_NAME <header> SOURCES <files...>)
#
# JUCE's binary-data step (juceaide binarydata) as juce_add_binary_data sets
# it up, with one difference: the list of files it reads is written only when
# it changes. juce_add_binary_data writes it at every configure, and its new
# time stamp made every build after a configure (each ./run.sh) generate,
# compile and link all the data again. The step also runs again when one of
# the files changes, not only when the list does.

function(korvantix_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})

    list(LENGTH ARG_SOURCES _kx_count)

    if(_kx_count LESS 1)
        message(FATAL_ERROR "korvantix_add_binary_data needs at least one file to embed")
    endif()

    set(_kx_folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    file(MAKE_DIRECTORY "${_kx_folder}")

    set(_kx_outputs "")

    foreach(_kx_index RANGE 1 ${_kx_count})
        list(APPEND _kx_outputs "${_kx_folder}/BinaryData${_kx_index}.cpp")
    endforeach()

    list(APPEND _kx_outputs "${_kx_folder}/${ARG_HEADER_NAME}")

    set(_kx_inputs "")
    set(_kx_list_text "")

    foreach(_kx_file IN LISTS ARG_SOURCES)
        get_filename_component(_kx_file "${_kx_file}" ABSOLUTE)

        if(NOT EXISTS "${_kx_file}")
            message(FATAL_ERROR "The file to embed does not exist: ${_kx_file}")
        endif()

        list(APPEND _kx_inputs "${_kx_file}")
        string(APPEND _kx_list_text "${_kx_file}\n")
    endforeach()

    set(_kx_list "${_kx_folder}/input_file_list")
    file(WRITE "${_kx_list}.new" "${_kx_list_text}")
    file(COPY_FILE "${_kx_list}.new" "${_kx_list}" ONLY_IF_DIFFERENT)
    file(REMOVE "${_kx_list}.new")

    add_custom_command(OUTPUT ${_kx_outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${_kx_folder}" "${_kx_list}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}"
        DEPENDS "${_kx_list}" ${_kx_inputs}
        VERBATIM)

    add_library(${target} STATIC ${_kx_outputs})
    target_include_directories(${target} INTERFACE "${_kx_folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)

    if(ARG_HEADER_NAME STREQUAL "BinaryData.h")
        target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
endfunction()
