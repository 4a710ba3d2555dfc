#pragma once

#include <cstddef>

/** The default recipe package: a ZIP archive of signed recipe files that the
    build packs from resources/recipes (deflate, no folders, fixed entry order
    and time, so the bytes and their hash change only when a recipe does).
    Read-only data; any thread. */
namespace DefaultRecipePackage
{
    extern const unsigned char* const data;
    extern const size_t size;
}
