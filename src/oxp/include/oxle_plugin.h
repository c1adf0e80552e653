/* The C interface of Oxle Zenthary native plug-ins, version 1.
 *
 * A plug-in is a shared library that exports one C function, oxle_plugin_v1,
 * returning its OxlePlugin record. The host calls it once after loading the
 * library, then calls describe, in which the plug-in declares its effects and
 * modifiers and their parameters through the describe suite. Everything else
 * crosses the boundary as the plain records below.
 *
 * Conventions: texts are NUL-terminated UTF-8, a null text counts as empty.
 * Every record starts with `size`, the number of bytes its writer knows; a
 * descriptor the plug-in passes in must have `size` at least 8, and fields
 * beyond its size read as zero. Records the host fills carry the host's size.
 * The layouts hold on 64-bit targets with 8-byte pointers (LP64).
 */
#ifndef OXLE_PLUGIN_H
#define OXLE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* WebGPU handles, opaque here; a plug-in that includes its own webgpu.h first
 * uses that header's identical declarations. */
#ifndef WEBGPU_H_
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef void (*WGPUProc)(void);
typedef struct WGPUStringView {
    const char* data;
    size_t length;
} WGPUStringView;
#endif

#define OXLE_PLUGIN_API 1
#define OXLE_PLUGIN_ENTRY "oxle_plugin_v1"

/* OxleEffectDesc.flags: exactly one of GPU and CPU. */
#define OXLE_EFFECT_GPU 0x1u
#define OXLE_EFFECT_CPU 0x2u
#define OXLE_EFFECT_DISPLAY 0x4u /* pixels display-encoded, colours as stored */

/* OxleModifierDesc.fits: at least one. */
#define OXLE_FITS_NUMBER 0x1u
#define OXLE_FITS_POINT 0x2u

/* OxleParamDesc.type */
#define OXLE_PARAM_NUMBER 1u
#define OXLE_PARAM_INTEGER 2u
#define OXLE_PARAM_ANGLE 3u
#define OXLE_PARAM_PERCENT 4u
#define OXLE_PARAM_CHECKBOX 5u
#define OXLE_PARAM_MENU 6u      /* effects only */
#define OXLE_PARAM_COLOR 7u     /* effects only */
#define OXLE_PARAM_POINT 8u     /* effects only */
#define OXLE_PARAM_LAYER 9u     /* effects only */
#define OXLE_PARAM_PER_AXIS 10u /* modifiers only */

/* OxleParamDesc.paramFlags, types 1 to 4 */
#define OXLE_PARAM_EXPONENTIAL 0x1u
#define OXLE_PARAM_LAYER_SIZED 0x2u /* type 1 only */

/* Levels of OxleHostSuite.report; any other value counts as a message. */
typedef uint32_t OxleReportLevel;
#define OXLE_REPORT_MESSAGE 0u
#define OXLE_REPORT_WARNING 1u
#define OXLE_REPORT_ERROR 2u

/* Status of renderGpu and renderCpu; any other value counts as done. */
#define OXLE_RENDER_DONE 0
#define OXLE_RENDER_FAILED 1     /* the input passes through unchanged */
#define OXLE_RENDER_INCOMPLETE 2 /* used, and rendered again later */

/* Opaque handles. */
typedef struct OxleDescriber OxleDescriber; /* one describe pass */
typedef struct OxleEntry OxleEntry;         /* one declared effect or modifier */
typedef struct OxleParams OxleParams;       /* the parameter values of one call */

typedef struct OxleHostSuite {
    uint32_t size;           /* 88 */
    uint32_t version;        /* 1 */
    const char* versionText; /* "1.0.0" */
    double (*getNumber)(const OxleParams* params, const char* name);
    int64_t (*getInt)(const OxleParams* params, const char* name);
    void (*getColor)(const OxleParams* params, const char* name, float out[4]);
    void (*getPoint)(const OxleParams* params, const char* name, double out[2]);
    void (*getValues)(const OxleParams* params, const char* name, double* out, int32_t count);
    void (*report)(const OxleParams* params, OxleReportLevel level, const char* text);
    void (*parallelFor)(int32_t count, void (*callback)(int32_t index, void* user), void* user);
    WGPUProc (*getProcAddress)(WGPUStringView name);
    void (*log)(const OxleParams* params, const char* format, ...);
} OxleHostSuite;

