# The JUCE modules are compiled once, into one static library that the program,
# every test binary and every benchmark link. The modules are linked PRIVATE so
# that their sources are built here only; their include directories and compile
# definitions are passed on to whoever links this library.

set(KORVANTIX_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_cryptography
    juce_audio_basics
    juce_audio_formats)

# The modules that JUCE patches change are built from patched copies.
include(KorvantixJucePatches)

add_library(korvantix_juce STATIC "${CMAKE_SOURCE_DIR}/platform/juce/AssertionHook.cpp")

foreach(module IN LISTS KORVANTIX_JUCE_MODULES)
    target_link_libraries(korvantix_juce PRIVATE "juce::${module}")
endforeach()

target_include_directories(korvantix_juce PRIVATE
    "${CMAKE_SOURCE_DIR}/platform/juce"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes")

target_compile_definitions(korvantix_juce PRIVATE
    "JUCE_APP_CONFIG_HEADER=\"KorvantixJuceConfig.h\""
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISABLE_NATIVE_FILECHOOSERS=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1)

# Re-export what the modules need from their users. SYSTEM keeps warnings in
# JUCE's headers out of the project's -Werror builds.
target_include_directories(korvantix_juce SYSTEM INTERFACE
    "$<TARGET_PROPERTY:korvantix_juce,INCLUDE_DIRECTORIES>")
target_compile_definitions(korvantix_juce INTERFACE
    "$<TARGET_PROPERTY:korvantix_juce,COMPILE_DEFINITIONS>")
target_link_libraries(korvantix_juce PUBLIC PkgConfig::KX_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS})

# JUCE's own sources are not the project's: keep their warnings quiet.
# -fwrapv: JUCE's JSON parser builds integers digit by digit in an int64 and
# overflows on a long run of digits in any outside text (recipe headers, store
# files, stringToObject); wrapping is what it expects, so make that defined
# instead of undefined behaviour the optimiser may exploit.
target_compile_options(korvantix_juce PRIVATE -w -fwrapv)

# What the patches add is the project's own code: the patched JUCE lines call
# it, and it is built here with the project's warnings, against the same JUCE
# headers and settings as the modules (as system headers, so that JUCE's own
# warnings stay out), into the same library.
add_library(korvantix_juce_fixes OBJECT
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/KorvantixJuceFixes.h"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/BufferedInput.cpp"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/InputTimes.cpp"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/InterpreterLimits.cpp"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/LengthLimits.h"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/LengthLimits.cpp"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/ValueWalks.cpp"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/KorvantixZipRecords.h"
    "${CMAKE_SOURCE_DIR}/third_party/juce/fixes/ZipRecords.cpp")
target_include_directories(korvantix_juce_fixes SYSTEM PRIVATE "$<TARGET_PROPERTY:korvantix_juce,INCLUDE_DIRECTORIES>")
target_compile_definitions(korvantix_juce_fixes PRIVATE "$<TARGET_PROPERTY:korvantix_juce,COMPILE_DEFINITIONS>")
korvantix_project_warnings(korvantix_juce_fixes)
target_sources(korvantix_juce PRIVATE "$<TARGET_OBJECTS:korvantix_juce_fixes>")
