// The expression runtime's JavaScript text (runtime.js in this folder),
// embedded in the program at build time. Every engine evaluates it once at
// start, after the acorn parser.
#pragma once

#include <string_view>

namespace oxle::expr {

std::string_view runtimeSource();

}  // namespace oxle::expr
