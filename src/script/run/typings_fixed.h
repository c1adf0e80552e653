// The fixed part of the typings text (oxle_fixed.d.ts in this folder),
// embedded in the program at build time.
#pragma once

#include <string_view>

namespace oxle::script::detail {

std::string_view fixedTypings();

}  // namespace oxle::script::detail