typedef struct OxleEffectDesc OxleEffectDesc;
typedef struct OxleModifierDesc OxleModifierDesc;
typedef struct OxleParamDesc OxleParamDesc;

typedef struct OxleDescribeSuite {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const OxleHostSuite* host;
    OxleEntry* (*addEffect)(OxleDescriber* describer, const OxleEffectDesc* desc);
    OxleEntry* (*addModifier)(OxleDescriber* describer, const OxleModifierDesc* desc);
    void (*addParam)(OxleEntry* entry, const OxleParamDesc* desc);
} OxleDescribeSuite;

typedef struct OxlePlugin {
    uint32_t size;  /* at least 48 */
    uint32_t api;   /* OXLE_PLUGIN_API */
    const char* id; /* reverse domain: ASCII letters, digits, ".", "-", "_" */
    const char* name;
    const char* vendor;
    const char* version;
    int32_t (*describe)(const OxleDescribeSuite* suite, OxleDescriber* describer); /* 0 on success */
} OxlePlugin;

typedef struct OxleRenderInfo {
    uint32_t size; /* 104 */
    uint32_t reserved0;
    const OxleHostSuite* host;
    const OxleParams* params;
    int32_t width;
    int32_t height;
    int32_t margin;
    int32_t contentX;
    int32_t contentY;
    int32_t contentWidth;
    int32_t contentHeight;
    uint32_t reserved1;
    double scale;     /* pixels per layer unit */
    double time;      /* seconds from the layer's start time */
    double frameRate; /* frames per second */
    uint64_t instanceKey;
    double sinceIn; /* seconds from the layer's in point */
    double length;  /* the layer's length in seconds */
} OxleRenderInfo;

typedef struct OxleGpuRender OxleGpuRender;
struct OxleGpuRender {
    uint32_t size; /* 72; the host's private data follows */
    uint32_t reserved;
    const OxleRenderInfo* info;
    WGPUDevice device;
    WGPUQueue queue;
    WGPUCommandEncoder encoder;
    WGPUTexture input;
    WGPUTexture output;
    WGPUTexture (*layerTexture)(const OxleGpuRender* render, const char* name);
    WGPUTexture (*frameTexture)(const OxleGpuRender* render, double offset);
};

typedef struct OxleCpuPicture {
    const float* pixels; /* RGBA, rows top to bottom */
    uint64_t stride;     /* floats per row */
    int32_t width;
    int32_t height;
} OxleCpuPicture;

typedef struct OxleCpuRender OxleCpuRender;
struct OxleCpuRender {
    uint32_t size; /* 64; the host's private data follows */
    uint32_t reserved;
    const OxleRenderInfo* info;
    const float* input;   /* RGBA, rows top to bottom */
    uint64_t inputStride; /* floats per input row */
    int32_t width;
    int32_t height;
    float* output; /* width x height x 4 floats, rows packed; write every pixel */
    int32_t (*layerPicture)(const OxleCpuRender* render, const char* name, OxleCpuPicture* out);
    int32_t (*framePicture)(const OxleCpuRender* render, double offset, OxleCpuPicture* out);
};

struct OxleEffectDesc {
    uint32_t size; /* at least 8 */
    uint32_t reserved0;
    const char* id;       /* within the bundle: ASCII letters, digits, "_", "-" */
    const char* name;     /* required */
    const char* category; /* listed under "Plugins/" + category */
    const char* description;
    uint32_t flags;
    uint32_t reserved1;
    void* (*createInstance)(const OxleHostSuite* host, WGPUDevice device);
    void (*destroyInstance)(void* instance);
    int32_t (*padding)(void* instance, const OxleHostSuite* host, const OxleParams* params, double scale);
    int32_t (*framesNeeded)(const OxleHostSuite* host, const OxleParams* params, double time, double frameRate,
                            double* offsets, int32_t capacity);
    int32_t (*renderGpu)(void* instance, const OxleGpuRender* render);
    int32_t (*renderCpu)(void* instance, const OxleCpuRender* render);
};

