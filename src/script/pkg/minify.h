// The JavaScript minifier of the package writer: drops whitespace and
// comments between tokens, renames and changes nothing, keeps the line breaks
// automatic semicolon insertion may depend on, and proves its output by
// parsing it again. Runs acorn in a realm of the calling thread's engine made
// for the call alone; any thread may call it.
#pragma once

#include <string>

namespace oxle::script::pkg {

// The minified script, or the source itself when anything fails (a syntax
// error, a module, bytes that are not UTF-8, an engine failure).
std::string minifyJs(const std::string& source);

}  // namespace oxle::script::pkg
