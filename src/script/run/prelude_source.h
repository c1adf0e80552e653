// The API prelude: the JavaScript text every script context evaluates first,
// under the file name "oxle.js", to build the `oxle` object model on top of
// the one bridge function `__oxle_call`.
#pragma once

#include <string_view>

namespace oxle::script {

std::string_view preludeSource();

}  // namespace oxle::script
