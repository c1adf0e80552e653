// OpenFX filters with overlay interacts, for the overlay tests and the
// overlay picture tool. By index:
//   0 com.test.overlay.draw     an interact (V2) that draws the scene chosen
//                               with ofx_overlay_scene through the draw
//                               suite, logs pen and key events and moves its
//                               "point" (Double2D XY) to the pen on motion
//   1 com.test.overlay.none     no interact
//   2 com.test.overlay.refuse   its interact's create answers 1
//   3 com.test.overlay.crash    its interact's draw action crashes
//   4 com.test.overlay.v1       an interact (V1) whose create answers 14
//                               (reply default); it draws as index 0
// What the interacts received is kept in a log (ofx_overlay_log).
#include <cstdio>
#include <cstring>
#include <string>

#include "ofx_api.h"

// Provides one loadable OpenFX binary with five records that share two templates: entry<Index>
// answers the effect's actions and interact<Index> the overlay's. The host must call setHost
// before any action, because the rest of the code uses the suite pointers it fills without
// checking them. On describe, entry hands the host the address of its interact, whose draw action
// reads the scene globals set through the exported functions. What happens is appended to gLog and
// taken out by ofx_overlay_log. There is one set of globals for the whole binary, so a chosen
// scene applies to each record that draws.
#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Null until setHost runs. The tables belong to the host and are only borrowed here.
const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxDrawSuiteV1* gDraw = nullptr;

// Grows across instances and records until ofx_overlay_log empties it. An entry ends with a
// semicolon, so the tests can compare whole sequences as one string.
std::string gLog;
int gScene = 0;
std::string gText = "Text";
OfxPointD gTextAt = {0, 0};
// Bit flags handed to drawText unchanged; scene 2 is the only user of these three text globals.
int gAlignment = 0;

bool is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

