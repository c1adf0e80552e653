/*
 * Checks the text animator's setup record: the defaults of its in and out sides, its equality, and
 * the setup a layer yields. The defaults come from defaultSetup, which the other two tests take as
 * their base, so a changed default shows up first in the test of the sides.
 */
#include "core/text_animator.h"

#include "core/project.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oxle::core::oxta {
namespace {

TEST(TextAnimatorSetup, DefaultSides) {
    const oxta::Setup setup = defaultSetup();
    EXPECT_EQ(setup.in.follower, FollowLetter);
    EXPECT_EQ(setup.out.follower, FollowNone);
    for (const Side* side : {&setup.in, &setup.out}) {
        // The address tells which side is being checked, since the two share most defaults and
        // differ in follower and curve.
        const bool out = side == &setup.out;
        SCOPED_TRACE(out ? "out" : "in");
        EXPECT_EQ(side->delay, 2.0);
        EXPECT_EQ(side->delayPer, 1);
        EXPECT_FALSE(side->spoken);
        for (std::size_t i = 0; i < kParamCount; ++i) {
            SCOPED_TRACE(i);
            const ParamSettings& p = side->params[i];
            EXPECT_FALSE(p.on);
            EXPECT_EQ(p.value, i == ParamBlur ? 10.0 : 0.0);
            EXPECT_EQ(p.color, (Color{0.0235, 0.4863, 0.9961, 1.0}));
            // Opacity, colour and blur start linear on both sides; the remaining parameters start
            // elastic on the way in and eased on the way out.
            const bool linear = i == ParamOpacity || i == ParamColor || i == ParamBlur;
            EXPECT_EQ(p.curve, linear ? CurveLinear : (out ? CurveEase : CurveElastic));
            EXPECT_EQ(p.damping, 6.0);
            EXPECT_EQ(p.frequency, 10.0);
            EXPECT_EQ(p.duration, 60.0);
        }
    }
    EXPECT_EQ(oxta::Setup{}, setup);
    EXPECT_EQ(defaultSide(false), setup.in);
    EXPECT_EQ(defaultSide(true), setup.out);
}

TEST(TextAnimatorSetup, EqualityComparesEveryField) {
    const oxta::Setup base = defaultSetup();
    // Applies one change to a fresh copy of the defaults and reports whether equality notices it,
    // so each line below tests its field alone. The new value must differ from the default, or the
    // check would fail for a field that is compared correctly.
    auto differs = [&](auto change) {
        oxta::Setup s = base;
        change(s);
        return !(s == base);
    };
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.follower = FollowWord; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.delay = 3; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.delayPer = 0; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.spoken = true; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamZ].on = true; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.params[ParamColor].color.a = 0.5; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.params[ParamY].curve = CurveElastic; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamSize].duration = 30; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamRotZ].frequency = 9; }));
    // NaN is unequal to any number, so it differs from the default damping of 6 as well.
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamX].damping = std::nan(""); }));
}

TEST(TextAnimatorSetup, SetupOfALayer) {
    Layer layer;
    layer.kind = LayerKind::Text;
    // A text layer with no stored animator yields the defaults; once one is stored, that one comes
    // back unchanged.
    EXPECT_EQ(setupOf(layer), defaultSetup());
    oxta::Setup stored = defaultSetup();
    stored.in.params[ParamOpacity].on = true;
    layer.textAnimator = stored;
    EXPECT_EQ(setupOf(layer), stored);
}

}  // namespace
}  // namespace oxle::core::oxta
