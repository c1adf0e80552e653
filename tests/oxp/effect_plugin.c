/* A native plug-in with effects that render, for the host's adapter tests,
 * its benchmark and fx-shot. Written in C against the public header.
 *   OXP_EFFECT_ID     the plug-in id (default "com.test.effects")
 *   OXP_EFFECT_FAULT  "worker" or "caller": Invert's row callback faults once,
 *                     at the first row that runs on that kind of thread
 * Effects (ids): invert (CPU, rows through parallelFor, premultiplied
 * 1 - colour), copy (CPU, display-encoded, copies), status (CPU, copies and
 * answers its "status" parameter), pad (CPU, copies, its padding is its
 * "pad" parameter), frame (CPU, asks for the picture one second on and
 * copies), layer (CPU, the picture of its "src" layer, failing without
 * one), crash (CPU, faults in render), spin (CPU, never returns from
 * render), gpu (GPU, draws nothing and answers its "status" parameter).
 * What the host did is kept in the exported oxp_effect_* counters. */
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include "oxle_plugin.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int oxp_effect_created = 0;
EXPORT int oxp_effect_destroyed = 0;
EXPORT int oxp_effect_rendered = 0;
EXPORT int oxp_effect_callbacks = 0; /* row callbacks of Invert, counted atomically */
EXPORT OxleRenderInfo oxp_effect_info;

static char gId[128];
static char gFault[16];
static OxlePlugin gRecord;
static int gInstance;

/* A real fault, not one the sanitizers stop first. */
__attribute__((noinline)) static void crash(void) {
    volatile int* volatile nowhere = 0;
    *nowhere = 1;
}

static void* createInstance(const OxleHostSuite* host, WGPUDevice device) {
    (void)host;
    (void)device;
    __atomic_add_fetch(&oxp_effect_created, 1, __ATOMIC_SEQ_CST);
    return &gInstance;
}

static void destroyInstance(void* instance) {
    if (instance == &gInstance) __atomic_add_fetch(&oxp_effect_destroyed, 1, __ATOMIC_SEQ_CST);
}

static void copyPixels(const OxleCpuRender* render) {
    for (int32_t y = 0; y < render->height; ++y)
        memcpy(render->output + (size_t)y * render->width * 4, render->input + (size_t)y * render->inputStride,
               sizeof(float) * 4 * (size_t)render->width);
}

static int32_t begin(const OxleCpuRender* render) {
    oxp_effect_info = *render->info;
    __atomic_add_fetch(&oxp_effect_rendered, 1, __ATOMIC_SEQ_CST);
    return 0;
}

typedef struct InvertJob {
    const OxleCpuRender* render;
    pthread_t caller;
    int faultOnWorker;
    int faultOnCaller;
    int faulted;
    int workerSeen;
    int callerSeen;
} InvertJob;

static void invertRow(int32_t y, void* user) {
    InvertJob* job = (InvertJob*)user;
    __atomic_add_fetch(&oxp_effect_callbacks, 1, __ATOMIC_SEQ_CST);
    if (job->faultOnWorker || job->faultOnCaller) {
        const int onCaller = pthread_equal(pthread_self(), job->caller) != 0;
        /* Rows on the other kind of thread wait until the kind that is to
         * fault has started one. */
        int* started = onCaller ? &job->callerSeen : &job->workerSeen;
        const int* awaited = onCaller ? &job->workerSeen : &job->callerSeen;
        const int waits = onCaller ? job->faultOnWorker : job->faultOnCaller;
        __atomic_store_n(started, 1, __ATOMIC_SEQ_CST);
        for (long spin = 0; waits && !__atomic_load_n(awaited, __ATOMIC_SEQ_CST) && spin < 200000000L; ++spin)
            sched_yield();
        if ((onCaller ? job->faultOnCaller : job->faultOnWorker) &&
            !__atomic_exchange_n(&job->faulted, 1, __ATOMIC_SEQ_CST))
            crash();
    }
    const OxleCpuRender* r = job->render;
    const float* in = r->input + (size_t)y * r->inputStride;
    float* out = r->output + (size_t)y * r->width * 4;
    for (int32_t x = 0; x < r->width; ++x) {
        const float a = in[4 * x + 3];
        out[4 * x + 0] = a - in[4 * x + 0];
        out[4 * x + 1] = a - in[4 * x + 1];
        out[4 * x + 2] = a - in[4 * x + 2];
        out[4 * x + 3] = a;
    }
}

static int32_t renderInvert(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    InvertJob job;
    memset(&job, 0, sizeof job);
    job.render = render;
    job.caller = pthread_self();
    job.faultOnWorker = strcmp(gFault, "worker") == 0;
    job.faultOnCaller = strcmp(gFault, "caller") == 0;
    render->info->host->parallelFor(render->height, invertRow, &job);
    return OXLE_RENDER_DONE;
}

static int32_t renderCopy(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    copyPixels(render);
    return OXLE_RENDER_DONE;
}

static int32_t renderStatus(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    /* Everything black, so that a result used by mistake shows. */
    memset(render->output, 0, sizeof(float) * 4 * (size_t)render->width * (size_t)render->height);
    return (int32_t)render->info->host->getInt(render->info->params, "status");
}