typedef struct OxleModifyKey {
    double time; /* seconds from the layer's in point */
    double x;
    double y;
    uint64_t reserved;
} OxleModifyKey;

typedef struct OxleModify OxleModify;
struct OxleModify {
    uint32_t size; /* 96; the host's private data follows */
    uint32_t reserved0;
    const OxleHostSuite* host;
    const OxleParams* params;
    int32_t count; /* 1 number, 2 point */
    uint32_t reserved1;
    double* value; /* in: the value so far; out: the result */
    double sinceIn;
    double length;
    double frameRate;
    uint64_t seed;
    const OxleModifyKey* keys;
    uint32_t keyCount;
    uint32_t reserved2;
    void (*valueAt)(const OxleModify* call, double time, double* value, double* velocity);
};

struct OxleModifierDesc {
    uint32_t size; /* at least 8 */
    uint32_t reserved0;
    const char* id;
    const char* name; /* required */
    const void* reserved1;
    uint32_t fits;
    uint32_t reserved2;
    int32_t (*modify)(OxleModify* call); /* 0 when it wrote its result */
};

struct OxleParamDesc {
    uint32_t size;    /* at least 8 */
    uint32_t type;    /* OXLE_PARAM_* */
    const char* name; /* ASCII letters, digits, "-", "_"; unique in its entry */
    const char* label;
    double value[4];
    double min;
    double max;
    double sliderMin;
    double sliderMax;
    int32_t decimals;
    uint32_t reserved0;
    const char* unit;
    const char* const* options;
    int32_t optionCount;
    uint32_t reserved1;
    const char* group;
    const char* condition; /* "!mode=1|2&amount" in the entry's own names */
    const void* reserved2;
    uint8_t paramFlags;
    uint8_t reserved3[7];
};

/* The one symbol a plug-in exports. */
typedef const OxlePlugin* (*OxlePluginEntry)(void);

#ifdef __cplusplus
}
#endif

/* The layouts, checked where the header is compiled. */
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#ifdef __cplusplus
#define OXLE_LAYOUT(condition) static_assert(condition, #condition)
#else
#define OXLE_LAYOUT(condition) _Static_assert(condition, #condition)
#endif
OXLE_LAYOUT(sizeof(OxlePlugin) == 48);
OXLE_LAYOUT(offsetof(OxlePlugin, api) == 4);
OXLE_LAYOUT(offsetof(OxlePlugin, id) == 8);
OXLE_LAYOUT(offsetof(OxlePlugin, name) == 16);
OXLE_LAYOUT(offsetof(OxlePlugin, vendor) == 24);
OXLE_LAYOUT(offsetof(OxlePlugin, version) == 32);
OXLE_LAYOUT(offsetof(OxlePlugin, describe) == 40);

OXLE_LAYOUT(sizeof(OxleHostSuite) == 88);
OXLE_LAYOUT(offsetof(OxleHostSuite, version) == 4);
OXLE_LAYOUT(offsetof(OxleHostSuite, versionText) == 8);
OXLE_LAYOUT(offsetof(OxleHostSuite, getNumber) == 16);
OXLE_LAYOUT(offsetof(OxleHostSuite, getInt) == 24);
OXLE_LAYOUT(offsetof(OxleHostSuite, getColor) == 32);
OXLE_LAYOUT(offsetof(OxleHostSuite, getPoint) == 40);
OXLE_LAYOUT(offsetof(OxleHostSuite, getValues) == 48);
OXLE_LAYOUT(offsetof(OxleHostSuite, report) == 56);
OXLE_LAYOUT(offsetof(OxleHostSuite, parallelFor) == 64);
OXLE_LAYOUT(offsetof(OxleHostSuite, getProcAddress) == 72);
OXLE_LAYOUT(offsetof(OxleHostSuite, log) == 80);

