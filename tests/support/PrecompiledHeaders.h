#pragma once
// The headers every test file reads, parsed once per suite.
#pragma GCC system_header

#include "platform/juce/PrecompiledJuce.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
