/*
 * Runs the host's property suite through its C function table against a table of small cases,
 * checking status codes, outputs and the values stored behind the handle. Each case gets a fresh
 * PropertySet and returns the text of its failed checks, which the loop compares with an empty
 * string. The list of unknown property names is shared state outside the sets, so the case that
 * fills it uses names of its own. The final check on that list must come after the loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ofx/host.h"

namespace oxle::ofx::detail {
namespace {

const OfxPropertySuiteV1& suite() {
    return *static_cast<const OfxPropertySuiteV1*>(fetchSuite(nullptr, "OfxPropertySuite", 1));
}

// The handle is the set's address and owns nothing, so the set must outlive its use. This is what
// lets a case compare suite results with the set's own contents.
OfxPropertySetHandle handle(PropertySet& set) { return reinterpret_cast<OfxPropertySetHandle>(&set); }

// True for exactly one occurrence, so a name recorded twice fails just like a missing one.
bool recorded(const std::string& text) {
    const std::vector<std::string> names = unknownProperties();
    return std::count(names.begin(), names.end(), text) == 1;
}

// One case: runs against a fresh set and returns what went wrong, or "".
struct Case {
    const char* label;
    // The last two arguments are the same set, once as the host object and once as the handle the
    // suite takes.
    std::function<std::string(const OfxPropertySuiteV1&, PropertySet&, OfxPropertySetHandle)> run;
};

// The newline keeps the messages apart when several are joined, so one run reports all the failed
// checks of a case instead of stopping at the first.
std::string expect(bool ok, const char* what) { return ok ? "" : std::string(what) + "\n"; }

TEST(OfxPropertySuite, EdgeCases) {
    const Case cases[] = {
        {"set past the end grows with integer zeros",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             // Writing index 5 of a property that doesn't exist creates it with six elements: 0 to
             // 4 are filler and 5 holds the 9.
             std::string f = expect(s.propSetInt(h, "p", 5, 9) == kOfxStatOK, "set");
             int dim = 0;
             f += expect(s.propGetDimension(h, "p", &dim) == kOfxStatOK && dim == 6, "dimension 6");
             int i = -1;
             double d = -1;
             f += expect(s.propGetInt(h, "p", 4, &i) == kOfxStatOK && i == 0, "integer 0");
             // The filler is integer zero, and an integer element can also be read as a double.
             f += expect(s.propGetDouble(h, "p", 0, &d) == kOfxStatOK && d == 0.0, "double 0");
             // std::get throws if the element holds another type, so this checks the stored type
             // as well as the number.
             f += expect(std::get<std::int32_t>(set.values.at("p")[5]) == 9, "stored 9");
             return f;
         }},
        {"a set changes the element's type",
         [](const OfxPropertySuiteV1& s, PropertySet&, OfxPropertySetHandle h) {
             s.propSetInt(h, "p", 0, 4);
             std::string f = expect(s.propSetDouble(h, "p", 0, 2.9) == kOfxStatOK, "set");
             int i = 0;
             char* text = nullptr;
             // Reading a double as an integer cuts towards zero. The negative value below tells
             // this from rounding down, which would turn -2.9 into -3.
             f += expect(s.propGetInt(h, "p", 0, &i) == kOfxStatOK && i == 2, "2.9 reads as 2");
             f += expect(s.propGetString(h, "p", 0, &text) == kOfxStatErrValue && !text, "string read refused");
             s.propSetDouble(h, "p", 0, -2.9);
             f += expect(s.propGetInt(h, "p", 0, &i) == kOfxStatOK && i == -2, "-2.9 reads as -2");
             // 1e20 is far beyond a 32-bit int, and a bare cast of it would be undefined
             // behaviour, so the read has to clamp to 2147483647.
             s.propSetDouble(h, "p", 0, 1e20);
             f += expect(s.propGetInt(h, "p", 0, &i) == kOfxStatOK && i == 2147483647, "saturates");
             s.propSetInt(h, "p", 0, 3);
             double d = 0;
             f += expect(s.propGetDouble(h, "p", 0, &d) == kOfxStatOK && d == 3.0, "integer as double");
             return f;
         }},
        {"pointers: integer 0 is null, 1 is refused",
         [](const OfxPropertySuiteV1& s, PropertySet&, OfxPropertySetHandle h) {
             int target = 0;
             void* p = &target;
             // Types belong to elements, not to the property, so one property can hold two
             // integers and a pointer side by side.
             s.propSetInt(h, "p", 0, 0);
             s.propSetInt(h, "p", 1, 1);
             s.propSetPointer(h, "p", 2, &target);
             // p starts at a real address, so it is null afterwards only if the call wrote it. The
             // refused read of element 1 must leave p alone in the same way.
             std::string f = expect(s.propGetPointer(h, "p", 0, &p) == kOfxStatOK && !p, "0 is null");
             p = &target;
             f += expect(s.propGetPointer(h, "p", 1, &p) == kOfxStatErrValue && p == &target, "1 refused");
             p = nullptr;
             f += expect(s.propGetPointer(h, "p", 2, &p) == kOfxStatOK && p == &target, "the pointer");
             double d = 5;
             f += expect(s.propGetDouble(h, "p", 2, &d) == kOfxStatErrValue && d == 5, "pointer as double");
             return f;
         }},
        {"strings: null stores empty, reads give the set's own text",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             std::string f = expect(s.propSetString(h, "p", 0, nullptr) == kOfxStatOK, "set null");
             char* text = nullptr;
             f += expect(s.propGetString(h, "p", 0, &text) == kOfxStatOK && text && *text == 0, "empty text");
             s.propSetString(h, "p", 1, "hello");
             // The text is fetched afresh for element 1, as growing the property can move the
             // strings it holds.
             s.propGetString(h, "p", 1, &text);
             // The caller receives a pointer into the set's own string, so it must not be relied
             // on after that element changes or the set is destroyed.
             f += expect(text == std::get<std::string>(set.values.at("p")[1]).c_str(), "no copy");
             int i = 0;
             f += expect(s.propGetInt(h, "p", 1, &i) == kOfxStatErrValue, "text as integer");
             return f;
         }},
        {"set many cuts and grows to exactly count",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             const int five[] = {1, 2, 3, 4, 5};
             s.propSetIntN(h, "p", 5, five);
             const int three[] = {7, 8, 9};
             std::string f = expect(s.propSetIntN(h, "p", 3, three) == kOfxStatOK, "set three");
             // The old elements 4 and 5 are gone: setting many replaces the whole property instead
             // of overwriting its first three elements.
             f += expect(set.dimension("p") == 3 && set.num("p", 2, 0) == 9, "three left");
             // Count 0 leaves the name in the set with no elements, which is not the same as an
             // absent property.
             f += expect(s.propSetIntN(h, "p", 0, three) == kOfxStatOK && set.has("p") && set.dimension("p") == 0,
                         "count 0 empties");
             const char* texts[] = {"a", nullptr};
             s.propSetStringN(h, "t", 2, texts);
             f += expect(set.str("t", 0) == "a" && set.str("t", 1).empty() && set.dimension("t") == 2, "texts");
             const double two[] = {0.5, 1.5};
             // A negative count ends in the same state as count 0: the property is present with
             // dimension 0.
             s.propSetDoubleN(h, "p", -4, two);
             f += expect(set.has("p") && set.dimension("p") == 0, "negative count empties");
             return f;
         }},
        {"set many with a null array changes nothing",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             s.propSetInt(h, "p", 0, 4);
             // The array is checked before anything is touched, so p keeps its single element and
             // q is never created.
             std::string f = expect(s.propSetIntN(h, "p", 2, nullptr) == kOfxStatErrBadHandle, "status 9");
             f += expect(s.propSetPointerN(h, "q", 1, nullptr) == kOfxStatErrBadHandle, "pointers 9");
             f += expect(s.propSetStringN(h, "p", 3, nullptr) == kOfxStatErrBadHandle, "strings 9");
             f += expect(set.dimension("p") == 1 && !set.has("q"), "unchanged");
             // With count 0 there is nothing to read, so a null array is no error and the property
             // is emptied as usual.
             f += expect(s.propSetDoubleN(h, "p", 0, nullptr) == kOfxStatOK && set.dimension("p") == 0,
                         "count 0 with no array");
             return f;
         }},
        {"get many stops at the first failure",
         [](const OfxPropertySuiteV1& s, PropertySet&, OfxPropertySetHandle h) {
             const double two[] = {0.5, 1.5};
             s.propSetDoubleN(h, "p", 2, two);
             double out[4] = {-1, -1, -1, -1};
             // Four values are asked of a property with two. Elements 0 and 1 are written, index 2
             // fails, and what was already written is not undone.
             std::string f = expect(s.propGetDoubleN(h, "p", 4, out) == kOfxStatErrBadIndex, "status 10");
             f += expect(out[0] == 0.5 && out[1] == 1.5 && out[2] == -1 && out[3] == -1, "two written");
             f += expect(s.propGetDoubleN(h, "p", 0, nullptr) == kOfxStatOK, "count 0");
             f += expect(s.propGetDoubleN(h, "p", 2, nullptr) == kOfxStatErrBadHandle, "null array");
             char* texts[2] = {};
             // The elements are doubles, so the first string read fails on its type and the
             // outputs stay null.
             f += expect(s.propGetStringN(h, "p", 2, texts) == kOfxStatErrValue && !texts[0], "wrong type");
             return f;
         }},
        {"reset empties and creates",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             s.propSetInt(h, "p", 2, 1);
             // Index 2 made three elements, and reset drops them all but keeps the name.
             std::string f = expect(s.propReset(h, "p") == kOfxStatOK && set.dimension("p") == 0, "emptied");
             int dim = -1;
             // Resetting a name the set doesn't have creates it empty, so the dimension query that
             // follows finds it instead of reporting it unknown.
             f += expect(s.propReset(h, "fresh") == kOfxStatOK, "absent name");
             f += expect(s.propGetDimension(h, "fresh", &dim) == kOfxStatOK && dim == 0, "dimension 0");
             // Null arguments to reset are quietly accepted, unlike those to the single setters
             // and getters.
             f += expect(s.propReset(nullptr, "p") == kOfxStatOK && s.propReset(h, nullptr) == kOfxStatOK,
                         "null arguments");
             return f;
         }},
        {"bad handles and indexes",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             int i = 0;
             s.propSetInt(h, "p", 0, 1);
             std::string f = expect(s.propGetInt(h, "p", -1, &i) == kOfxStatErrBadIndex, "get -1: 10");
             f += expect(s.propGetInt(h, "p", 1, &i) == kOfxStatErrBadIndex, "get past end: 10");
             // A negative index gives a different status by direction: bad index when reading, bad
             // handle when writing.
             f += expect(s.propSetInt(h, "p", -1, 1) == kOfxStatErrBadHandle, "set -1: 9");
             f += expect(s.propSetInt(nullptr, "p", 0, 1) == kOfxStatErrBadHandle, "set null set: 9");
             f += expect(s.propSetInt(h, nullptr, 0, 1) == kOfxStatErrBadHandle, "set null name: 9");
             f += expect(s.propGetInt(h, "p", 0, nullptr) == kOfxStatErrBadHandle, "get null out: 9");
             const int one[] = {1};
             // Setting many on a null set reports success, while setting one element on it, or
             // getting many from it, is a bad handle.
             f += expect(s.propSetIntN(nullptr, "p", 1, one) == kOfxStatOK, "set many null set: 0");
             f += expect(s.propGetIntN(nullptr, "p", 1, &i) == kOfxStatErrBadHandle, "get many null set: 9");
             f += expect(s.propGetDimension(h, "p", nullptr) == kOfxStatErrBadHandle, "dimension null out");
             f += expect(set.dimension("p") == 1, "unchanged");
             return f;
         }},
        {"unknown names answer 3 and are recorded once",
         [](const OfxPropertySuiteV1& s, PropertySet& set, OfxPropertySetHandle h) {
             int i = 0;
             // The owner's OfxPropName goes into the recorded entry, which gives "OfxTestAbsent
             // (Source)" for this lookup.
             set.set("OfxPropName", {std::string("Source")});
             std::string f = expect(s.propGetInt(h, "OfxTestAbsent", 0, &i) == kOfxStatErrUnknown, "status 3");
             PropertySet other;
             other.set("OfxPropName", {std::string("Source")});
             int dim = 0;
             // A second set with the same name misses the same property through another function.
             // The entry text is identical, so the list must not grow.
             f += expect(s.propGetDimension(handle(other), "OfxTestAbsent", &dim) == kOfxStatErrUnknown, "dimension 3");
             f += expect(recorded("OfxTestAbsent (Source)") && !recorded("OfxTestAbsent"), "recorded once");
             PropertySet unnamed;
             // With an empty owner name the entry is the property name alone, with no brackets
             // after it.
             unnamed.set("OfxPropName", {std::string()});
             double d = 0;
             f += expect(s.propGetDoubleN(handle(unnamed), "OfxTestBare", 2, &d) == kOfxStatErrUnknown, "get many 3");
             f += expect(recorded("OfxTestBare"), "bare name");
             PropertySet numbered;
             // The owner name may be stored as an integer. It is then written out as text, so 3
             // ends up as "(3)".
             numbered.set("OfxPropName", {3});
             s.propGetInt(handle(numbered), "OfxTestNumbered", 0, &i);
             f += expect(recorded("OfxTestNumbered (3)"), "numbered owner");
             // Reading a missing property must not add it to the set, or the next lookup would
             // find it.
             f += expect(!set.has("OfxTestAbsent"), "nothing created");
             return f;
         }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, which is why the cases can all reuse the name "p".
        PropertySet set;
        // On failure the comparison prints the joined messages, and the label tells which case
        // they came from.
        EXPECT_EQ(c.run(suite(), set, handle(set)), "") << c.label;
    }
    // Read after the loop because the last case adds its entries there, so the order is checked on
    // a list that isn't empty.
    const std::vector<std::string> unknown = unknownProperties();
    EXPECT_TRUE(std::is_sorted(unknown.begin(), unknown.end()));
}

}  // namespace
}  // namespace oxle::ofx::detail
