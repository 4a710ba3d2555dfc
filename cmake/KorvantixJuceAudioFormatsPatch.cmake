# JUCE's MP3 decoder applies intensity stereo past the end of a granule's
# 576 values when a frame says its right channel is coded up to the last
# scale factor band (a damaged or hostile file): the last band's loop starts
# at index 576 and writes beyond the channel's array. The juce_audio_formats
# module is copied into the build tree with that loop bounded, and its
# target compiles the copy (see KorvantixJuceCorePatch.cmake for the helper
# and for why the headers stay where they are).

set(_kx_formats_source "${JUCE_MODULES_DIR}/juce_audio_formats")
set(_kx_formats_copy "${KORVANTIX_PATCHED_MODULES_DIR}/juce_audio_formats")
set(_kx_mp3 "codecs/juce_MP3AudioFormat.cpp")

file(COPY "${_kx_formats_source}" DESTINATION "${KORVANTIX_PATCHED_MODULES_DIR}"
     PATTERN "juce_MP3AudioFormat.cpp" EXCLUDE)

file(READ "${_kx_formats_source}/${_kx_mp3}" _kx_mp3_text)

korvantix_replace_once(_kx_mp3_text
    "for (int sb = bi.longDiff[21]; sb > 0; --sb, ++index)"
    "for (int sb = bi.longDiff[21]; sb > 0 && index < 32 * 18; --sb, ++index) /* korvantix: bounded */")

file(WRITE "${CMAKE_BINARY_DIR}/juce_MP3AudioFormat.cpp.patched" "${_kx_mp3_text}")
configure_file("${CMAKE_BINARY_DIR}/juce_MP3AudioFormat.cpp.patched" "${_kx_formats_copy}/${_kx_mp3}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kx_formats_source}/${_kx_mp3}")

get_target_property(_kx_formats_sources juce_audio_formats INTERFACE_SOURCES)
list(TRANSFORM _kx_formats_sources REPLACE "^${_kx_formats_source}/" "${_kx_formats_copy}/" OUTPUT_VARIABLE _kx_formats_patched)

if(_kx_formats_patched STREQUAL _kx_formats_sources)
    message(FATAL_ERROR "juce_audio_formats' sources do not lie in ${_kx_formats_source}: the MP3 decoder patch cannot be applied")
endif()

set_property(TARGET juce_audio_formats PROPERTY INTERFACE_SOURCES "${_kx_formats_patched}")
