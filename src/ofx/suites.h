// The function tables of the suites the host hands out, one source per
// suite; fetchSuite answers with them.
#pragma once

#include "ofx/ofx_api.h"

namespace oxle::ofx::detail {

const OfxPropertySuiteV1* propertySuite();

}  // namespace oxle::ofx::detail
