// The function tables of the suites the host hands out, one source per
// suite; fetchSuite answers with them.
#pragma once

#include "ofx/ofx_api.h"

namespace oxle::ofx::detail {

const OfxPropertySuiteV1* propertySuite();
const OfxParameterSuiteV1* parameterSuite();
const OfxParametricParameterSuiteV1* parametricSuite();
const OfxImageEffectSuiteV1* effectSuite();
const OfxMemorySuiteV1* memorySuite();
const OfxMultiThreadSuiteV1* threadSuite();
// Versions 1 and 2 share the record; version 1 uses its first slot.
const OfxMessageSuiteV2* messageSuite();
const OfxProgressSuiteV1* progressSuiteV1();
const OfxProgressSuiteV2* progressSuiteV2();
const OfxTimeLineSuiteV1* timeLineSuite();
const OfxInteractSuiteV1* interactSuite();
const OfxImageEffectOpenGLRenderSuiteV1* openGlSuite();
// Answers only inside an overlay's draw action.
const OfxDrawSuiteV1* drawSuite();

}  // namespace oxle::ofx::detail