// A real fault, not one the sanitizers stop first.
__attribute__((noinline, no_sanitize("undefined", "thread"))) void crash() {
    // The volatile pointer keeps the compiler from relying on its being null, and the volatile
    // target keeps it from dropping the store.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// The arguments are doubles, so a format may hold only floating-point conversions such as %g;
// integers passed in are converted first. Text beyond 255 characters is cut off, and arguments the
// format does not use are ignored.
void log(const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    gLog += line;
}

// The suite's answers to bad arguments and calls with another handle.
void suiteTable(OfxDrawContextHandle context) {
    // A recognisable starting value: if a refused getColour wrote to it, the kept entry below
    // would read 0 instead of 1.
    OfxRGBAColourF colour = {0.25f, 0.25f, 0.25f, 0.25f};
    const OfxPointD points[3] = {{1, 1}, {5, 5}, {9, 1}};
    const OfxPointD at = {4, 4};
    const auto entry = [](const char* name, int status) {
        gLog += std::string(name) + "=" + std::to_string(status) + ";";
    };
    entry("getColour7", gDraw->getColour(context, 7, &colour));
    log("kept=%g;", colour.r == 0.25f && colour.a == 0.25f ? 1 : 0);
    entry("getColourNull", gDraw->getColour(context, 1, nullptr));
    entry("stipple5", gDraw->setLineStipple(context, 5));
    // From here on each draw call has a point count its primitive cannot use, a primitive number
    // past the last one (5), or no points at all. The entry names say which.
    entry("ellipse3", gDraw->draw(context, 5, points, 3));
    entry("rectangle1", gDraw->draw(context, 3, points, 1));
    entry("lines1", gDraw->draw(context, 0, points, 1));
    entry("polygon2", gDraw->draw(context, 4, points, 2));
    entry("primitive6", gDraw->draw(context, 6, points, 2));
    entry("noPoints", gDraw->draw(context, 0, nullptr, 2));
    entry("nullText", gDraw->drawText(context, nullptr, &at, 0));
    entry("noPosition", gDraw->drawText(context, "a", nullptr, 0));
    entry("setColourNull", gDraw->setColour(context, nullptr));
    // The address of a local stands in for a foreign handle. It cannot equal the real context, so
    // this tests the handle check rather than the argument checks.
    entry("otherHandle", gDraw->getColour(reinterpret_cast<OfxDrawContextHandle>(&colour), 1, &colour));
    // A valid read after all the refusals shows that the context still works and that the null
    // setColour changed nothing.
    entry("getColour1", gDraw->getColour(context, 1, &colour));
    log("active=%g,%g,%g,%g;", colour.r, colour.g, colour.b, colour.a);
    // The lowest width and both ends of the stipple range are accepted, against 5 refused above.
    // Pattern 0 comes last so that solid lines are left set.
    entry("width0", gDraw->setLineWidth(context, 0));
    entry("stipple4", gDraw->setLineStipple(context, 4));
    entry("stipple0", gDraw->setLineStipple(context, 0));
}

// Coordinates are canonical, with y running upwards. In a view 50 pixels high with no other
// transform, scene 0's y range 10 to 20 therefore covers rows 30 to 39 from the top. The host runs
// the draw action once per pass, so a scene must draw the same thing each time.
void drawScene(OfxDrawContextHandle context) {
    const OfxRGBAColourF red = {1, 0, 0, 1};
    const OfxRGBAColourF cyan = {0, 1, 1, 1};
    const OfxRGBAColourF yellow = {1, 1, 0, 1};
    const OfxRGBAColourF white = {1, 1, 1, 1};
    switch (gScene) {
        case 0: {
            const OfxPointD corners[2] = {{10, 10}, {30, 20}};
            gDraw->setColour(context, &red);
            gDraw->draw(context, 3, corners, 2);
            break;
        }
        case 1: {
            // Crossed lines, a stippled loop, an ellipse, a half-transparent
            // polygon, and text left, centred and right of one mark.
            const OfxPointD lines[4] = {{10, 10}, {190, 110}, {10, 110}, {190, 10}};
            // Primitive 0 takes its points in pairs, so the four points make two separate segments
            // that cross at (100, 60).
            gDraw->setColour(context, &red);
            gDraw->setLineWidth(context, 2);
            gDraw->draw(context, 0, lines, 4);
            const OfxPointD loop[4] = {{20, 20}, {180, 20}, {180, 100}, {20, 100}};
            gDraw->setColour(context, &cyan);
            gDraw->setLineWidth(context, 1);
            gDraw->setLineStipple(context, 2);
            gDraw->draw(context, 2, loop, 4);
            // Line state persists between draw calls, so the pattern is put back to solid before
            // the shapes that follow.
            gDraw->setLineStipple(context, 0);
            const OfxPointD box[2] = {{60, 30}, {140, 90}};
            gDraw->setColour(context, &yellow);
            gDraw->draw(context, 5, box, 2);
            const OfxRGBAColourF glass = {0, 0, 1, 0.5f};
            const OfxPointD triangle[3] = {{150, 30}, {190, 30}, {170, 60}};
            gDraw->setColour(context, &glass);
            gDraw->draw(context, 4, triangle, 3);
            gDraw->setColour(context, &white);
            // A 4 x 4 square centred on (100, 60), the same point that anchors all three texts, so
            // their alignment can be judged against it.
            const OfxPointD mark[2] = {{98, 58}, {102, 62}};
            gDraw->draw(context, 3, mark, 2);
            const OfxPointD at = {100, 60};
            // The flags are 1 left, 2 right, 4 top, 8 bottom and 16 baseline. Centring combines
            // two of them: 3 is 1 | 2 across, and 20 is 4 | 16 down.
            gDraw->drawText(context, "Left", &at, 1 | 16);
            gDraw->drawText(context, "Centre", &at, 3 | 20);
            gDraw->drawText(context, "Right", &at, 2 | 4);
            break;
        }
        case 2:
            gDraw->setColour(context, &white);
            gDraw->drawText(context, gText.c_str(), &gTextAt, gAlignment);
            break;
        case 3: suiteTable(context); break;
        default: break;
    }
}

// The effect instance of an interact.
OfxImageEffectHandle effectOf(const void* interact) {
    // The interact's handle is used directly as its property set. The cast only removes the const
    // that the action signature adds, and the result stays null if the property cannot be read.
    void* effect = nullptr;
    gProps->propGetPointer(static_cast<OfxPropertySetHandle>(const_cast<void*>(interact)), "OfxPropEffectInstance", 0,
                           &effect);
    return static_cast<OfxImageEffectHandle>(effect);
}

// Walks from the interact to its effect, then to the parameter set and the parameter. The pen
// position is already canonical, as the parameter expects, so it is passed on unconverted. Without
// a "point" parameter nothing is set.
void movePoint(const void* interact, const double pen[2]) {
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(effectOf(interact), &set);
    OfxParamHandle point = nullptr;
    if (gParams->paramGetHandle(set, "point", &point, nullptr) == kOfxStatOK)
        gParams->paramSetValue(point, pen[0], pen[1]);
}

// Each index gives a function with its own address, which is how an interact knows its plug-in
// without any data from the host.
template <int Index>
OfxStatus interact(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle) {
    if (is(action, "OfxActionDescribe")) return kOfxStatOK;
    if (is(action, "OfxActionCreateInstance")) {
        // Logged before the answer is chosen, so a refused creation is counted too and the tests
        // can see whether the host asks again.
        gLog += "create;";
        return Index == 2 ? kOfxStatFailed : Index == 4 ? kOfxStatReplyDefault : kOfxStatOK;
    }
    if (is(action, "OfxInteractActionDraw")) {
        // Crashes before any draw suite call, so no part of a picture comes from this action.
        if (Index == 3) crash();
        void* context = nullptr;
        gProps->propGetPointer(in, "OfxInteractPropDrawContext", 0, &context);
        drawScene(static_cast<OfxDrawContextHandle>(context));
        return kOfxStatOK;
    }
    // A pressure of -1 shows up in the log if the host did not supply the property, since real
    // values start at 0.
    double pen[2] = {0, 0}, scale[2] = {0, 0}, pressure = -1;
    int viewport[2] = {0, 0};
    // 20 is the length of the prefix, so this one test matches PenDown, PenMotion and PenUp. Other
    // actions skip the reads.
    if (std::strncmp(action, "OfxInteractActionPen", 20) == 0) {
        gProps->propGetDoubleN(in, "OfxInteractPropPenPosition", 2, pen);
        gProps->propGetIntN(in, "OfxInteractPropPenViewportPosition", 2, viewport);
        gProps->propGetDouble(in, "OfxInteractPropPenPressure", 0, &pressure);
        gProps->propGetDoubleN(in, "OfxInteractPropPixelScale", 2, scale);
    }
    if (is(action, "OfxInteractActionPenDown")) {
        // The three calls build one entry, because only the last piece ends with a semicolon: for
        // example "down:10.5,29.5@11,21 pressure 1 scale 1;".
        log("down:%g,%g", pen[0], pen[1]);
        log("@%g,%g", viewport[0], viewport[1]);
        log(" pressure %g scale %g;", pressure, scale[0]);
        return kOfxStatOK;
    }
    if (is(action, "OfxInteractActionPenMotion")) {
        movePoint(handle, pen);
        // A motion with no button held (pressure 0) says so.
        log(pressure == 0 ? "motion:%g,%g pressure 0;" : "motion:%g,%g;", pen[0], pen[1]);
        return kOfxStatOK;
    }
    if (is(action, "OfxInteractActionPenUp")) {
        log("up:pressure %g;", pressure);
        // Unlike down and motion, this tells the host that the event was not handled, which lets
        // the tests check both return values of overlayPen.
        return kOfxStatReplyDefault;
    }
    for (const char* key : {"OfxInteractActionKeyDown", "OfxInteractActionKeyUp", "OfxInteractActionKeyRepeat"}) {
        if (!is(action, key)) continue;
        int symbol = 0;
        char* text = nullptr;
        // The leading k is part of the property name itself in the OpenFX key header, unlike most
        // other names here.
        gProps->propGetInt(in, "kOfxPropKeySym", 0, &symbol);
        gProps->propGetString(in, "kOfxPropKeyString", 0, &text);
        // Skipping the common prefix leaves the short action name, so symbol 0x61 with text a
        // gives "KeyDown:97:a;". A null text is logged as nothing, because building a string from
        // null is undefined.
        gLog += std::string(action + std::strlen("OfxInteractAction")) + ":" + std::to_string(symbol) + ":" +
                (text ? text : "") + ";";
        return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

// The handle is read both as an effect and as a property set, depending on the action. This relies
// on a host that uses the same pointer for both.
template <int Index>
OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    auto* properties = static_cast<OfxPropertySetHandle>(const_cast<void*>(handle));
    if (is(action, "OfxActionDescribe")) {
        gProps->propSetString(properties, "OfxPropLabel", 0, "Test Overlay");
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        const char* kind =
            Index == 4 ? "OfxImageEffectPluginPropOverlayInteractV1" : "OfxImageEffectPluginPropOverlayInteractV2";
        // Index 1 leaves the property unset, which is what makes it a plug-in without an overlay.
        // Index 4 differs from the others only in the property's name.
        if (Index != 1) gProps->propSetPointer(properties, kind, 0, reinterpret_cast<void*>(&interact<Index>));
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionDescribeInContext")) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, "Source", &clip);
        gEffects->clipDefine(effect, "Output", &clip);
        OfxParamSetHandle set = nullptr;
        gEffects->getParamSet(effect, &set);
        OfxPropertySetHandle point = nullptr;
        gParams->paramDefine(set, "OfxParamTypeDouble2D", "point", &point);
        // Marks the parameter as a position, so the host converts between canonical and project
        // coordinates when movePoint sets it.
        gProps->propSetString(point, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypeXY");
        return kOfxStatOK;
    }
    // Other actions, rendering among them, get the default reply: these filters exist only for
    // their overlays.
    if (is(action, "OfxActionLoad") || is(action, "OfxActionCreateInstance")) return kOfxStatOK;
    return kOfxStatReplyDefault;
}

// Shared by all records, so later calls just fetch the same suites again. All are asked for at
// version 1.
void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, "OfxParameterSuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
    gDraw = static_cast<const OfxDrawSuiteV1*>(host->fetchSuite(host->host, "OfxDrawSuite", 1));
}

// A record's position must match its entry<> argument, since the index selects the behaviour. The
// array is not const because OfxGetPlugin returns a plain pointer.
OfxPlugin gRecords[] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.overlay.draw", 1, 0, setHost, entry<0>},
    {"OfxImageEffectPluginAPI", 1, "com.test.overlay.none", 1, 0, setHost, entry<1>},
    {"OfxImageEffectPluginAPI", 1, "com.test.overlay.refuse", 1, 0, setHost, entry<2>},
    {"OfxImageEffectPluginAPI", 1, "com.test.overlay.crash", 1, 0, setHost, entry<3>},
    {"OfxImageEffectPluginAPI", 1, "com.test.overlay.v1", 1, 0, setHost, entry<4>},
};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return static_cast<int>(sizeof gRecords / sizeof gRecords[0]); }
// An index outside the table gives null instead of a record.
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
    return nth >= 0 && nth < OfxGetNumberOfPlugins() ? &gRecords[nth] : nullptr;
}
// What the interacts received since the last call.
OFX_TEST_EXPORT const char* ofx_overlay_log() {
    // Static so that the returned pointer outlives the call; it is valid only until the next call
    // replaces the text.
    static std::string taken;
    taken = gLog;
    gLog.clear();
    return taken.c_str();
}
// 0 a red rectangle from canonical (10, 10) to (30, 20); 1 the picture of
// every primitive and text; 2 the text given by ofx_overlay_text; 3 the
// suite's answers, logged; anything else draws nothing.
OFX_TEST_EXPORT void ofx_overlay_scene(int scene) { gScene = scene; }
OFX_TEST_EXPORT void ofx_overlay_text(const char* text, double x, double y, int alignment) {
    // Copied, so the caller's buffer may go away before the draw. It must point to a string, not
    // be null.
    gText = text;
    gTextAt = {x, y};
    gAlignment = alignment;
}
