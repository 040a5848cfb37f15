#pragma once

// One entry point per fuzz target, in the form libFuzzer calls; RegressionDriver.cpp calls the
// same function for every file of a corpus, so the corpora run as ordinary tests.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
