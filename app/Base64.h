#pragma once

#include <string>

/** Decodes standard base64 (RFC 4648 alphabet). Decoding stops at the first
    '=' or at any byte outside the alphabet; padding is optional and nothing is
    ever reported: bad input just yields a shorter result. Pure; any thread. */
std::string base64Decode (const std::string& input);
