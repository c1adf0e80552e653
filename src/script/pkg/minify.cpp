#include "script/pkg/minify.h"

#include "base/utf8.h"
#include "js/acorn.h"
#include "js/realm.h"
#include "js/value.h"

#include <memory>
#include <string_view>
#include <vector>

namespace oxle::script::pkg {
namespace {

// Defines __minify(src). Between two tokens it writes one line break when the
// gap held a line terminator (also inside a comment), else one space when the
// gap was not empty and the two tokens would otherwise join into something
// else: two word characters (any character beyond ASCII counts as one, as
// identifiers may use them), "++", "--", "//", a digit and ".", "<!" (which
// would open an HTML-like comment) or "->" (which could close one).
// The source is parsed first: the tokenizer alone does not see every syntax
// error, and a broken script could join into a different working one
// ("let = = 1" would become "let==1"). The result is parsed again. A syntax
// error in either parse leaves the function.
constexpr std::string_view kMinifyJs = R"js(
function __minify(src) {
  var options = { ecmaVersion: "latest", allowHashBang: true };
  var script = { ecmaVersion: "latest", allowHashBang: true, sourceType: "script" };
  acorn.parse(src, script);
  var word = /[A-Za-z0-9_$\\\u0080-\uffff]/;
  var digit = /[0-9]/;
  var lineBreak = /[\n\r\u2028\u2029]/;
  var out = [];
  var prev = null;
  var prevEnd = 0;
  for (var token of acorn.tokenizer(src, options)) {
    var text = src.slice(token.start, token.end);
    if (prev !== null) {
      var gap = src.slice(prevEnd, token.start);
      if (lineBreak.test(gap)) {
        out.push("\n");
      } else if (gap.length > 0) {
        var a = prev.slice(-1), b = text.charAt(0);
        if ((word.test(a) && word.test(b)) || (a === "+" && b === "+") || (a === "-" && b === "-") ||
            (a === "/" && b === "/") || (digit.test(a) && b === ".") || (a === "<" && b === "!") ||
            (a === "-" && b === ">"))
          out.push(" ");
      }
    }
    out.push(text);
    prev = text;
    prevEnd = token.end;
  }
  var result = out.join("");
  acorn.parse(result, script);
  return result;
}
)js";

// The thread's minifier realm, with acorn and __minify loaded once; null
// when the engine could not load them.
js::Realm* minifierRealm() {
    thread_local std::unique_ptr<js::Realm> realm = [] {
        auto made = std::make_unique<js::Realm>();
        if (!made->evaluate(js::acornSource(), "acorn.js").ok() || !made->evaluate(kMinifyJs, "minify.js").ok()) {
            made.reset();
        }
        return made;
    }();
    return realm.get();
}

}  // namespace

std::string minifyJs(const std::string& source) {
    // Bytes that are not UTF-8 would not survive the trip through JavaScript
    // strings unchanged: such a script is stored as it is.
    if (!base::isValidUtf8(source)) return source;
    js::Realm* realm = minifierRealm();
    if (!realm) return source;
    std::string minified = source;
    {
        js::Value result;
        std::vector<js::Value> args{realm->text(source)};
        if (realm->call("__minify", args, 0, &result).ok() && result.isString()) minified = result.toText();
    }
    // The call's strings and trees are garbage now; let the engine free them
    // when its heuristics say so.
    realm->collectIfWorthwhile();
    return minified;
}

}  // namespace oxle::script::pkg
