// The acorn JavaScript parser (its UMD build, which defines the global
// `acorn` when evaluated as a plain script), embedded in the program at build
// time. The expression engine and the minifier run it.
#pragma once

#include <string_view>

namespace oxle::js {

std::string_view acornSource();

}  // namespace oxle::js
