// The describe suite's checks and what an accepted entry becomes in the
// catalogues.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oxp/detail.h"

namespace oxle::oxp::detail {
namespace {

// These three stand in for a plug-in's functions. The tests here register and map entries without
// running them, so what counts is that the pointers are not null.
int32_t renderCpu(void*, const OxleCpuRender*) { return 0; }
int32_t renderGpu(void*, const OxleGpuRender*) { return 0; }
int32_t modify(OxleModify*) { return 0; }

OxleEffectDesc cpuEffect(const char* id) {
    OxleEffectDesc d;
    // Clears the whole struct, so a field that is not set afterwards reads as zero, which the
    // checks take as "not given". It has to come before the assignments.
    std::memset(&d, 0, sizeof d);
    d.size = sizeof d;
    d.id = id;
    d.name = "Effect";
    // The flag and the function below belong together: this is the least an effect needs to be
    // accepted, and the refusal tests each spoil one part of it.
    d.flags = OXLE_EFFECT_CPU;
    d.renderCpu = renderCpu;
    return d;
}

OxleModifierDesc numberModifier(const char* id) {
    OxleModifierDesc d;
    std::memset(&d, 0, sizeof d);
    d.size = sizeof d;
    d.id = id;
    d.name = "Modifier";
    d.fits = OXLE_FITS_NUMBER;
    d.modify = modify;
    return d;
}

OxleParamDesc param(std::uint32_t type, const char* name) {
    OxleParamDesc d;
    std::memset(&d, 0, sizeof d);
    d.size = sizeof d;
    d.type = type;
    d.name = name;
    // A parameter without a label is dropped, so the helper supplies one and a test that wants the
    // drop must remove it.
    d.label = "Label";
    return d;
}

class Describe : public ::testing::Test {
protected:
    Describe() {
        // This id becomes part of every full id below: entry "E" turns into "oxp.com.d.test.E",
        // and its parameter "a" into "oxp.com.d.test.E/a".
        bundle.id = "com.d.test";
        describer.bundle = &bundle;
    }
    // The C interface passes opaque handles. The cast works because the functions under test turn
    // the handle back into a Describer.
    OxleDescriber* handle() { return reinterpret_cast<OxleDescriber*>(&describer); }
    Entry* effect(const OxleEffectDesc& d) { return reinterpret_cast<Entry*>(addEffect(handle(), &d)); }

    // Declared before the describer that points to it, so it is destroyed after it.
    Bundle bundle;
    Describer describer;
};

TEST_F(Describe, SuitesCarryTheirSizesAndFunctions) {
    const OxleDescribeSuite* suite = makeDescribeSuite();
    // The sizes are written as numbers and not as sizeof, so that a change in the layout which
    // plug-ins are built against makes the test fail.
    EXPECT_EQ(suite->size, 40u);
    EXPECT_EQ(suite->reserved, 0u);
    EXPECT_EQ(suite->host, hostSuite());
    EXPECT_EQ(suite->addEffect, &addEffect);
    EXPECT_EQ(hostSuite()->size, 88u);
    EXPECT_EQ(hostSuite()->version, 1u);
    EXPECT_STREQ(hostSuite()->versionText, "1.0.0");
    // A second call returns the same suite, not a new one.
    EXPECT_EQ(makeDescribeSuite(), suite);
}

TEST_F(Describe, ReadsShortDescriptorsAsZerosAndIgnoresExtraBytes) {
    // Size 8: every later field reads as zero, so the effect has no name.
    OxleEffectDesc shortDesc = cpuEffect("short");
    // Only the bytes that size covers are read. The struct still holds the id "short", but the
    // message shows an empty one. It also shows the order of the checks: name and render function
    // come before the id, or the complaint would be about an invalid id.
    shortDesc.size = 8;
    EXPECT_EQ(effect(shortDesc), nullptr);
    ASSERT_EQ(describer.errors.size(), 1u);
    EXPECT_EQ(describer.errors[0],
              "effect \"\": needs a name and one of OXLE_EFFECT_GPU / _CPU with its render function");

    // A newer, longer descriptor: accepted, the copy carries the host's size.
    struct Longer {
        OxleEffectDesc desc;
        char extra[32];
    } longer{cpuEffect("longer"), {}};
    // The extra bytes are filled with something other than zero, so that reading them as fields
    // could not pass unnoticed.
    std::memset(longer.extra, 0x7F, sizeof longer.extra);
    longer.desc.size = sizeof longer;
    Entry* entry = effect(longer.desc);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->effect.size, sizeof(OxleEffectDesc));
    EXPECT_EQ(entry->id, "oxp.com.d.test.longer");

