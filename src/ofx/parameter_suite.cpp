// The parameter suite (eighteen functions) and the parametric parameter
// suite (seven). A parameter holds one current value and no animation: every
// call naming a time sees that value, there are no keys, and derivatives and
// integrals are zero. Writing a value marks the parameter as written.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "ofx/host.h"
#include "ofx/suites.h"

namespace oxle::ofx::detail {
namespace {

// Control points closer than this are the same point when one is added.
constexpr double kSamePoint = 1e-9;
// Neighbouring points closer than this are not interpolated between.
constexpr double kNoSpan = 1e-12;

// A handle is the object's own address, so a null handle becomes a null pointer, which the callers
// test for. Nothing else about a handle can be checked here.
ParamSet* setOf(OfxParamSetHandle handle) { return reinterpret_cast<ParamSet*>(handle); }
Param* paramOf(OfxParamHandle handle) { return reinterpret_cast<Param*>(handle); }

// Adds the defaults that depend on the type. Types with double components are handled first, then
// those with integer ones, then the rest by name; a type that matches nothing gets no extra
// properties.
void addTypeProperties(PropertySet& p, const std::string& type) {
    const int doubles = doubleDims(type);
    const int ints = intDims(type);
    // Properties such as the default and the limits hold one entry per component, so an RGBA
    // default is four times 0.0.
    const auto repeated = [](int n, PropertyValue value) {
        return std::vector<PropertyValue>(static_cast<std::size_t>(n), value);
    };
    const std::string empty;
    if (doubles > 0) {
        p.set("OfxParamPropDefault", repeated(doubles, 0.0));
        // Colours get the range 0 to 1 and none of the increment, digits or coordinate properties
        // of plain doubles.
        if (type == "OfxParamTypeRGB" || type == "OfxParamTypeRGBA") {
            p.set("OfxParamPropMin", repeated(doubles, 0.0));
            p.set("OfxParamPropMax", repeated(doubles, 1.0));
            p.set("OfxParamPropDisplayMin", repeated(doubles, 0.0));
            p.set("OfxParamPropDisplayMax", repeated(doubles, 1.0));
        } else {
            // lowest() is needed here: min() of a double is the smallest positive normal number,
            // not the most negative one.
            constexpr double kLowest = std::numeric_limits<double>::lowest();
            constexpr double kHighest = std::numeric_limits<double>::max();
            p.set("OfxParamPropMin", repeated(doubles, kLowest));
            p.set("OfxParamPropDisplayMin", repeated(doubles, kLowest));
            p.set("OfxParamPropMax", repeated(doubles, kHighest));
            p.set("OfxParamPropDisplayMax", repeated(doubles, kHighest));
            p.set("OfxParamPropIncrement", {1.0});
            p.set("OfxParamPropDigits", {2});
            p.set("OfxParamPropDoubleType", {std::string("OfxParamDoubleTypePlain")});
            p.set("OfxParamPropDefaultCoordinateSystem", {std::string("OfxParamCoordinatesCanonical")});
        }
        // Applies to colours as well, whose components are labelled x, y, z and w too. The table
        // has four labels, so doubleDims must not exceed four.
        if (doubles != 1) {
            static const char* const kLabels[] = {"x", "y", "z", "w"};
            std::vector<PropertyValue> labels;
            for (int i = 0; i < doubles; ++i) labels.emplace_back(std::string(kLabels[i]));
            p.set("OfxParamPropHasHostOverlayHandle", {1});
            p.set("OfxParamPropDimensionLabel", std::move(labels));
        }
    } else if (ints > 0) {
        // The explicit 32-bit type makes the entries integers, where the branch above stores
        // doubles.
        p.set("OfxParamPropDefault", repeated(ints, std::int32_t{0}));
        if (type == "OfxParamTypeChoice") {
            // Starts with no entries; textValues and the menus depend on the options the plug-in
            // adds later.
            p.set("OfxParamPropChoiceOption", {});
            // A boolean gets its default and no limits. For integers min() is the most negative
            // value, unlike for doubles.
            p.set("OfxParamPropChoiceOrder", {});
        } else if (type != "OfxParamTypeBoolean") {
            p.set("OfxParamPropMin", repeated(ints, std::numeric_limits<std::int32_t>::min()));
            p.set("OfxParamPropDisplayMin", repeated(ints, std::numeric_limits<std::int32_t>::min()));
            p.set("OfxParamPropMax", repeated(ints, std::numeric_limits<std::int32_t>::max()));
            p.set("OfxParamPropDisplayMax", repeated(ints, std::numeric_limits<std::int32_t>::max()));
        }
    } else if (type == "OfxParamTypeStrChoice") {
        p.set("OfxParamPropDefault", {empty});
        p.set("OfxParamPropChoiceOption", {});
        p.set("OfxParamPropChoiceEnum", {});
    } else if (type == "OfxParamTypeString") {
        p.set("OfxParamPropDefault", {empty});
        p.set("OfxParamPropStringMode", {std::string("OfxParamStringIsSingleLine")});
        p.set("OfxParamPropStringFilePathExists", {1});
    } else if (type == "OfxParamTypeCustom") {
        p.set("OfxParamPropDefault", {empty});
        p.set("OfxParamPropCustomCallbackV1", {static_cast<void*>(nullptr)});
    } else if (type == "OfxParamTypeGroup") {
        p.set("OfxParamPropGroupOpen", {1});
    } else if (type == "OfxParamTypePage") {
        p.set("OfxParamPropPageChild", {});
    } else if (type == "OfxParamTypeParametric") {
        // One curve over positions 0 to 1 unless the plug-in changes these properties. The curves
        // themselves are created on first use by curveOf.
        p.set("OfxParamPropParametricDimension", {1});
        p.set("OfxParamPropParametricUIColour", {});
        p.set("OfxParamPropParametricInteractBackground", {static_cast<void*>(nullptr)});
        p.set("OfxParamPropParametricRange", {0.0, 1.0});
    }
}

// Creates a parameter with its default properties, appends it to the set and hands out its
// property set, through which the plug-in then overrides the defaults. The type is not checked: an
// unknown one is accepted with the common properties alone.
OfxStatus paramDefine(OfxParamSetHandle handle, const char* type, const char* name, OfxPropertySetHandle* out) {
    ParamSet* set = setOf(handle);
    if (!set || !type || !name) return kOfxStatErrBadHandle;
    // Names are unique within a set; a second definition is refused and the first stays unchanged.
    if (set->find(name)) return kOfxStatErrExists;
    // Allocated on its own, so that handles to the parameter and its properties stay valid while
    // the list of parameters grows.
    auto param = std::make_unique<Param>();
    param->name = name;
    param->type = type;
    PropertySet& p = param->properties;
    const std::string label = name;
    const std::string empty;
    void* const none = nullptr;
    p.set("OfxPropType", {std::string("OfxTypeParameter")});
    p.set("OfxPropName", {label});
    p.set("OfxParamPropType", {param->type});
    // Labels and the script name start out as the parameter's name, so a plug-in that sets none
    // still shows something.
    p.set("OfxPropLabel", {label});
    p.set("OfxParamPropEnabled", {1});
    p.set("OfxParamPropSecret", {0});
    p.set("OfxParamPropAnimates", {1});
    p.set("OfxParamPropIsAnimating", {0});
    p.set("OfxParamPropIsAutoKeying", {0});
    p.set("OfxParamPropHint", {empty});
    p.set("OfxParamPropParent", {empty});
    p.set("OfxParamPropScriptName", {label});
    p.set("OfxParamPropCanUndo", {1});
    p.set("OfxParamPropEvaluateOnChange", {1});
    p.set("OfxParamPropPersistant", {1});
    p.set("OfxParamPropDataPtr", {none});
    p.set("OfxParamPropInteractV1", {none});
    p.set("OfxParamPropPluginMayWrite", {0});
    p.set("OfxParamPropCacheInvalidation", {std::string("OfxParamInvalidateValueChange")});
    p.set("OfxPropShortLabel", {label});
    p.set("OfxPropLongLabel", {label});
    addTypeProperties(p, param->type);
    // Taken before ownership moves into the list. The move does not relocate the object, so the
    // handle stays good. A null out is allowed.
    if (out) *out = handleOf(p);
    set->params.push_back(std::move(param));
    return kOfxStatOK;
}

// A null set or name is answered like a name that is not found. Either output may be null when the
// caller wants just the other.
OfxStatus paramGetHandle(OfxParamSetHandle handle, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* properties) {
    ParamSet* set = setOf(handle);
    Param* found = set && name ? set->find(name) : nullptr;
    if (!found) return kOfxStatErrUnknown;
    if (param) *param = reinterpret_cast<OfxParamHandle>(found);
    if (properties) *properties = handleOf(found->properties);
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle handle, OfxPropertySetHandle* out) {
    ParamSet* set = setOf(handle);
    if (!set || !out) return kOfxStatErrBadHandle;
    *out = handleOf(set->properties);
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle handle, OfxPropertySetHandle* out) {
    Param* param = paramOf(handle);
    if (!param || !out) return kOfxStatErrBadHandle;
    *out = handleOf(param->properties);
    return kOfxStatOK;
}

// A descriptor's parameter has no value slots until an instance copies it;
// they are sized here (zeros) so that a read writes every component.
void sizeSlots(Param& param) {
    // Values already there survive when the size fits, so calling this before each read or write
    // costs nothing but the check. A type without doubles ends up with an empty list, which
    // getValue and setValue use to choose the branch.
    param.doubles.resize(static_cast<std::size_t>(doubleDims(param.type)), 0.0);
    param.ints.resize(static_cast<std::size_t>(intDims(param.type)), 0);
}

// Writes one component through each pointer argument: two double pointers for a Double2D, four for
// an RGBA. The count comes from the type, so a caller passing fewer pointers causes undefined
// behaviour. A text is returned as a pointer into the parameter itself, valid until that text is
// changed.
OfxStatus getValue(Param* param, va_list args) {
    if (!param) return kOfxStatErrBadHandle;
    sizeSlots(*param);
    if (!param->doubles.empty()) {
        for (double value : param->doubles) *va_arg(args, double*) = value;
    } else if (!param->ints.empty()) {
        for (std::int32_t value : param->ints) *va_arg(args, int*) = value;
    } else if (textType(param->type)) {
        *va_arg(args, const char**) = param->text.c_str();
    } else {
        // Types without doubles, ints or text, such as groups and pages, have nothing to read.
        return kOfxStatErrBadHandle;
    }
    return kOfxStatOK;
}

// Reads one argument per component, by value, in the same order as getValue.
OfxStatus setValue(Param* param, va_list args) {
    if (!param) return kOfxStatErrBadHandle;
    // Set whatever the type is; takeWritten later passes over types that have no project value.
    param->written = true;
    sizeSlots(*param);
    if (!param->doubles.empty()) {
        // Variadic arguments arrive promoted, a float as double and a bool or short as int, so
        // these are the types to read.
        for (double& value : param->doubles) value = va_arg(args, double);
    } else if (!param->ints.empty()) {
        for (std::int32_t& value : param->ints) value = va_arg(args, int);
    } else if (textType(param->type)) {
        const char* text = va_arg(args, const char*);
        // A std::string must not be built from a null pointer, so null is stored as an empty text.
        param->text = text ? text : "";
    }
    // Unlike getValue, this reports success even for a type that holds no value.
    return kOfxStatOK;
}

// Writes 0.0 through one pointer per double component; other types get
// nothing written.
OfxStatus writeZeros(Param* param, va_list args) {
    if (!param) return kOfxStatErrBadHandle;
    // Takes as many pointers as getValue would for the same double type, so derivative and
    // integral calls have the shape of a value read.
    for (int i = 0; i < doubleDims(param->type); ++i) *va_arg(args, double*) = 0.0;
    return kOfxStatOK;
}

// Unpacks the arguments and leaves the work to getValue. Returning inside the function before
// va_end would be undefined, hence the status variable.
OfxStatus paramGetValueFn(OfxParamHandle handle, ...) {
    va_list args;
    va_start(args, handle);
    const OfxStatus status = getValue(paramOf(handle), args);
    va_end(args);
    return status;
}

// The time is not used as a value, but it has to be the argument named in va_start; otherwise it
// would be read as the first output pointer.
OfxStatus paramGetValueAtTimeFn(OfxParamHandle handle, OfxTime time, ...) {
    va_list args;
    va_start(args, time);
    const OfxStatus status = getValue(paramOf(handle), args);
    va_end(args);
    return status;
}

OfxStatus paramGetDerivativeFn(OfxParamHandle handle, OfxTime time, ...) {
    va_list args;
    va_start(args, time);
    const OfxStatus status = writeZeros(paramOf(handle), args);
    va_end(args);
    return status;
}

// Both times precede the output pointers, so va_start names the second one.
OfxStatus paramGetIntegralFn(OfxParamHandle handle, OfxTime, OfxTime time2, ...) {
    va_list args;
    va_start(args, time2);
    const OfxStatus status = writeZeros(paramOf(handle), args);
    va_end(args);
    return status;
}

OfxStatus paramSetValueFn(OfxParamHandle handle, ...) {
    va_list args;
    va_start(args, handle);
    const OfxStatus status = setValue(paramOf(handle), args);
    va_end(args);
    return status;
}

// Sets the one current value for any time, so a plug-in writing at several times leaves just the
// last write in force.
OfxStatus paramSetValueAtTimeFn(OfxParamHandle handle, OfxTime time, ...) {
    va_list args;
    va_start(args, time);
    const OfxStatus status = setValue(paramOf(handle), args);
    va_end(args);
    return status;
}

OfxStatus paramGetNumKeys(OfxParamHandle handle, unsigned int* count) {
    if (!handle || !count) return kOfxStatErrBadHandle;
    *count = 0;
    return kOfxStatOK;
}

// With zero keys every index is out of range, so no time is written.
OfxStatus paramGetKeyTime(OfxParamHandle handle, unsigned int, OfxTime*) {
    return handle ? kOfxStatErrBadIndex : kOfxStatErrBadHandle;
}

// Stores -1 as well as returning a failure, so a caller that looks at the index alone also sees
// that there is no key.
OfxStatus paramGetKeyIndex(OfxParamHandle handle, OfxTime, int, int* index) {
    if (!handle || !index) return kOfxStatErrBadHandle;
    *index = -1;
    return kOfxStatFailed;
}

// Deleting a key that does not exist counts as success, since the result is what was asked for.
OfxStatus paramDeleteKey(OfxParamHandle handle, OfxTime) { return handle ? kOfxStatOK : kOfxStatErrBadHandle; }

OfxStatus paramDeleteAllKeys(OfxParamHandle handle) { return handle ? kOfxStatOK : kOfxStatErrBadHandle; }

// The time offset and the range concern animation, so they have no effect on the copied value.
OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
    Param* destination = paramOf(to);
    const Param* source = paramOf(from);
    if (!destination || !source) return kOfxStatErrBadHandle;
    if (destination == source) return kOfxStatOK;
    // Lists are copied whole whatever the two types are; sizeSlots fits them to the destination on
    // its next read or write. Three doubles copied to a Double2D are cut to the first two there.
    destination->doubles = source->doubles;
    destination->ints = source->ints;
    destination->text = source->text;
    return kOfxStatOK;
}

// Edit groups are accepted without effect, so a plug-in that brackets its writes carries on
// normally.
OfxStatus paramEditBegin(OfxParamSetHandle, const char*) { return kOfxStatOK; }

OfxStatus paramEditEnd(OfxParamSetHandle) { return kOfxStatOK; }

// The table starts out zeroed, so a function left unassigned would be a null pointer to the
// plug-in. Members are set by name, which keeps their order in the struct out of play.
OfxParameterSuiteV1 makeParameterSuite() {
    OfxParameterSuiteV1 suite{};
    suite.paramDefine = paramDefine;
    suite.paramGetHandle = paramGetHandle;
    suite.paramSetGetPropertySet = paramSetGetPropertySet;
    suite.paramGetPropertySet = paramGetPropertySet;
    suite.paramGetValue = paramGetValueFn;
    suite.paramGetValueAtTime = paramGetValueAtTimeFn;
    suite.paramGetDerivative = paramGetDerivativeFn;
    suite.paramGetIntegral = paramGetIntegralFn;
    suite.paramSetValue = paramSetValueFn;
    suite.paramSetValueAtTime = paramSetValueAtTimeFn;
    suite.paramGetNumKeys = paramGetNumKeys;
    suite.paramGetKeyTime = paramGetKeyTime;
    suite.paramGetKeyIndex = paramGetKeyIndex;
    suite.paramDeleteKey = paramDeleteKey;
    suite.paramDeleteAllKeys = paramDeleteAllKeys;
    suite.paramCopy = paramCopy;
    suite.paramEditBegin = paramEditBegin;
    suite.paramEditEnd = paramEditEnd;
    return suite;
}

// The curve of a parametric parameter, growing the list of curves to reach
// it; null for a null parameter or a negative index.
std::vector<ControlPoint>* curveOf(OfxParamHandle handle, int curve) {
    Param* param = paramOf(handle);
    if (!param || curve < 0) return nullptr;
    // Asking for curve 2 when there is one curve adds two empty ones. Even a read may grow the
    // list, and growing can move the curves, so a pointer from an earlier call for this parameter
    // must not be kept.
    if (curve >= static_cast<int>(param->curves.size())) param->curves.resize(static_cast<std::size_t>(curve) + 1);
    return &param->curves[static_cast<std::size_t>(curve)];
}

// The point of the curve at index, or null when there is none.
ControlPoint* pointOf(std::vector<ControlPoint>* points, int index) {
    // Accepts null points, so callers can pass the result of curveOf straight in and test once.
    if (!points || index < 0 || index >= static_cast<int>(points->size())) return nullptr;
    return &(*points)[static_cast<std::size_t>(index)];
}

// Restores the order that curveValue relies on and has to follow any change of position. Points at
// the same position are ordered by value, so their order does not depend on how they were added.
void sortPoints(std::vector<ControlPoint>& points) {
    std::sort(points.begin(), points.end(), [](const ControlPoint& a, const ControlPoint& b) {
        return a.position != b.position ? a.position < b.position : a.value < b.value;
    });
}

// Interpolates linearly between the two points around the position; before the first and after the
// last point the curve stays level. A curve without points gives 0.
OfxStatus curveValue(OfxParamHandle handle, int curve, OfxTime, double position, double* out) {
    std::vector<ControlPoint>* found = curveOf(handle, curve);
    if (!found || !out) return kOfxStatErrBadHandle;
    // Every writer keeps the points sorted by position.
    const std::vector<ControlPoint>& points = *found;
    if (points.empty()) {
        *out = 0.0;
    } else if (position <= points.front().position) {
        *out = points.front().value;
    } else if (position >= points.back().position) {
        *out = points.back().value;
    } else {
        // The position lies strictly between the first and last points here, so the search can
        // start at the second point and always finds one; after - 1 is valid too.
        const auto after = std::find_if(points.begin() + 1, points.end(),
                                        [position](const ControlPoint& p) { return p.position >= position; });
        const ControlPoint& a = *(after - 1);
        const ControlPoint& b = *after;
        // With points (0, 0), (0.5, 1) and (1, 0.2), position 0.75 falls between the last two: 1 +
        // 0.25 * (0.2 - 1) / 0.5 = 0.6. A span of almost nothing takes the later point's value,
        // which avoids dividing by it.
        const double span = b.position - a.position;
        *out = span > kNoSpan ? a.value + (position - a.position) * (b.value - a.value) / span : b.value;
    }
    return kOfxStatOK;
}

// A curve that did not exist yet is created empty and counted as 0; a negative curve index is
// reported as a bad handle.
OfxStatus pointCount(OfxParamHandle handle, int curve, double, int* out) {
    const std::vector<ControlPoint>* points = curveOf(handle, curve);
    if (!points || !out) return kOfxStatErrBadHandle;
    *out = static_cast<int>(points->size());
    return kOfxStatOK;
}

// A bad handle, curve or index all end in the same bad-index status. Position and value may each
// be null.
OfxStatus getPoint(OfxParamHandle handle, int curve, double, int index, double* position, double* value) {
    const ControlPoint* point = pointOf(curveOf(handle, curve), index);
    if (!point) return kOfxStatErrBadIndex;
    if (position) *position = point->position;
    if (value) *value = point->value;
    return kOfxStatOK;
}

// Replaces position and value together. Points are not merged here, so two may share a position.
OfxStatus setPoint(OfxParamHandle handle, int curve, double, int index, double position, double value, bool) {
    std::vector<ControlPoint>* points = curveOf(handle, curve);
    ControlPoint* point = pointOf(points, index);
    if (!point) return kOfxStatErrBadIndex;
    *point = {position, value};
    // The moved point may end up at another index: with points at 0, 0.5 and 1, moving index 0 to
    // 0.7 makes it index 1. Callers going through the points by index have to allow for that.
    sortPoints(*points);
    return kOfxStatOK;
}

OfxStatus addPoint(OfxParamHandle handle, int curve, double, double position, double value, bool) {
    std::vector<ControlPoint>* points = curveOf(handle, curve);
    if (!points) return kOfxStatErrBadHandle;
    for (ControlPoint& point : *points) {
        // A point already at this position takes the new value and keeps its own position, so the
        // order by position holds without sorting.
        if (std::abs(point.position - position) < kSamePoint) {
            point.value = value;
            return kOfxStatOK;
        }
    }
    points->push_back({position, value});
    sortPoints(*points);
    return kOfxStatOK;
}

OfxStatus deletePoint(OfxParamHandle handle, int curve, int index) {
    std::vector<ControlPoint>* points = curveOf(handle, curve);
    // Also covers a null curve, since pointOf returns null for it; points may be dereferenced just
    // after this test.
    if (!pointOf(points, index)) return kOfxStatErrBadIndex;
    // Removing a point leaves the others in order, but those after it move down by one index.
    points->erase(points->begin() + index);
    return kOfxStatOK;
}

OfxStatus deleteAllPoints(OfxParamHandle handle, int curve) {
    std::vector<ControlPoint>* points = curveOf(handle, curve);
    if (!points) return kOfxStatErrBadHandle;
    // The curve itself stays in the list, empty, and then evaluates to 0.
    points->clear();
    return kOfxStatOK;
}

OfxParametricParameterSuiteV1 makeParametricSuite() {
    OfxParametricParameterSuiteV1 suite{};
    suite.parametricParamGetValue = curveValue;
    suite.parametricParamGetNControlPoints = pointCount;
    suite.parametricParamGetNthControlPoint = getPoint;
    suite.parametricParamSetNthControlPoint = setPoint;
    suite.parametricParamAddControlPoint = addPoint;
    suite.parametricParamDeleteControlPoint = deletePoint;
    suite.parametricParamDeleteAllControlPoints = deleteAllPoints;
    return suite;
}

// Built once and kept for the life of the program, because the functions below give out their
// addresses and plug-ins may hold on to them.
const OfxParameterSuiteV1 gParamSuite = makeParameterSuite();
const OfxParametricParameterSuiteV1 gParametricSuite = makeParametricSuite();

}  // namespace

const OfxParameterSuiteV1* parameterSuite() { return &gParamSuite; }

const OfxParametricParameterSuiteV1* parametricSuite() { return &gParametricSuite; }

}  // namespace oxle::ofx::detail