static int32_t renderFrame(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    OxleCpuPicture later;
    render->framePicture(render, 1.0, &later);
    copyPixels(render);
    return OXLE_RENDER_DONE;
}

/* The picked layer's picture where it covers the output, asked for twice. */
static int32_t renderLayer(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    OxleCpuPicture first, again;
    if (!render->layerPicture(render, "src", &first) || !render->layerPicture(render, "src", &again) ||
        first.pixels != again.pixels)
        return OXLE_RENDER_FAILED;
    memset(render->output, 0, sizeof(float) * 4 * (size_t)render->width * (size_t)render->height);
    for (int32_t y = 0; y < render->height && y < first.height; ++y)
        for (int32_t x = 0; x < render->width && x < first.width; ++x)
            memcpy(render->output + ((size_t)y * render->width + x) * 4, first.pixels + y * first.stride + x * 4,
                   sizeof(float) * 4);
    return OXLE_RENDER_DONE;
}

static int32_t renderCrash(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    crash();
    return OXLE_RENDER_DONE;
}

static volatile int gNever = 0;

static int32_t renderSpin(void* instance, const OxleCpuRender* render) {
    (void)instance;
    begin(render);
    while (!gNever) {}
    return OXLE_RENDER_DONE;
}

static int32_t padding(void* instance, const OxleHostSuite* host, const OxleParams* params, double scale) {
    (void)instance;
    (void)scale;
    return (int32_t)host->getInt(params, "pad");
}

static int32_t renderGpu(void* instance, const OxleGpuRender* render) {
    (void)instance;
    oxp_effect_info = *render->info;
    __atomic_add_fetch(&oxp_effect_rendered, 1, __ATOMIC_SEQ_CST);
    return (int32_t)render->info->host->getInt(render->info->params, "status");
}

static OxleEntry* addEffect(const OxleDescribeSuite* suite, OxleDescriber* describer, const char* id, const char* name,
                            uint32_t flags, int32_t (*cpu)(void*, const OxleCpuRender*)) {
    OxleEffectDesc effect;
    memset(&effect, 0, sizeof effect);
    effect.size = sizeof effect;
    effect.id = id;
    effect.name = name;
    effect.category = "Tests";
    effect.flags = flags;
    effect.createInstance = createInstance;
    effect.destroyInstance = destroyInstance;
    effect.padding = padding;
    if (flags & OXLE_EFFECT_GPU) effect.renderGpu = renderGpu;
    else effect.renderCpu = cpu;
    return suite->addEffect(describer, &effect);
}

static void addNumber(const OxleDescribeSuite* suite, OxleEntry* entry, const char* name, uint32_t type) {
    OxleParamDesc param;
    memset(&param, 0, sizeof param);
    param.size = sizeof param;
    param.type = type;
    param.name = name;
    param.label = name;
    suite->addParam(entry, &param);
}

static int32_t describe(const OxleDescribeSuite* suite, OxleDescriber* describer) {
    addEffect(suite, describer, "invert", "Test Invert", OXLE_EFFECT_CPU, renderInvert);
    addEffect(suite, describer, "copy", "Test Copy", OXLE_EFFECT_CPU | OXLE_EFFECT_DISPLAY, renderCopy);
    addNumber(suite, addEffect(suite, describer, "status", "Test Status", OXLE_EFFECT_CPU, renderStatus), "status",
              OXLE_PARAM_INTEGER);
    addNumber(suite, addEffect(suite, describer, "pad", "Test Padding", OXLE_EFFECT_CPU, renderCopy), "pad",
              OXLE_PARAM_INTEGER);
    addEffect(suite, describer, "frame", "Test Frame", OXLE_EFFECT_CPU, renderFrame);
    addNumber(suite, addEffect(suite, describer, "layer", "Test Layer", OXLE_EFFECT_CPU, renderLayer), "src",
              OXLE_PARAM_LAYER);
    addEffect(suite, describer, "crash", "Test Crash", OXLE_EFFECT_CPU, renderCrash);
    addEffect(suite, describer, "spin", "Test Spin", OXLE_EFFECT_CPU, renderSpin);
    addNumber(suite, addEffect(suite, describer, "gpu", "Test GPU", OXLE_EFFECT_GPU, 0), "status", OXLE_PARAM_INTEGER);
    return 0;
}

static void copyEnv(char* out, size_t size, const char* name, const char* fallback) {
    const char* value = getenv(name);
    if (!value) value = fallback;
    strncpy(out, value, size - 1);
    out[size - 1] = 0;
}

EXPORT const OxlePlugin* oxle_plugin_v1(void) {
    copyEnv(gId, sizeof gId, "OXP_EFFECT_ID", "com.test.effects");
    copyEnv(gFault, sizeof gFault, "OXP_EFFECT_FAULT", "");
    memset(&gRecord, 0, sizeof gRecord);
    gRecord.size = sizeof gRecord;
    gRecord.api = OXLE_PLUGIN_API;
    gRecord.id = gId;
    gRecord.name = "Test Effects";
    gRecord.vendor = "Tests";
    gRecord.version = "1.0";
    gRecord.describe = describe;
    return &gRecord;
}
