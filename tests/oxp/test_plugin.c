/* A native plug-in for the host's tests, written in C against the public
 * header. What it does is chosen when the host calls oxle_plugin_v1, from
 * environment variables, so one built library serves every case (each case
 * loads its own copy of it):
 *   OXP_TEST_ID    the plug-in id (default "com.test.plugin")
 *   OXP_TEST_MODE  "size47", "api2", "null", "crash-entry", "crash-describe",
 *                  "spin-describe", "describe-fails", "nothing", "refused";
 *                  anything else declares an effect and a modifier
 *                  ("no-frames": the effect asks for no other frames)
 *   OXP_TEST_MODIFY what the modifier does: "nan", "fail", "crash", "spin"
 *                  (never returns); anything else reports its keys and
 *                  valueAt (see probeModify)
 * Built with OXP_TEST_NO_ENTRY it exports no entry symbol at all. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxle_plugin.h"

#ifndef OXP_TEST_NO_ENTRY

static char gId[128];
static char gMode[32];
static char gModify[32];
static OxlePlugin gRecord;

static void copyEnv(char* out, size_t size, const char* name, const char* fallback) {
    const char* value = getenv(name);
    if (!value) value = fallback;
    strncpy(out, value, size - 1);
    out[size - 1] = 0;
}

static int isMode(const char* mode) { return strcmp(gMode, mode) == 0; }

/* Never returns, in the plug-in's own code. */
static volatile int gNever = 0;
__attribute__((noinline)) static void spin(void) {
    while (!gNever) {}
}

/* A real fault, not one the sanitizers stop first. */
__attribute__((noinline, no_sanitize("undefined", "thread"))) static void crash(void) {
    volatile int* volatile nowhere = 0;
    *nowhere = 1;
}

static int32_t renderCpu(void* instance, const OxleCpuRender* render) {
    (void)instance;
    (void)render;
    return OXLE_RENDER_DONE;
}

/* More offsets than the host takes: the time, the frame rate, then 2 .. 69. */
static int32_t framesNeeded(const OxleHostSuite* host, const OxleParams* params, double time, double frameRate,
                            double* offsets, int32_t capacity) {
    (void)host;
    (void)params;
    if (isMode("no-frames")) return 0;
    for (int32_t i = 0; i < capacity; ++i) offsets[i] = i;
    offsets[0] = time;
    offsets[1] = frameRate;
    return 70;
}

/* Number: 1000 x the last key's time + the value there, both as the plug-in
 * sees them. Point: the value and the velocity at sinceIn. */
static int32_t probeModify(OxleModify* call) {
    if (strcmp(gModify, "nan") == 0) {
        call->value[0] = NAN;
        return 0;
    }
    if (strcmp(gModify, "fail") == 0) {
        call->value[0] = 5;
        return 3;
    }
    if (strcmp(gModify, "crash") == 0) crash();
    if (strcmp(gModify, "spin") == 0) spin();
    if (call->count == 1) {
        if (call->keyCount < 2) return 1;
        const double t = call->keys[call->keyCount - 1].time;
        double v[2] = {-1, -1};
        call->valueAt(call, t, v, 0);
        call->value[0] = 1000 * t + v[0];
        return 0;
    }
    double value[2] = {-1, -1};
    double velocity[2] = {-1, -1};
    call->valueAt(call, call->sinceIn, value, velocity);
    call->value[0] = value[0];
    call->value[1] = velocity[1];
    return 0;
}

static int32_t describe(const OxleDescribeSuite* suite, OxleDescriber* describer) {
    if (isMode("crash-describe")) crash();
    if (isMode("spin-describe")) spin();
    if (isMode("describe-fails")) return 1;
    if (isMode("nothing")) return 0;
    if (isMode("refused")) {
        OxleEffectDesc both;
        memset(&both, 0, sizeof both);
        both.size = sizeof both;
        both.id = "both";
        both.name = "Both";
        both.flags = OXLE_EFFECT_GPU | OXLE_EFFECT_CPU;
        both.renderCpu = renderCpu;
        suite->addEffect(describer, &both);
        both.id = "second";
        suite->addEffect(describer, &both);
        return 0;
    }

    OxleEffectDesc effect;
    memset(&effect, 0, sizeof effect);
    effect.size = sizeof effect;
    effect.id = "blur";
    effect.name = "Test Blur";
    effect.category = "a/b";
    effect.description = "Blurs for the tests.";
    effect.flags = OXLE_EFFECT_CPU;
    effect.renderCpu = renderCpu;
    effect.framesNeeded = framesNeeded;
    OxleEntry* entry = suite->addEffect(describer, &effect);

    OxleParamDesc amount;
    memset(&amount, 0, sizeof amount);
    amount.size = sizeof amount;
    amount.type = OXLE_PARAM_NUMBER;
    amount.name = "amount";
    amount.label = "Amount";
    amount.value[0] = 4;
    amount.sliderMax = 10;
    suite->addParam(entry, &amount);

    OxleModifierDesc modifier;
    memset(&modifier, 0, sizeof modifier);
    modifier.size = sizeof modifier;
    modifier.id = "probe";
    modifier.name = "Probe";
    modifier.fits = OXLE_FITS_NUMBER | OXLE_FITS_POINT;
    modifier.modify = probeModify;
    OxleEntry* probe = suite->addModifier(describer, &modifier);

    OxleParamDesc spread;
    memset(&spread, 0, sizeof spread);
    spread.size = sizeof spread;
    spread.type = OXLE_PARAM_PER_AXIS;
    spread.name = "spread";
    spread.label = "Spread";
    spread.value[0] = 2;
    spread.min = -5;
    spread.max = 5;
    suite->addParam(probe, &spread);
    return 0;
}

__attribute__((visibility("default"))) const OxlePlugin* oxle_plugin_v1(void) {
    copyEnv(gId, sizeof gId, "OXP_TEST_ID", "com.test.plugin");
    copyEnv(gMode, sizeof gMode, "OXP_TEST_MODE", "");
    copyEnv(gModify, sizeof gModify, "OXP_TEST_MODIFY", "");
    if (isMode("crash-entry")) crash();
    if (isMode("null")) return 0;
    memset(&gRecord, 0, sizeof gRecord);
    gRecord.size = isMode("size47") ? 47 : sizeof gRecord;
    gRecord.api = isMode("api2") ? 2 : OXLE_PLUGIN_API;
    gRecord.id = gId;
    gRecord.name = "Test Plug-in";
    gRecord.vendor = "Tests";
    gRecord.version = "1.2";
    gRecord.describe = describe;
    return &gRecord;
}

#else

__attribute__((visibility("default"))) int oxle_plugin_v0(void) { return 0; }

#endif
