// Small PNG references for pictures that effects and renderers make: a test
// compares its picture, display-encoded to 8 bits, with the stored one in
// tests/data/pictures/ within a tolerance of code values. References are
// written only by scripts/write_references.sh, which runs the tests with
// OXLE_WRITE_REFERENCES=1: then the picture is stored instead and the
// comparison passes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "media/image.h"

namespace oxle::testing {

// The folder of the references, given at build time.
std::string referenceFolder();

// Whether the picture (RGBA8, straight alpha) matches the reference NAME.png
// with no channel further than `tolerance` codes away; a missing or
// differently sized reference fails with the reason.
::testing::AssertionResult matchesReference(const std::string& name, const media::Image& picture, int tolerance);

}  // namespace oxle::testing