OXLE_LAYOUT(sizeof(OxleDescribeSuite) == 40);
OXLE_LAYOUT(offsetof(OxleDescribeSuite, host) == 8);
OXLE_LAYOUT(offsetof(OxleDescribeSuite, addEffect) == 16);
OXLE_LAYOUT(offsetof(OxleDescribeSuite, addModifier) == 24);
OXLE_LAYOUT(offsetof(OxleDescribeSuite, addParam) == 32);

OXLE_LAYOUT(sizeof(OxleEffectDesc) == 96);
OXLE_LAYOUT(offsetof(OxleEffectDesc, id) == 8);
OXLE_LAYOUT(offsetof(OxleEffectDesc, name) == 16);
OXLE_LAYOUT(offsetof(OxleEffectDesc, category) == 24);
OXLE_LAYOUT(offsetof(OxleEffectDesc, description) == 32);
OXLE_LAYOUT(offsetof(OxleEffectDesc, flags) == 40);
OXLE_LAYOUT(offsetof(OxleEffectDesc, createInstance) == 48);
OXLE_LAYOUT(offsetof(OxleEffectDesc, destroyInstance) == 56);
OXLE_LAYOUT(offsetof(OxleEffectDesc, padding) == 64);
OXLE_LAYOUT(offsetof(OxleEffectDesc, framesNeeded) == 72);
OXLE_LAYOUT(offsetof(OxleEffectDesc, renderGpu) == 80);
OXLE_LAYOUT(offsetof(OxleEffectDesc, renderCpu) == 88);

OXLE_LAYOUT(sizeof(OxleModifierDesc) == 48);
OXLE_LAYOUT(offsetof(OxleModifierDesc, id) == 8);
OXLE_LAYOUT(offsetof(OxleModifierDesc, name) == 16);
OXLE_LAYOUT(offsetof(OxleModifierDesc, fits) == 32);
OXLE_LAYOUT(offsetof(OxleModifierDesc, modify) == 40);

OXLE_LAYOUT(sizeof(OxleParamDesc) == 152);
OXLE_LAYOUT(offsetof(OxleParamDesc, type) == 4);
OXLE_LAYOUT(offsetof(OxleParamDesc, name) == 8);
OXLE_LAYOUT(offsetof(OxleParamDesc, label) == 16);
OXLE_LAYOUT(offsetof(OxleParamDesc, value) == 24);
OXLE_LAYOUT(offsetof(OxleParamDesc, min) == 56);
OXLE_LAYOUT(offsetof(OxleParamDesc, max) == 64);
OXLE_LAYOUT(offsetof(OxleParamDesc, sliderMin) == 72);
OXLE_LAYOUT(offsetof(OxleParamDesc, sliderMax) == 80);
OXLE_LAYOUT(offsetof(OxleParamDesc, decimals) == 88);
OXLE_LAYOUT(offsetof(OxleParamDesc, unit) == 96);
OXLE_LAYOUT(offsetof(OxleParamDesc, options) == 104);
OXLE_LAYOUT(offsetof(OxleParamDesc, optionCount) == 112);
OXLE_LAYOUT(offsetof(OxleParamDesc, group) == 120);
OXLE_LAYOUT(offsetof(OxleParamDesc, condition) == 128);
OXLE_LAYOUT(offsetof(OxleParamDesc, paramFlags) == 144);

