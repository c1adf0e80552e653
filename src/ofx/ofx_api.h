/* The OpenFX image-effect interface as this host speaks it: handles, status
 * numbers, the host and plug-in records, the two functions every plug-in
 * binary exports and the function table of every suite the host hands out,
 * each in the published slot order. Plain C, so that C and C++ plug-ins (the
 * test plug-ins among them) include it as well as the host. */
#ifndef OXLE_OFX_API_H
#define OXLE_OFX_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Fixes the binary layout that host and plug-ins must share, since both sides call each other
   through function pointers found by their position in a record. A plug-in receives an OfxHost
   through setHost, asks its fetchSuite for a table by name and version, and casts the result to
   the matching struct. The host in turn drives the plug-in by sending named actions to mainEntry.
   Objects cross the border as opaque handles, results come back through output pointers, and most
   calls answer with a status number. Reordering, inserting or retyping a slot breaks binaries
   already built. */
typedef int OfxStatus;
/* A plain double, so times may be fractional, and slots declared with double instead of OfxTime
   have the same signature. */
typedef double OfxTime;

/* Status numbers the host answers and understands. */
enum {
    /* Success is zero, so a status used directly as a condition is true on failure. */
    kOfxStatOK = 0,
    kOfxStatFailed = 1,
    kOfxStatErrFatal = 2,
    kOfxStatErrUnknown = 3,
    /* The values are written out because the numbering has gaps: without "= 6" this entry would
       become 4. */
    kOfxStatErrExists = 6,
    kOfxStatErrMemory = 8,
    kOfxStatErrBadHandle = 9,
    kOfxStatErrBadIndex = 10,
    kOfxStatErrValue = 11,
    /* A reply rather than an error, although it is non-zero: the message suite returns it for a
       question. */
    kOfxStatReplyNo = 13,
    /* A plug-in's way of leaving an action to the host's default behaviour, which is not a failure
       either. */
    kOfxStatReplyDefault = 14
};

/* Handles: each is the address of one host object, never dereferenced by the
 * plug-in. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
/* Each handle points to its own struct type that is left undefined, so the compiler rejects a clip
   handle where an effect handle is expected. The suites that take void* give up that check. */
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
/* In this host the address of a std::recursive_mutex made by mutexCreate. */
typedef struct OfxMutex* OfxMutexHandle;
/* In this host the same address also serves as the interact's property set handle. */
typedef struct OfxInteract* OfxInteractHandle;
typedef struct OfxDrawContext* OfxDrawContextHandle;

typedef struct OfxPointD {
    double x, y;
} OfxPointD;

typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;

/* Two corners, not a corner and a size: the width is x2 - x1, so {10, 0, 110, 50} is 100 wide and
   50 high. */
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;

/* Single precision, unlike the geometry records above, so it can't be filled by copying doubles
   over it. */
typedef struct OfxRGBAColourF {
    float r, g, b, a;
} OfxRGBAColourF;

