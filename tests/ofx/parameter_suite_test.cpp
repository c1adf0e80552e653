/*
 * Calls the host's parameter and parametric parameter suites through the function tables that
 * fetchSuite returns, as a plug-in would, and checks both the status codes and the host objects
 * behind them. A handle is simply the address of a ParamSet or Param, so a test can change an
 * object through the suite and read its fields directly, or the other way round. The usual path is
 * to define a parameter on a fresh set, optionally run initValue on it, call suite functions and
 * compare. Sets are local to each test, so the tests don't depend on each other's order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ofx/host.h"

namespace oxle::ofx::detail {
namespace {

// The table arrives as an untyped pointer, so the cast is right only while the suite name and
// version 1 belong to this struct. curves() depends on the same pairing.
const OfxParameterSuiteV1& params() {
    return *static_cast<const OfxParameterSuiteV1*>(fetchSuite(nullptr, "OfxParameterSuite", 1));
}

const OfxParametricParameterSuiteV1& curves() {
    return *static_cast<const OfxParametricParameterSuiteV1*>(fetchSuite(nullptr, "OfxParametricParameterSuite", 1));
}

// These handles carry no ownership. They are good only while the set or parameter they point at is
// alive and stays at its address.
OfxParamSetHandle parameterSuiteHandle(ParamSet& set) { return reinterpret_cast<OfxParamSetHandle>(&set); }
OfxParamHandle parameterSuiteHandle(Param& param) { return reinterpret_cast<OfxParamHandle>(&param); }

// Defines one parameter on a fresh set and hands it back.
struct Defined {
    ParamSet set;
    // Points at the parameter that belongs to set, so it must not be used after this Defined is
    // gone.
    Param* param = nullptr;

    // EXPECT is used because GoogleTest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    Defined(const char* type, const char* name = "p") {
        EXPECT_EQ(params().paramDefine(parameterSuiteHandle(set), type, name, nullptr), kOfxStatOK);
        param = set.find(name);
    }
};

TEST(OfxParameterSuite, DefineNamesOnceAndFindsByName) {
    ParamSet set;
    OfxPropertySetHandle properties = nullptr;
    ASSERT_EQ(params().paramDefine(parameterSuiteHandle(set), "OfxParamTypeDouble", "gain", &properties), kOfxStatOK);
    // The name alone decides a clash: a different type doesn't help, and the size and type checks
    // below show that the first definition stays as it was.
    EXPECT_EQ(params().paramDefine(parameterSuiteHandle(set), "OfxParamTypeInteger", "gain", nullptr),
              kOfxStatErrExists);
    EXPECT_EQ(params().paramDefine(parameterSuiteHandle(set), "OfxParamTypeInteger", nullptr, nullptr),
              kOfxStatErrBadHandle);
    EXPECT_EQ(params().paramDefine(nullptr, "OfxParamTypeInteger", "x", nullptr), kOfxStatErrBadHandle);
    // Has to be an ASSERT, because the following lines index params[0]. The count of 1 also proves
    // that the three refused defines added nothing.
    ASSERT_EQ(set.params.size(), 1u);
    EXPECT_EQ(set.params[0]->type, "OfxParamTypeDouble");
    EXPECT_EQ(properties, reinterpret_cast<OfxPropertySetHandle>(&set.params[0]->properties));

    OfxParamHandle found = nullptr;
    OfxPropertySetHandle foundProperties = nullptr;
    EXPECT_EQ(params().paramGetHandle(parameterSuiteHandle(set), "gain", &found, &foundProperties), kOfxStatOK);
    EXPECT_EQ(found, parameterSuiteHandle(*set.params[0]));
    EXPECT_EQ(foundProperties, properties);
    // Lookup answers a missing name and a null set with the same status, whereas paramDefine
    // reports a null set as a bad handle.
    EXPECT_EQ(params().paramGetHandle(parameterSuiteHandle(set), "none", &found, nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(params().paramGetHandle(nullptr, "gain", &found, nullptr), kOfxStatErrUnknown);

    OfxPropertySetHandle own = nullptr;
    EXPECT_EQ(params().paramSetGetPropertySet(parameterSuiteHandle(set), &own), kOfxStatOK);
    // The set's property handle has the address of the set itself, while a parameter's property
    // handle is the address of its properties member.
    EXPECT_EQ(own, reinterpret_cast<OfxPropertySetHandle>(&set));
    EXPECT_EQ(params().paramSetGetPropertySet(nullptr, &own), kOfxStatErrBadHandle);
}

TEST(OfxParameterSuite, DefineGivesEachTypeItsProperties) {
    const Defined plain("OfxParamTypeDouble");
    const PropertySet& d = plain.param->properties;
    EXPECT_EQ(d.str("OfxParamPropScriptName", 0), "p");
    EXPECT_EQ(d.str("OfxParamPropCacheInvalidation", 0), "OfxParamInvalidateValueChange");
    // This is the lowest finite double, so an unconfigured Double has no practical lower limit,
    // and its display maximum is likewise the largest finite double.
    EXPECT_EQ(d.num("OfxParamPropMin", 0, 0), -1.7976931348623157e308);
    EXPECT_EQ(d.num("OfxParamPropDisplayMax", 0, 0), std::numeric_limits<double>::max());
    EXPECT_EQ(d.num("OfxParamPropDigits", 0, 0), 2);
    EXPECT_FALSE(d.has("OfxParamPropHasHostOverlayHandle"));
    EXPECT_FALSE(d.has("OfxParamPropDimensionLabel"));

    const Defined rgb("OfxParamTypeRGB");
    const PropertySet& c = rgb.param->properties;
    EXPECT_EQ(c.dimension("OfxParamPropMin"), 3);
    // Index 2 is the last of the three components, so this also shows that the colour range 0 to 1
    // is filled in beyond the first one.
    EXPECT_EQ(c.num("OfxParamPropMin", 2, -1), 0.0);
    EXPECT_EQ(c.num("OfxParamPropMax", 2, -1), 1.0);
    // Joining the labels checks their text and order at once: swapping the first two would give
    // "yxz".
    EXPECT_EQ(c.str("OfxParamPropDimensionLabel", 0) + c.str("OfxParamPropDimensionLabel", 1) +
                  c.str("OfxParamPropDimensionLabel", 2),
              "xyz");
    EXPECT_EQ(c.dimension("OfxParamPropDimensionLabel"), 3);
    EXPECT_FALSE(c.has("OfxParamPropIncrement"));
    EXPECT_FALSE(c.has("OfxParamPropDigits"));

    // The temporary Defined lives until the end of the full expression, so its parameter is still
    // valid while the property is read.
    for (const char* type : {"OfxParamTypeDouble2D", "OfxParamTypeRGBA"})
        EXPECT_EQ(Defined(type).param->properties.num("OfxParamPropHasHostOverlayHandle", 0, 0), 1) << type;
    EXPECT_EQ(Defined("OfxParamTypeRGBA").param->properties.str("OfxParamPropDimensionLabel", 3), "w");

    const Defined integer("OfxParamTypeInteger2D");
    // Integer limits are those of a 32-bit int, read here as doubles, which represent both ends
    // exactly. Index 1 is the second component of the 2D type.
    EXPECT_EQ(integer.param->properties.num("OfxParamPropMin", 1, 0), -2147483648.0);
    EXPECT_EQ(integer.param->properties.num("OfxParamPropMax", 1, 0), 2147483647.0);
    const Defined choice("OfxParamTypeChoice");
    EXPECT_TRUE(choice.param->properties.has("OfxParamPropChoiceOrder"));
    EXPECT_EQ(choice.param->properties.dimension("OfxParamPropChoiceOption"), 0);
    EXPECT_FALSE(choice.param->properties.has("OfxParamPropMin"));
    const Defined strChoice("OfxParamTypeStrChoice");
    EXPECT_TRUE(strChoice.param->properties.has("OfxParamPropChoiceEnum"));
    EXPECT_FALSE(strChoice.param->properties.has("OfxParamPropChoiceOrder"));
    EXPECT_EQ(Defined("OfxParamTypeParametric").param->properties.num("OfxParamPropParametricRange", 1, 0), 1.0);

    // A push button has the common properties alone.
    const Defined button("OfxParamTypePushButton");
    // An exact count, so adding or removing a property that push buttons receive means changing
    // this number too.
    EXPECT_EQ(button.param->properties.values.size(), 21u);
    EXPECT_FALSE(button.param->properties.has("OfxParamPropDefault"));
}

TEST(OfxParameterSuite, ValuesAreOneCurrentValueAtEveryTime) {
    Defined d("OfxParamTypeDouble3D");
    initValue(*d.param);
    OfxParamHandle p = parameterSuiteHandle(*d.param);
    // The values are C variadic arguments, so they must be written as doubles. A plain 1 would be
    // passed as an int and misread by the host.
    EXPECT_EQ(params().paramSetValueAtTime(p, 7.0, 1.5, -2.0, 3.25), kOfxStatOK);
    EXPECT_TRUE(d.param->written);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(params().paramGetValue(p, &x, &y, &z), kOfxStatOK);
    // The weights 1, 10 and 100 make the order matter: 1.5 - 20 + 325 is 306.5, while swapping x
    // and y would give 338.
    EXPECT_EQ(x + y * 10 + z * 100, 1.5 - 20 + 325);
    double tx = 0, ty = 0, tz = 0;
    EXPECT_EQ(params().paramGetValueAtTime(p, 99.0, &tx, &ty, &tz), kOfxStatOK);
    EXPECT_EQ(tx, x);
    EXPECT_EQ(ty, y);
    EXPECT_EQ(tz, z);
    // The integral is zero even though the value isn't. The outputs still hold 1.5, -2 and 3.25
    // from the read before, so leaving them unwritten would give 2.75 and fail.
    EXPECT_EQ(params().paramGetIntegral(p, 0.0, 50.0, &tx, &ty, &tz), kOfxStatOK);
    EXPECT_EQ(tx + ty + tz, 0.0);
    // Starting from 1 shows that the derivative call really writes its zeros, since untouched
    // outputs would add up to 3.
    x = y = z = 1;
    EXPECT_EQ(params().paramGetDerivative(p, 3.0, &x, &y, &z), kOfxStatOK);
    EXPECT_EQ(x + y + z, 0.0);

    unsigned int keys = 9;
    double time = -5;
    int index = 0;
    EXPECT_EQ(params().paramGetNumKeys(p, &keys), kOfxStatOK);
    EXPECT_EQ(keys, 0u);
    // The two key lookups fail differently: a bad key index leaves time at -5, while a search
    // without a match overwrites index with -1.
    EXPECT_EQ(params().paramGetKeyTime(p, 0, &time), kOfxStatErrBadIndex);
    EXPECT_EQ(time, -5);
    EXPECT_EQ(params().paramGetKeyIndex(p, 1.0, 0, &index), kOfxStatFailed);
    EXPECT_EQ(index, -1);
    // Deleting from a parameter without keys counts as success, for a single key as well as for
    // all of them.
    EXPECT_EQ(params().paramDeleteKey(p, 1.0), kOfxStatOK);
    EXPECT_EQ(params().paramDeleteAllKeys(p), kOfxStatOK);
    EXPECT_EQ(params().paramGetNumKeys(nullptr, &keys), kOfxStatErrBadHandle);

    // Integers and choices are ints; values are stored unchecked.
    Defined choice("OfxParamTypeChoice");
    int option = -1;
    EXPECT_EQ(params().paramGetValue(parameterSuiteHandle(*choice.param), &option), kOfxStatOK);
    EXPECT_EQ(option, 0);
    // This choice has no options at all, yet 41 is accepted and comes back unchanged below.
    EXPECT_EQ(params().paramSetValue(parameterSuiteHandle(*choice.param), 41), kOfxStatOK);
    EXPECT_EQ(params().paramGetValue(parameterSuiteHandle(*choice.param), &option), kOfxStatOK);
    EXPECT_EQ(option, 41);
}

// Neither parameter here goes through initValue, so reads and writes must cope with storage that
// was never filled. The outputs start at 7, and a component left unwritten would spoil the zero
// sum.
TEST(OfxParameterSuite, ADescriptorsParameterReadsZerosInEveryComponent) {
    Defined d("OfxParamTypeRGBA");
    double c[4] = {7, 7, 7, 7};
    EXPECT_EQ(params().paramGetValue(parameterSuiteHandle(*d.param), &c[0], &c[1], &c[2], &c[3]), kOfxStatOK);
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.0);
    Defined i("OfxParamTypeInteger3D");
    EXPECT_EQ(params().paramSetValue(parameterSuiteHandle(*i.param), 1, 2, 3), kOfxStatOK);
    // The set call alone must size the storage to the three components of the type and keep their
    // order.
    EXPECT_EQ(i.param->ints, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(OfxParameterSuite, TextsPushButtonsAndNullHandles) {
    Defined s("OfxParamTypeString");
    initValue(*s.param);
    OfxParamHandle p = parameterSuiteHandle(*s.param);
    EXPECT_EQ(params().paramSetValue(p, "a path"), kOfxStatOK);
    const char* text = nullptr;
    EXPECT_EQ(params().paramGetValue(p, &text), kOfxStatOK);
    EXPECT_STREQ(text, "a path");
    // The cast makes the variadic argument a const char*, the type the host reads for a string.
    // Null is stored as empty text, and the next read gives a real pointer to "" instead of null.
    EXPECT_EQ(params().paramSetValue(p, static_cast<const char*>(nullptr)), kOfxStatOK);
    EXPECT_EQ(params().paramGetValue(p, &text), kOfxStatOK);
    EXPECT_STREQ(text, "");

    Defined button("OfxParamTypePushButton");
    int ignored = 0;
    // A push button has no value to return, so reading fails even with a proper handle. Setting it
    // succeeds and has the written flag as its visible effect.
    EXPECT_EQ(params().paramGetValue(parameterSuiteHandle(*button.param), &ignored), kOfxStatErrBadHandle);
    EXPECT_FALSE(button.param->written);
    EXPECT_EQ(params().paramSetValue(parameterSuiteHandle(*button.param), 1), kOfxStatOK);
    EXPECT_TRUE(button.param->written);

    EXPECT_EQ(params().paramGetValue(nullptr, &ignored), kOfxStatErrBadHandle);
    EXPECT_EQ(params().paramSetValue(nullptr, 1), kOfxStatErrBadHandle);
    EXPECT_EQ(params().paramGetPropertySet(nullptr, nullptr), kOfxStatErrBadHandle);
}

TEST(OfxParameterSuite, CopyTakesTheValueAndLeavesCurvesAndTheFlag) {
    ParamSet set;
    params().paramDefine(parameterSuiteHandle(set), "OfxParamTypeDouble2D", "a", nullptr);
    params().paramDefine(parameterSuiteHandle(set), "OfxParamTypeDouble2D", "b", nullptr);
    // The references stay usable through the test because both parameters are defined before they
    // are taken and nothing is added to the set afterwards.
    Param& a = *set.find("a");
    Param& b = *set.find("b");
    initValue(a);
    initValue(b);
    a.doubles = {1, 2};
    // The source gets one curve and the target two, so a size of 2 after the copy means the target
    // kept its own.
    a.curves = {{{0, 1}}};
    b.curves = {{}, {{0.5, 3}}};
    // The flags differ on purpose: if the copy took the flag over from a, b would lose it.
    b.written = true;
    const OfxRangeD range{0, 10};
    // The target comes first and the source second. The time offset 5 and the range don't alter
    // what is copied, as there is one value for all times.
    EXPECT_EQ(params().paramCopy(parameterSuiteHandle(b), parameterSuiteHandle(a), 5.0, &range), kOfxStatOK);
    EXPECT_EQ(b.doubles, (std::vector<double>{1, 2}));
    EXPECT_EQ(b.curves.size(), 2u);
    EXPECT_TRUE(b.written);
    EXPECT_FALSE(a.written);
    // Copying a parameter onto itself is allowed, and so is a null range.
    EXPECT_EQ(params().paramCopy(parameterSuiteHandle(a), parameterSuiteHandle(a), 0.0, nullptr), kOfxStatOK);
    EXPECT_EQ(params().paramCopy(nullptr, parameterSuiteHandle(a), 0.0, nullptr), kOfxStatErrBadHandle);
}

TEST(OfxParametricSuite, CurvesInterpolateLinearlyAndClampAtTheEnds) {
    Defined d("OfxParamTypeParametric");
    OfxParamHandle p = parameterSuiteHandle(*d.param);
    // The point at position 1 is added before the one at 0, so the results below depend on the
    // curve being kept in order of position.
    EXPECT_EQ(curves().parametricParamAddControlPoint(p, 0, 0.0, 1.0, 10.0, false), kOfxStatOK);
    EXPECT_EQ(curves().parametricParamAddControlPoint(p, 0, 0.0, 0.0, 0.0, false), kOfxStatOK);
    const struct {
        double position;
        // Between the points (0, 0) and (1, 10), position 0.25 gives 0 + 0.25 * 10 = 2.5.
        // Positions -1 and 2 lie outside and take the value of the nearest end.
        double value;
    } cases[] = {{0.25, 2.5}, {-1, 0}, {2, 10}, {0, 0}, {1, 10}};
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(curves().parametricParamGetValue(p, 0, 0.0, c.position, &value), kOfxStatOK);
        EXPECT_DOUBLE_EQ(value, c.value) << c.position;
    }
    // Sorted on insertion.
    double position = -1;
    // The value output may be null when just the position is wanted.
    EXPECT_EQ(curves().parametricParamGetNthControlPoint(p, 0, 0.0, 0, &position, nullptr), kOfxStatOK);
    EXPECT_EQ(position, 0.0);

    double value = -1;
    // Curve 1 has no points, and evaluating it succeeds with 0. A negative curve index or a null
    // output is refused as a bad handle.
    EXPECT_EQ(curves().parametricParamGetValue(p, 1, 0.0, 0.5, &value), kOfxStatOK);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(curves().parametricParamGetValue(p, -1, 0.0, 0.5, &value), kOfxStatErrBadHandle);
    EXPECT_EQ(curves().parametricParamGetValue(p, 0, 0.0, 0.5, nullptr), kOfxStatErrBadHandle);
}

TEST(OfxParametricSuite, NearPointsAndReplacedPoints) {
    Defined d("OfxParamTypeParametric");
    OfxParamHandle p = parameterSuiteHandle(*d.param);
    // Two points placed 1e-13 apart: between them the later one holds.
    curves().parametricParamAddControlPoint(p, 0, 0.0, 0.0, 0.0, false);
    // The points start far apart and are then moved together, because adding the second one that
    // close would replace the first instead.
    curves().parametricParamAddControlPoint(p, 0, 0.0, 1.0, 0.0, false);
    EXPECT_EQ(curves().parametricParamSetNthControlPoint(p, 0, 0.0, 0, 0.5, 1.0, false), kOfxStatOK);
    EXPECT_EQ(curves().parametricParamSetNthControlPoint(p, 0, 0.0, 1, 0.5 + 1e-13, 7.0, false), kOfxStatOK);
    double value = 0;
    EXPECT_EQ(curves().parametricParamGetValue(p, 0, 0.0, 0.5 + 0.5e-13, &value), kOfxStatOK);
    // Plain interpolation at the midpoint would give (1 + 7) / 2 = 4, so 7 shows that the tiny gap
    // is treated as a step.
    EXPECT_EQ(value, 7.0);

    // An add within 1e-9 of a point replaces its value.
    EXPECT_EQ(curves().parametricParamDeleteAllControlPoints(p, 0), kOfxStatOK);
    curves().parametricParamAddControlPoint(p, 0, 0.0, 0.5, 1.0, false);
    EXPECT_EQ(curves().parametricParamAddControlPoint(p, 0, 0.0, 0.5 + 1e-10, 4.0, false), kOfxStatOK);
    int count = 0;
    EXPECT_EQ(curves().parametricParamGetNControlPoints(p, 0, 0.0, &count), kOfxStatOK);
    EXPECT_EQ(count, 1);
    double position = 0;
    curves().parametricParamGetNthControlPoint(p, 0, 0.0, 0, &position, &value);
    // The existing point keeps its position exactly: it stays at 0.5 and does not move to 0.5 +
    // 1e-10, though its value becomes 4.
    EXPECT_EQ(position, 0.5);
    EXPECT_EQ(value, 4.0);

    // With one point left, index 0 is the only valid one. The refused delete leaves it in place
    // for the next call.
    EXPECT_EQ(curves().parametricParamDeleteControlPoint(p, 0, 1), kOfxStatErrBadIndex);
    EXPECT_EQ(curves().parametricParamDeleteControlPoint(p, 0, 0), kOfxStatOK);
    EXPECT_EQ(curves().parametricParamGetNControlPoints(p, 0, 0.0, &count), kOfxStatOK);
    EXPECT_EQ(count, 0);
}

TEST(OfxParametricSuite, CurvesGrowOnDemandAndBadIndicesAnswerAsTheSlotSays) {
    Defined d("OfxParamTypeParametric");
    OfxParamHandle p = parameterSuiteHandle(*d.param);
    int count = -1;
    // Even this read creates storage: asking for curve 3 makes curves 0 to 3, hence the size of 4
    // below.
    EXPECT_EQ(curves().parametricParamGetNControlPoints(p, 3, 0.0, &count), kOfxStatOK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(d.param->curves.size(), 4u);
    for (const auto& curve : d.param->curves) EXPECT_TRUE(curve.empty());

    double position = 0;
    double value = 0;
    EXPECT_EQ(curves().parametricParamGetNthControlPoint(p, 0, 0.0, 0, &position, &value), kOfxStatErrBadIndex);
    // A null parameter gives a bad index here, but a bad handle from the calls that count, add or
    // delete points. Callers see these exact codes, so the difference has to be kept.
    EXPECT_EQ(curves().parametricParamGetNthControlPoint(nullptr, 0, 0.0, 0, &position, &value), kOfxStatErrBadIndex);
    EXPECT_EQ(curves().parametricParamSetNthControlPoint(p, -1, 0.0, 0, 0, 0, false), kOfxStatErrBadIndex);
    EXPECT_EQ(curves().parametricParamGetNControlPoints(nullptr, 0, 0.0, &count), kOfxStatErrBadHandle);
    EXPECT_EQ(curves().parametricParamAddControlPoint(nullptr, 0, 0.0, 0, 0, false), kOfxStatErrBadHandle);
    EXPECT_EQ(curves().parametricParamDeleteAllControlPoints(p, -2), kOfxStatErrBadHandle);
    // The calls with negative curve indices were turned away before any curve was created.
    EXPECT_EQ(d.param->curves.size(), 4u);
}

}  // namespace
}  // namespace oxle::ofx::detail