OXLE_LAYOUT(sizeof(OxleRenderInfo) == 104);
OXLE_LAYOUT(offsetof(OxleRenderInfo, host) == 8);
OXLE_LAYOUT(offsetof(OxleRenderInfo, params) == 16);
OXLE_LAYOUT(offsetof(OxleRenderInfo, width) == 24);
OXLE_LAYOUT(offsetof(OxleRenderInfo, height) == 28);
OXLE_LAYOUT(offsetof(OxleRenderInfo, margin) == 32);
OXLE_LAYOUT(offsetof(OxleRenderInfo, contentX) == 36);
OXLE_LAYOUT(offsetof(OxleRenderInfo, contentY) == 40);
OXLE_LAYOUT(offsetof(OxleRenderInfo, contentWidth) == 44);
OXLE_LAYOUT(offsetof(OxleRenderInfo, contentHeight) == 48);
OXLE_LAYOUT(offsetof(OxleRenderInfo, scale) == 56);
OXLE_LAYOUT(offsetof(OxleRenderInfo, time) == 64);
OXLE_LAYOUT(offsetof(OxleRenderInfo, frameRate) == 72);
OXLE_LAYOUT(offsetof(OxleRenderInfo, instanceKey) == 80);
OXLE_LAYOUT(offsetof(OxleRenderInfo, sinceIn) == 88);
OXLE_LAYOUT(offsetof(OxleRenderInfo, length) == 96);

OXLE_LAYOUT(sizeof(OxleGpuRender) == 72);
OXLE_LAYOUT(offsetof(OxleGpuRender, info) == 8);
OXLE_LAYOUT(offsetof(OxleGpuRender, device) == 16);
OXLE_LAYOUT(offsetof(OxleGpuRender, queue) == 24);
OXLE_LAYOUT(offsetof(OxleGpuRender, encoder) == 32);
OXLE_LAYOUT(offsetof(OxleGpuRender, input) == 40);
OXLE_LAYOUT(offsetof(OxleGpuRender, output) == 48);
OXLE_LAYOUT(offsetof(OxleGpuRender, layerTexture) == 56);
OXLE_LAYOUT(offsetof(OxleGpuRender, frameTexture) == 64);

OXLE_LAYOUT(sizeof(OxleCpuRender) == 64);
OXLE_LAYOUT(offsetof(OxleCpuRender, info) == 8);
OXLE_LAYOUT(offsetof(OxleCpuRender, input) == 16);
OXLE_LAYOUT(offsetof(OxleCpuRender, inputStride) == 24);
OXLE_LAYOUT(offsetof(OxleCpuRender, width) == 32);
OXLE_LAYOUT(offsetof(OxleCpuRender, height) == 36);
OXLE_LAYOUT(offsetof(OxleCpuRender, output) == 40);
OXLE_LAYOUT(offsetof(OxleCpuRender, layerPicture) == 48);
OXLE_LAYOUT(offsetof(OxleCpuRender, framePicture) == 56);

OXLE_LAYOUT(sizeof(OxleCpuPicture) == 24);
OXLE_LAYOUT(offsetof(OxleCpuPicture, stride) == 8);
OXLE_LAYOUT(offsetof(OxleCpuPicture, width) == 16);
OXLE_LAYOUT(offsetof(OxleCpuPicture, height) == 20);

OXLE_LAYOUT(sizeof(OxleModify) == 96);
OXLE_LAYOUT(offsetof(OxleModify, host) == 8);
OXLE_LAYOUT(offsetof(OxleModify, params) == 16);
OXLE_LAYOUT(offsetof(OxleModify, count) == 24);
OXLE_LAYOUT(offsetof(OxleModify, value) == 32);
OXLE_LAYOUT(offsetof(OxleModify, sinceIn) == 40);
OXLE_LAYOUT(offsetof(OxleModify, length) == 48);
OXLE_LAYOUT(offsetof(OxleModify, frameRate) == 56);
OXLE_LAYOUT(offsetof(OxleModify, seed) == 64);
OXLE_LAYOUT(offsetof(OxleModify, keys) == 72);
OXLE_LAYOUT(offsetof(OxleModify, keyCount) == 80);
OXLE_LAYOUT(offsetof(OxleModify, valueAt) == 88);

OXLE_LAYOUT(sizeof(OxleModifyKey) == 32);
OXLE_LAYOUT(offsetof(OxleModifyKey, x) == 8);
OXLE_LAYOUT(offsetof(OxleModifyKey, y) == 16);
#undef OXLE_LAYOUT
#endif

#endif /* OXLE_PLUGIN_H */
