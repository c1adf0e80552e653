/*
 * Compares minifyJs with exact expected output, then runs a large minified script, and finally
 * watches the memory of many calls. Whitespace and comments go unless two tokens would merge or a
 * line break could end a statement; a run of breaks shrinks to one. Source that doesn't parse as a
 * plain script, modules included, comes back unchanged.
 */
#include "script/pkg/minify.h"

#include "js/acorn.h"
#include "js/realm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace oxle::script::pkg {
namespace {

TEST(MinifyJs, DropsOnlyWhatCannotMatter) {
    // The rows turn on how tokens join. In "a + +b" the space before the first plus can go, but
    // the one between the signs stays, or they would read as "++". The break after "return" stays
    // because it ends the statement; joined with the next line, the function would return 1
    // instead of undefined. A comment that spans lines counts as a break for the same reason.
    struct Case {
        const char* label;
        const char* source;
        const char* minified;
    } cases[] = {
        {"spaces around punctuation", "x = 1 ;", "x=1;"},
        {"unary plus", "a + +b", "a+ +b"},
        {"unary minus", "a - -b", "a- -b"},
        {"increment after plus", "a + ++b", "a+ ++b"},
        {"number then member", "1 .toString()", "1 .toString()"},
        {"keyword and name", "typeof   x", "typeof x"},
        {"division then regex", "a / /re/.test(s)", "a/ /re/.test(s)"},
        {"line break that ends a return", "function f() {\n  return\n  1\n}", "function f(){\nreturn\n1\n}"},
        {"statements without semicolons", "let a = 1\nlet b = a\n++b", "let a=1\nlet b=a\n++b"},
        {"blank lines collapse", "a()\n\n\n   b()", "a()\nb()"},
        {"line comment keeps its line break", "a = 1 // note\nb = 2", "a=1\nb=2"},
        {"block comment over lines", "a = 1 /* one\n two */ b = 2", "a=1\nb=2"},
        {"block comment inside a line", "function f(x) { return /* why */ x }", "function f(x){return x}"},
        {"line separator counts as a break", "a = 1 /*\xE2\x80\xA8*/ b = 2", "a=1\nb=2"},
        {"template literal kept exactly", "let t = `a  b\n  ${ x + 1 }  c`", "let t=`a  b\n  ${x+1}  c`"},
        {"strings and regexes kept", "s = 'a  b' + \"c  d\" + /x  y/g", "s='a  b'+\"c  d\"+/x  y/g"},
        {"hashbang and edges dropped", "#!/usr/bin/env node\n  // head\nrun()\n// tail\n", "run()"},
        {"empty script", "", ""},
        {"comments only", "// one\n/* two */\n", ""},
        // Identifiers beyond ASCII are words: the space stays.
        {"return before a non-ASCII name", "function f(\xC3\xBC) { return \xC3\xBC }",
         "function f(\xC3\xBC){return \xC3\xBC}"},
        {"non-ASCII names on both sides", "var \xC3\xBC = 1; typeof \xC3\xBC", "var \xC3\xBC=1;typeof \xC3\xBC"},
        // "<!" would open an HTML-like comment and "->" could close one.
        {"less than before not", "if (a < !--b) c()", "if(a< !--b)c()"},
        {"decrement before greater than", "x = a-- > b", "x=a-- >b"},
        // Unchanged: modules, syntax errors, unreadable text.
        {"import", "import x from 'y'\nx()", "import x from 'y'\nx()"},
        {"export", "export const a = 1", "export const a = 1"},
        {"syntax error that would join into valid code", "let = = 1", "let = = 1"},
        {"syntax error", "if (", "if ("},
        {"unterminated string", "var s = 'abc", "var s = 'abc"},
        {"unterminated comment", "a() /* never closed", "a() /* never closed"},
        {"bytes that are not UTF-8", "var s = '\xFF'  ;", "var s = '\xFF'  ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(minifyJs(c.source), c.minified);
    }
}

// The parser itself is a large real script: minified, it must still work.
TEST(MinifyJs, AcornStillParsesAfterMinifying) {
    std::string source(js::acornSource());
    std::string small = minifyJs(source);
    // Unparsable source comes back unchanged, so without this check a minifier that gave up on
    // acorn would still pass the evaluations below with the original text.
    ASSERT_NE(small, source);
    EXPECT_LT(small.size(), source.size() * 3 / 4);
    js::Realm realm;
    // Evaluating the script defines the global acorn in this realm, which the next evaluation
    // uses; both have to run in the same realm and in this order.
    ASSERT_TRUE(realm.evaluate(small, "acorn.min.js").ok());
    js::Value v;
    ASSERT_TRUE(realm.evaluate("acorn.parse('a = `t${1}`', {ecmaVersion: 'latest'}).body.length", "t.js", 0, &v).ok());
    // The parsed text is a single assignment, so the program body has one statement.
    EXPECT_EQ(v.asNumber(), 1);
}

}  // namespace
}  // namespace oxle::script::pkg

namespace oxle::script::pkg {
namespace {

// Resident memory of this process in bytes, from /proc.
std::size_t residentBytes() {
    // statm counts in pages: the first number is the total size, the second the resident part.
    // With 4096-byte pages, 1000 resident pages give 4,096,000 bytes. A result of 0 stands for a
    // failed read, which the test catches for its first reading.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(MinifyJs, ManyCallsKeepMemoryFlat) {
    // Each call once kept its realm, acorn and all it compiled until the
    // engine happened to collect: about 640 KB a call on a tiny script.
    for (int i = 0; i < 200; ++i) minifyJs("var a" + std::to_string(i) + " = 1 + 2;");
    // Measured after 200 calls, so what the first calls set up for good doesn't count as growth.
    const std::size_t warm = residentBytes();
    for (int i = 0; i < 5000; ++i) {
        // The number in the name gives each call a new text to parse.
        ASSERT_EQ(minifyJs("var b" + std::to_string(i) + " = [1, 2];  // n"), "var b" + std::to_string(i) + "=[1,2];");
    }
    const std::size_t after = residentBytes();
    ASSERT_GT(warm, 0u);
    // Growing by 640 KB a call, 5000 calls would add about 3 GB. The limit of 64 MiB allows some
    // 13 KB a call, enough for allocator noise but not for a kept realm.
    EXPECT_LT(after, warm + 64u * 1024 * 1024) << "grew from " << warm << " to " << after << " bytes";
}

}  // namespace
}  // namespace oxle::script::pkg
