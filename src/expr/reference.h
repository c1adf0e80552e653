// The expression reference: every name of the expression language with its
// syntax, a short description and an example, grouped in categories, for the
// reference dialog to list and search.
// Thread rule: built once on first use; read from any thread.
#pragma once

#include <string>
#include <vector>

namespace oxle::expr {

// One entry; the texts are static and never freed.
struct Doc {
    const char* category = "";     // one of referenceCategories()
    const char* name = "";         // shown in the list and searched; not unique across categories
    const char* syntax = "";       // the call form with its defaults
    const char* description = "";  // one or two plain sentences
    const char* example = "";      // an expression that uses it
};

// Every entry, in category order and within a category in display order.
// The same object on every call.
const std::vector<Doc>& reference();

// The category names in display order. The same object on every call.
const std::vector<std::string>& referenceCategories();

}  // namespace oxle::expr
