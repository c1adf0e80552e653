/*
 * Joins the object model and the panel half once, on the first call, and hands out views of that
 * lasting string.
 */
#include "script/api/prelude.h"

#include <string>

namespace oxle::script {

std::string_view preludeSource() {
    static const std::string whole = [] {
        std::string text(detail::objectModelSource());
        // Without this line break, a closing // comment in the first text would swallow the start
        // of the second.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += panelPreludeSource();
        return text;
    }();
    return whole;
}

}  // namespace oxle::script