/* The host record every plug-in receives through setHost. */
typedef struct OfxHost {
    /* The host's own property set; the plug-in passes it back as the first argument of fetchSuite. */
    OfxPropertySetHandle host;
    /* The result is untyped, so name and version alone decide which struct to cast to. Reading
       version 2 of the progress suite as version 1 would call progressStart with one argument too
       few. */
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* The main entry point of a plug-in; overlay interacts share its signature. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* One plug-in of a binary. */
typedef struct OfxPlugin {
    const char* pluginApi;
    /* The version of the interface named by pluginApi, separate from the plug-in's own major and
       minor version below. */
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    /* Has to be called before mainEntry is sent actions, because the plug-in needs the host record
       to fetch its suites. */
    void (*setHost)(OfxHost* host);
    /* OfxPluginEntryPoint is a function type, hence the explicit pointer here. */
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* The two functions every plug-in binary exports. */
typedef int (*OfxGetNumberOfPluginsFunction)(void);
/* nth counts from 0, so a binary that reports 3 plug-ins is asked for 0, 1 and 2. The record
   belongs to the plug-in and is not freed by the host. */
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);

/* "OfxPropertySuite" version 1. */
typedef struct OfxPropertySuiteV1 {
    /* Properties are arrays: the single-value calls address one element by a zero-based index, the
       N calls transfer count elements in one go. */
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index, const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
    /* The const sits on the array elements: the host may not change the array, though the pointers
       in it lead to writable data. */
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count, const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index, void** value);
    /* Yields a pointer to text the host owns. The caller must not free it or write through it,
       even though the type lacks const. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index, double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void** value);
    /* Fills an array of count pointers supplied by the caller; it does not copy characters. */
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count, char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Gives the number of elements, the limit for the index of the calls above: a count of 3
       allows 0 to 2. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

/* "OfxParameterSuite" version 1. */
typedef struct OfxParameterSuiteV1 {
    /* Gives back a property set and no parameter handle; a handle for reading values comes from
       paramGetHandle. */
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    /* The variable arguments are output pointers whose number and type follow from the parameter's
       type, such as one double* for a double and four for an RGBA colour. The compiler can't check
       them. */
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    /* time is a named argument, so an integer 0 is converted to 0.0; that conversion does not
       happen for the variable arguments after it. */
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    /* Values are passed directly, not by pointer. A float is promoted to double, but a literal 1
       meant for a double parameter stays an int and would be misread. */
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    /* nthKey is zero-based and must be below the number given by paramGetNumKeys. */
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    /* direction picks the key before the time when negative, at the time when zero and after it
       when positive. */
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    /* The destination comes first and the source second; both have the same type, so swapped
       arguments still compile. */
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    /* Every begin needs a matching paramEditEnd; the edits between them form one group under this
       name. */
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

/* "OfxParametricParameterSuite" version 1. */
typedef struct OfxParametricParameterSuiteV1 {
    /* Two positions are involved: time selects the moment of the animation, parametricPosition the
       place along the curve at that moment. */
    OfxStatus (*parametricParamGetValue)(OfxParamHandle param, int curveIndex, OfxTime time, double parametricPosition,
                                         double* returnValue);
    OfxStatus (*parametricParamGetNControlPoints)(OfxParamHandle param, int curveIndex, double time, int* returnValue);
    /* key is the control point's position along the curve, not an animation key. */
    OfxStatus (*parametricParamGetNthControlPoint)(OfxParamHandle param, int curveIndex, double time, int nthCtl,
                                                   double* key, double* value);
    /* The by-value bool here is why a C build includes stdbool.h, since C++ has the type built in. */
    OfxStatus (*parametricParamSetNthControlPoint)(OfxParamHandle param, int curveIndex, double time, int nthCtl,
                                                   double key, double value, bool addAnimationKey);
    OfxStatus (*parametricParamAddControlPoint)(OfxParamHandle param, int curveIndex, double time, double key,
                                                double value, bool addAnimationKey);
    OfxStatus (*parametricParamDeleteControlPoint)(OfxParamHandle param, int curveIndex, int nthCtl);
    OfxStatus (*parametricParamDeleteAllControlPoints)(OfxParamHandle param, int curveIndex);
} OfxParametricParameterSuiteV1;

/* "OfxImageEffectSuite" version 1. */
typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    /* The image arrives as a property set that holds its data pointer and layout. Each image
       obtained must be given back through clipReleaseImage. */
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    /* Returns a flag and not a status: non-zero asks the plug-in to stop rendering. */
    int (*abort)(OfxImageEffectHandle imageEffect);
    /* Gives a handle, not an address. The order is allocate, lock to get the pointer, unlock when
       done with it, then free. */
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* "OfxMemorySuite" version 1. */
typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    /* Takes the data pointer alone, so the allocator must be able to free a block without knowing
       which effect asked for it. */
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

/* "OfxMultiThreadSuite" version 1. */
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
    /* func has a function type, which a parameter list turns into a pointer; that is why the host
       can test it for null. */
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    /* Answers 1 or 0 as a truth value, so it must not be compared with the status numbers. */
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    /* const applies to the handle itself and not to the mutex behind it, so the host may still
       delete or lock that mutex. */
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

/* "OfxMessageSuite" version 2; version 1 is its first slot alone. */
typedef struct OfxMessageSuiteV2 {
    /* Must stay the first slot, because a version 1 caller reads the table as holding this slot
       alone. The arguments after format follow printf rules. */
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId, const char* format,
                                      ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

/* "OfxProgressSuite" versions 1 and 2. */
typedef struct OfxProgressSuiteV1 {
    OfxStatus (*progressStart)(void* effectInstance, const char* label);
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV1;

typedef struct OfxProgressSuiteV2 {
    /* Version 2 adds messageId to this call; the other two slots match version 1, which lets the
       host share their functions. */
    OfxStatus (*progressStart)(void* effectInstance, const char* message, const char* messageId);
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV2;

/* "OfxTimeLineSuite" version 1. */
typedef struct OfxTimeLineSuiteV1 {
    OfxStatus (*getTime)(void* instance, double* time);
    OfxStatus (*gotoTime)(void* instance, double time);
    OfxStatus (*getTimeBounds)(void* instance, double* firstTime, double* lastTime);
} OfxTimeLineSuiteV1;

/* "OfxInteractSuite" version 1. */
typedef struct OfxInteractSuiteV1 {
    OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
    OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
    OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle* property);
} OfxInteractSuiteV1;

/* "OfxImageEffectOpenGLRenderSuite" version 1. */
typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
    OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char* format, const OfxRectD* region,
                                 OfxPropertySetHandle* textureHandle);
    OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
    /* Takes no handle, so it concerns the host's resources as a whole and not one clip or texture. */
    OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;

/* "OfxDrawSuite" version 1. The colour, stipple and primitive arguments are
 * small enumerations passed as int. */
typedef struct OfxDrawSuiteV1 {
    OfxStatus (*getColour)(OfxDrawContextHandle context, int standardColour, OfxRGBAColourF* colour);
    OfxStatus (*setColour)(OfxDrawContextHandle context, const OfxRGBAColourF* colour);
    OfxStatus (*setLineWidth)(OfxDrawContextHandle context, float width);
    OfxStatus (*setLineStipple)(OfxDrawContextHandle context, int pattern);
    /* points must hold pointCount elements; how they are joined depends on primitive. */
    OfxStatus (*draw)(OfxDrawContextHandle context, int primitive, const OfxPointD* points, int pointCount);
    OfxStatus (*drawText)(OfxDrawContextHandle context, const char* text, const OfxPointD* position, int alignment);
} OfxDrawSuiteV1;

#ifdef __cplusplus
}
#endif

#endif
