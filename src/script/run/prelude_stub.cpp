// Stands in for the embedded prelude until the object model's JavaScript
// joins the build: an empty text, so a context starts with only the bridge.
#include "script/run/prelude_source.h"

namespace oxle::script {

std::string_view preludeSource() { return {}; }

}  // namespace oxle::script
