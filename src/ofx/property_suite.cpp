// The property suite: eighteen functions over PropertySet, schema-free.
// Reading a name a set lacks answers 3 and records the name for diagnostics.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ofx/host.h"
#include "ofx/suites.h"

namespace oxle::ofx::detail {
namespace {

// A handle is the set's own address under an opaque type. Null stays null, so callers test the
// result before using it.
PropertySet* setOf(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }

// Records a name a set lacks, with the set's own name in brackets when it
// has one (a clip's set records the clip).
void unknownName(const PropertySet& set, const char* name) {
    // A set without a usable name yields an empty owner here, and then the bare property name is
    // recorded.
    const std::string owner = set.str("OfxPropName", 0);
    recordUnknownProperty(owner.empty() ? std::string(name) : std::string(name) + " (" + owner + ")");
}

// The values of a property the set holds, or null once the name is recorded
// as unknown.
std::vector<PropertyValue>* known(PropertySet& set, const char* name) {
    // A property that exists but holds no values is still known; reading it fails later on the
    // index, not on the name.
    const auto found = set.values.find(std::string_view(name));
    if (found != set.values.end()) return &found->second;
    unknownName(set, name);
    return nullptr;
}

// Overload resolution on the argument picks the alternative an element holds. Text is copied into
// a std::string, so the caller's buffer may go away after the call, and a null string is stored as
// an empty one.
PropertyValue stored(void* value) { return value; }
PropertyValue stored(const char* value) { return std::string(value ? value : ""); }
PropertyValue stored(double value) { return value; }
PropertyValue stored(int value) { return static_cast<std::int32_t>(value); }

template <typename T>
OfxStatus propSet(OfxPropertySetHandle handle, const char* name, int index, T value) {
    PropertySet* set = setOf(handle);
    if (!set || !name || index < 0) return kOfxStatErrBadHandle;
    // Indexing creates the property when the set lacks it, and the write below replaces an element
    // whatever type it held before.
    std::vector<PropertyValue>& list = set->values[name];
    // A gap is filled with integer zeros: writing index 2 of an empty property leaves 0, 0, value.
    // Such a filler reads back as 0, 0.0 or a null pointer, but is refused as a string.
    if (index >= static_cast<int>(list.size())) list.resize(static_cast<std::size_t>(index) + 1, std::int32_t{0});
    list[static_cast<std::size_t>(index)] = stored(value);
    return kOfxStatOK;
}

template <typename T>
OfxStatus propSetN(OfxPropertySetHandle handle, const char* name, int count, const T* values) {
    // An array the caller left out cannot be read; nothing changes.
    if (!values && count > 0) return kOfxStatErrBadHandle;
    for (int i = 0; i < count; ++i) propSet<T>(handle, name, i, values[i]);
    // The loop only overwrites or grows, so a longer old list must be cut here: two values set
    // over four leave two. A count of zero or less leaves the property present but empty.
    if (PropertySet* set = setOf(handle); set && name)
        set->values[name].resize(static_cast<std::size_t>(std::max(count, 0)), std::int32_t{0});
    return kOfxStatOK;
}

// The element converted to the wanted type, or the status refusing it.
OfxStatus convert(PropertyValue& element, void** out) {
    if (auto* p = std::get_if<void*>(&element)) {
        *out = *p;
        return kOfxStatOK;
    }
    // An integer zero counts as a null pointer because propSet and propSetN pad with it; any other
    // integer is refused.
    if (auto* i = std::get_if<std::int32_t>(&element); i && *i == 0) {
        *out = nullptr;
        return kOfxStatOK;
    }
    return kOfxStatErrValue;
}

OfxStatus convert(PropertyValue& element, char** out) {
    // The caller gets a pointer into the stored string, not a copy, so it holds only until that
    // element is changed or removed.
    auto* s = std::get_if<std::string>(&element);
    if (!s) return kOfxStatErrValue;
    *out = s->data();
    return kOfxStatOK;
}

OfxStatus convert(PropertyValue& element, double* out) {
    if (auto* i = std::get_if<std::int32_t>(&element)) {
        *out = *i;
        return kOfxStatOK;
    }
    if (auto* d = std::get_if<double>(&element)) {
        *out = *d;
        return kOfxStatOK;
    }
    return kOfxStatErrValue;
}

OfxStatus convert(PropertyValue& element, int* out) {
    if (auto* i = std::get_if<std::int32_t>(&element)) {
        *out = *i;
        return kOfxStatOK;
    }
    if (auto* d = std::get_if<double>(&element)) {
        // Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2) and large values are pinned,
        // so 3e9 gives 2147483647. The clamp must come before the cast, since casting an
        // out-of-range double to int is undefined, and NaN is sorted out first for the same
        // reason.
        constexpr double kLowest = std::numeric_limits<std::int32_t>::lowest();
        constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
        const double whole = std::trunc(*d);
        *out = std::isnan(whole) ? 0 : static_cast<int>(std::clamp(whole, kLowest, kHighest));
        return kOfxStatOK;
    }
    return kOfxStatErrValue;
}

template <typename T>
OfxStatus propGet(OfxPropertySetHandle handle, const char* name, int index, T* out) {
    // The checks run in a fixed order: bad arguments, unknown name, bad index, wrong type. Only a
    // request with usable arguments can therefore record an unknown name.
    PropertySet* set = setOf(handle);
    if (!set || !name || !out) return kOfxStatErrBadHandle;
    std::vector<PropertyValue>* list = known(*set, name);
    if (!list) return kOfxStatErrUnknown;
    if (index < 0 || index >= static_cast<int>(list->size())) return kOfxStatErrBadIndex;
    // The type of &value selects the convert overload. Going through a local leaves the caller's
    // variable untouched when the conversion is refused.
    T value{};
    const OfxStatus status = convert((*list)[static_cast<std::size_t>(index)], &value);
    if (status == kOfxStatOK) *out = value;
    return status;
}

template <typename T>
OfxStatus propGetN(OfxPropertySetHandle handle, const char* name, int count, T* out) {
    // Asking for no values succeeds without looking at the handle, the name or the output array.
    if (count <= 0) return kOfxStatOK;
    // Passing null on lets propGet refuse it, before out + i is ever formed from a null pointer.
    if (!out) return propGet<T>(handle, name, 0, nullptr);
    // Reading stops at the first failure, and the elements before it stay written: three asked of
    // a two-value property fill two and answer kOfxStatErrBadIndex.
    for (int i = 0; i < count; ++i)
        if (const OfxStatus status = propGet<T>(handle, name, i, out + i); status != kOfxStatOK) return status;
    return kOfxStatOK;
}

OfxStatus propReset(OfxPropertySetHandle handle, const char* name) {
    // The values go but the name stays, so propGetDimension then answers a count of 0 instead of
    // an unknown property.
    if (PropertySet* set = setOf(handle); set && name) set->values[name].clear();
    return kOfxStatOK;
}

OfxStatus propGetDimension(OfxPropertySetHandle handle, const char* name, int* count) {
    PropertySet* set = setOf(handle);
    if (!set || !name || !count) return kOfxStatErrBadHandle;
    const std::vector<PropertyValue>* list = known(*set, name);
    if (!list) return kOfxStatErrUnknown;
    *count = static_cast<int>(list->size());
    return kOfxStatOK;
}

OfxPropertySuiteV1 makePropertySuite() {
    OfxPropertySuiteV1 suite{};
    // Strings are set through const char* but read through char*, hence the different template
    // arguments of the string setters and getters.
    suite.propSetPointer = propSet<void*>;
    suite.propSetString = propSet<const char*>;
    suite.propSetDouble = propSet<double>;
    suite.propSetInt = propSet<int>;
    suite.propSetPointerN = propSetN<void*>;
    suite.propSetStringN = propSetN<const char*>;
    suite.propSetDoubleN = propSetN<double>;
    suite.propSetIntN = propSetN<int>;
    suite.propGetPointer = propGet<void*>;
    suite.propGetString = propGet<char*>;
    suite.propGetDouble = propGet<double>;
    suite.propGetInt = propGet<int>;
    suite.propGetPointerN = propGetN<void*>;
    suite.propGetStringN = propGetN<char*>;
    suite.propGetDoubleN = propGetN<double>;
    suite.propGetIntN = propGetN<int>;
    suite.propReset = propReset;
    suite.propGetDimension = propGetDimension;
    return suite;
}

// One constant table serves all callers; having static storage, it keeps the pointer from
// propertySuite() valid for as long as the module is loaded.
const OfxPropertySuiteV1 gPropertySuite = makePropertySuite();

}  // namespace

const OfxPropertySuiteV1* propertySuite() { return &gPropertySuite; }

}  // namespace oxle::ofx::detail
