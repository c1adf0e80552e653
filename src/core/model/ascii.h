// Character classes of the plain ASCII text forms the model reads (gradient
// text, settings lines, SVG attributes), the same in every locale.
#pragma once

namespace oxle::core {

// Space, tab, line feed, vertical tab, form feed or carriage return: the
// characters the C locale counts as white space.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace oxle::core