    OxleEffectDesc tiny = cpuEffect("tiny");
    // One byte less than the 8 above. A size of 8 gets as far as the checks and records an error,
    // while 7 is refused silently.
    tiny.size = 7;
    EXPECT_EQ(effect(tiny), nullptr);
    EXPECT_EQ(addEffect(nullptr, &tiny), nullptr);
    EXPECT_EQ(describer.errors.size(), 1u);  // too short and null record nothing
}

TEST_F(Describe, RefusesEffectsWithoutOneRenderKindAndModifiersWithoutWhatTheyNeed) {
    OxleEffectDesc both = cpuEffect("both");
    // Both kinds have their function here, so it is the combination that is refused: an effect
    // must choose one.
    both.flags = OXLE_EFFECT_GPU | OXLE_EFFECT_CPU;
    both.renderGpu = renderGpu;
    OxleEffectDesc neither = cpuEffect("neither");
    // This one and the next keep renderCpu from the helper. A render function without its own flag
    // does not count, nor does one of the other kind.
    neither.flags = OXLE_EFFECT_DISPLAY;
    OxleEffectDesc gpuWithoutRender = cpuEffect("gpu");
    gpuWithoutRender.flags = OXLE_EFFECT_GPU;
    OxleEffectDesc noName = cpuEffect("noname");
    noName.name = "";
    for (const OxleEffectDesc& d : {both, neither, gpuWithoutRender, noName}) {
        SCOPED_TRACE(d.id);
        // Errors add up in the describer, so they are cleared to judge each refusal by itself.
        describer.errors.clear();
        EXPECT_EQ(effect(d), nullptr);
        ASSERT_EQ(describer.errors.size(), 1u);
        EXPECT_EQ(describer.errors[0],
                  "effect \"" + std::string(d.id) +
                      "\": needs a name and one of OXLE_EFFECT_GPU / _CPU with its render function");
    }
    OxleModifierDesc noFit = numberModifier("nofit");
    noFit.fits = 4;
    OxleModifierDesc noModify = numberModifier("nomodify");
    noModify.modify = nullptr;
    for (const OxleModifierDesc& d : {noFit, noModify}) {
        describer.errors.clear();
        EXPECT_EQ(addModifier(handle(), &d), nullptr);
        ASSERT_EQ(describer.errors.size(), 1u);
        EXPECT_EQ(describer.errors[0],
                  "modifier \"" + std::string(d.id) + "\": needs a name, modify() and what it fits");
    }
    // A refused descriptor must not leave a half-made entry behind in the bundle.
    EXPECT_TRUE(bundle.entries.empty());
}

TEST_F(Describe, EntryIdsAreCheckedAndShareOneNameSpace) {
    EXPECT_EQ(effect(cpuEffect("a.b")), nullptr);
    // A null id is treated as an empty one, and the error text below shows it that way.
    EXPECT_EQ(effect(cpuEffect(nullptr)), nullptr);
    ASSERT_NE(effect(cpuEffect("same")), nullptr);
    const OxleModifierDesc modifier = numberModifier("same");
    // Effects and modifiers draw on the same names because both would get the full id
    // "oxp.com.d.test.same". The effect came first and stays.
    EXPECT_EQ(addModifier(handle(), &modifier), nullptr);
    EXPECT_EQ(describer.errors,
              (std::vector<std::string>{"an entry with an invalid id \"a.b\"", "an entry with an invalid id \"\"",
                                        "two entries named \"same\""}));
    EXPECT_EQ(bundle.entries.size(), 1u);
}

TEST_F(Describe, DropsParametersThatDoNotFit) {
    Entry* e = effect(cpuEffect("fx"));
    const OxleModifierDesc modifierDesc = numberModifier("mod");
    // The effect pointer obtained above is still used after this second entry is added, so adding
    // entries must not move the earlier ones in memory.
    auto* m = reinterpret_cast<Entry*>(addModifier(handle(), &modifierDesc));
    ASSERT_TRUE(e && m);
    const char* options[] = {"One", "Two"};
    OxleParamDesc menu = param(OXLE_PARAM_MENU, "menu");
    menu.options = options;
    menu.optionCount = 2;
    OxleParamDesc emptyMenu = param(OXLE_PARAM_MENU, "empty");
    OxleParamDesc badName = param(OXLE_PARAM_NUMBER, "a/b");
    OxleParamDesc noLabel = param(OXLE_PARAM_NUMBER, "nolabel");
    noLabel.label = nullptr;
    OxleParamDesc badType = param(11, "eleven");
    OxleParamDesc tooShort = param(OXLE_PARAM_NUMBER, "short");
    tooShort.size = 4;
    // Of these nine the effect keeps two. A per-axis setting belongs to modifiers, a menu needs
    // options, and a name already taken is dropped even if the type differs.
    for (const OxleParamDesc& p : {menu, param(OXLE_PARAM_PER_AXIS, "axis"), emptyMenu, badName, noLabel, badType,
                                   tooShort, param(OXLE_PARAM_NUMBER, "amount"), param(OXLE_PARAM_ANGLE, "amount")})
        addParam(reinterpret_cast<OxleEntry*>(e), &p);
    // The modifier is the other way round: it refuses the menu and the color but takes the
    // per-axis setting.
    for (const OxleParamDesc& p : {menu, param(OXLE_PARAM_COLOR, "color"), param(OXLE_PARAM_PER_AXIS, "axis"),
                                   param(OXLE_PARAM_NUMBER, "amount")})
        addParam(reinterpret_cast<OxleEntry*>(m), &p);
    // A null entry is what a plug-in holds after a refused addEffect(), so passing it on must do
    // nothing.
    addParam(nullptr, &menu);

    auto names = [](const Entry& entry) {
        std::vector<std::string> out;
        for (const OxleParamDesc& p : entry.params) out.emplace_back(p.name);
        return out;
    };
    EXPECT_EQ(names(*e), (std::vector<std::string>{"menu", "amount"}));
    EXPECT_EQ(e->params[1].type, OXLE_PARAM_NUMBER);  // the second "amount" was dropped
    EXPECT_EQ(names(*m), (std::vector<std::string>{"axis", "amount"}));
    // Dropped parameters are not recorded as errors, unlike refused entries; the entry stays
    // usable without them.
    EXPECT_TRUE(describer.errors.empty());
}

TEST_F(Describe, MapsAnEffectIntoTheCatalogue) {
    OxleEffectDesc d = cpuEffect("E");
    d.category = "a/b";
    Entry* e = effect(d);
    ASSERT_NE(e, nullptr);
    const char* options[] = {"One", nullptr, "Three"};
    OxleParamDesc amount = param(OXLE_PARAM_NUMBER, "amount");
    amount.condition = "!mode=1|2&enable";
    amount.value[0] = 3;
    amount.decimals = 0;
    amount.group = "Look";
    amount.paramFlags = OXLE_PARAM_LAYER_SIZED | OXLE_PARAM_EXPONENTIAL;
    OxleParamDesc ranged = param(OXLE_PARAM_PERCENT, "ranged");
    ranged.sliderMax = 10;
    ranged.min = -1;
    ranged.decimals = 2;
    OxleParamDesc integer = param(OXLE_PARAM_INTEGER, "count");
    integer.decimals = 3;
    integer.unit = " px";
    OxleParamDesc up = param(OXLE_PARAM_MENU, "up");
    up.options = options;
    up.optionCount = 3;
    up.value[0] = 2.5;
    OxleParamDesc down = up;
    down.name = "down";
    down.value[0] = -0.5;
    OxleParamDesc color = param(OXLE_PARAM_COLOR, "color");
    color.value[0] = 0.1;
    color.value[3] = 0.5;
    OxleParamDesc layer = param(OXLE_PARAM_LAYER, "layer");
    layer.value[0] = 7;
    for (const OxleParamDesc& p : {amount, ranged, integer, up, down, color, param(OXLE_PARAM_POINT, "point"), layer,
                                   param(OXLE_PARAM_CHECKBOX, "enable")})
        addParam(reinterpret_cast<OxleEntry*>(e), &p);

    std::vector<core::ExternalParamRange> ranges;
    const core::EffectDesc desc = effectDescriptor(*e, &ranges);
    EXPECT_EQ(desc.id, "oxp.com.d.test.E");
    // The slash in "a/b" would open another level below "Plugins", so it becomes a dash.
    EXPECT_EQ(desc.category, "Plugins/a-b");
    EXPECT_TRUE(desc.isFilter);
    ASSERT_EQ(desc.params.size(), 9u);
    const core::EffectParamDesc& a = desc.params[0];
    EXPECT_EQ(a.id, "oxp.com.d.test.E/amount");
    // The condition is split at "&". In each clause the "!" stays in front, the name gets the
    // entry's prefix, and what follows "=" is left as it is.
    EXPECT_STREQ(a.condition, "!oxp.com.d.test.E/mode=1|2&oxp.com.d.test.E/enable");
    EXPECT_STREQ(a.group, "Look");
    // Zero decimals cannot be told from a field left unset, so it maps to -1.
    EXPECT_EQ(a.decimals, -1);
    // Min and max are both zero here, which means that no limits were given. In the next parameter
    // they differ (-1 and 0), so both count and the 0 is a real upper limit.
    EXPECT_FALSE(a.min.has_value());
    EXPECT_EQ(a.layerSizeMode, 2);
    EXPECT_TRUE(a.exponentialScrub);
    EXPECT_EQ(a.defaultValue, core::Value(3.0));
    const core::EffectParamDesc& r = desc.params[1];
    // No unit was set, so a percent parameter gets its own. The integer further down keeps the "
    // px" it came with.
    EXPECT_STREQ(r.unit, " %");
    EXPECT_EQ(r.min, -1.0);
    EXPECT_EQ(r.max, 0.0);
    EXPECT_EQ(r.decimals, 2);
    EXPECT_EQ(r.layerSizeMode, 0);
    // An integer has no decimals, whatever the descriptor asks for; it asked for 3.
    EXPECT_EQ(desc.params[2].decimals, 0);
    EXPECT_STREQ(desc.params[2].unit, " px");
    // Menu defaults are rounded with halves away from zero: 2.5 becomes 3 and -0.5 becomes -1,
    // where rounding to even would give 2 and 0. The -1 is not pulled back into the menu's range.
    EXPECT_EQ(desc.params[3].defaultValue, core::Value(std::int64_t{3}));
    EXPECT_EQ(desc.params[4].defaultValue, core::Value(std::int64_t{-1}));
    // A null option becomes an empty text and is not skipped, since that would shift the index of
    // the options after it.
    EXPECT_EQ(desc.params[3].options, (std::vector<std::string>{"One", "", "Three"}));
    EXPECT_EQ(desc.params[5].defaultValue, core::Value(core::Color{0.1, 0, 0, 0.5}));
    EXPECT_TRUE(desc.params[6].point);
    EXPECT_TRUE(desc.params[7].layerPicker);
    // The descriptor asked for 7, but a layer parameter ignores its default and starts at 0.
    EXPECT_EQ(desc.params[7].defaultValue, core::Value(std::int64_t{0}));
    EXPECT_EQ(desc.params[8].defaultValue, core::Value(false));
    // A slider range only where one was given.
    ASSERT_EQ(ranges.size(), 1u);
    // The slider's range is handed out separately from the limits: this parameter slides from 0 to
    // 10 while its limits are -1 and 0.
    EXPECT_EQ(ranges[0].id, "oxp.com.d.test.E/ranged");
    EXPECT_EQ(ranges[0].min, 0.0);
    EXPECT_EQ(ranges[0].max, 10.0);

    OxleEffectDesc plain = cpuEffect("plain");
    plain.category = "";
    Entry* p = effect(plain);
    ASSERT_NE(p, nullptr);
    // With an empty category no slash is added. The null pointer shows that a caller may leave out
    // the ranges.
    EXPECT_EQ(effectDescriptor(*p, nullptr).category, "Plugins");
}

TEST_F(Describe, RewritesEveryClauseOfACondition) {
    Entry* e = effect(cpuEffect("E"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rewriteCondition(*e, "a"), "oxp.com.d.test.E/a");
    // The text splits into "!a=x=y", an empty clause and "b". The name ends at the first "=", so
    // the second one stays in the value, and the empty clause still gets the bare prefix.
    EXPECT_EQ(rewriteCondition(*e, "!a=x=y&&b"), "!oxp.com.d.test.E/a=x=y&oxp.com.d.test.E/&oxp.com.d.test.E/b");
}

TEST_F(Describe, MapsAModifierWithItsPerAxisSettings) {
    const OxleModifierDesc d = numberModifier("M");
    auto* m = reinterpret_cast<Entry*>(addModifier(handle(), &d));
    ASSERT_NE(m, nullptr);
    OxleParamDesc axis = param(OXLE_PARAM_PER_AXIS, "axis");
    axis.value[0] = 2;
    axis.max = 9;
    OxleParamDesc check = param(OXLE_PARAM_CHECKBOX, "check");
    check.value[0] = 1;
    // A checkbox has no upper limit, so this 9 is ignored, while the same value on the per-axis
    // setting above is kept.
    check.max = 9;
    addParam(reinterpret_cast<OxleEntry*>(m), &axis);
    addParam(reinterpret_cast<OxleEntry*>(m), &check);
    const core::ModifierDesc desc = modifierDescriptor(*m);
    EXPECT_EQ(desc.type, "oxp.com.d.test.M");
    EXPECT_EQ(desc.fits, 1);
    ASSERT_EQ(desc.settings.size(), 2u);
    EXPECT_EQ(desc.settings[0].match, "oxp.com.d.test.M/axis");
    EXPECT_EQ(desc.settings[0].value, core::Value(2.0));
    EXPECT_EQ(desc.settings[0].max, 9.0);
    EXPECT_EQ(desc.settings[1].value, core::Value(true));
    EXPECT_FALSE(desc.settings[1].max.has_value());
    // A per-axis setting appears twice: among the settings like the others, and here by its full
    // id.
    EXPECT_EQ(desc.componentSettings, (std::vector<std::string>{"oxp.com.d.test.M/axis"}));
}

TEST_F(Describe, ParamsViewFindsTheEntrysOwnParameters) {
    Entry* e = effect(cpuEffect("E"));
    ASSERT_NE(e, nullptr);
    // The first two keys are near misses: another entry whose id begins the same, and a parameter
    // whose name begins with "a". Only an exact match of entry and name gives 3.0.
    const Values values{{"oxp.com.d.test.E2/a", 1.0}, {"oxp.com.d.test.E/ab", 2.0}, {"oxp.com.d.test.E/a", 3.0}};
    ParamsView view;
    // A view that lacks its entry or its values finds nothing, so the two are set one after the
    // other with a lookup in between.
    EXPECT_EQ(view.find("a"), nullptr);
    view.entry = e;
    EXPECT_EQ(view.find("a"), nullptr);
    view.values = &values;
    ASSERT_NE(view.find("a"), nullptr);
    EXPECT_EQ(*view.find("a"), core::Value(3.0));
    EXPECT_EQ(view.find(nullptr), nullptr);
    EXPECT_EQ(view.find("b"), nullptr);
    // A null name counts as empty and leaves just the entry's prefix.
    EXPECT_EQ(e->param(nullptr), "oxp.com.d.test.E/");
}

}  // namespace
}  // namespace oxle::oxp::detail
