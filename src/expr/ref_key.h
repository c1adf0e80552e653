// The key text that names a property inside expressions: composition id,
// layer id, effect id and match name joined by ":" (ids in unsigned decimal,
// e.g. "12:40:0:transform.position"), and its reading back.
// Pure functions, safe on any thread.
#pragma once

#include "core/model/project.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxle::expr {

std::string refKey(const core::PropertyRef& ref);
// The key text appended to out.
void appendRefKey(std::string& out, const core::PropertyRef& ref);

// The reference a key text names. Each id is read the way text converts to
// an unsigned number in base 10 (leading white space and a sign accepted,
// reading stops at the first non-digit, no digits give 0); everything after
// the third ":" is the match name, which may contain ":" itself. Fewer than
// three ":" give nothing.
std::optional<core::PropertyRef> parseRef(std::string_view text);

}  // namespace oxle::expr
