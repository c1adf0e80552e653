/*
 * Supplies the help entries for the expression language, grouped under headings, as two read-only
 * lists. The texts sit in constant tables, and each accessor copies its table into a vector on the
 * first call and hands out that same vector from then on. An entry is tied to its heading by the
 * heading's text alone. The entries describe behaviour that is implemented elsewhere, partly by
 * the natives and the random functions, so a change there has to be carried over here by hand.
 */
#include "expr/reference.h"

#include <iterator>

namespace oxle::expr {

namespace {

// Each heading is a named constant because it is used in two places, in kCategories and in the
// rows of kEntries. With one spelling for both, comparing the texts is enough to find the rows of
// a heading, and renaming a heading is a single edit. A new heading needs a constant, a place in
// kCategories and its rows; rows whose heading is left out of kCategories would still be in
// reference() but under no listed heading.
constexpr const char* kTimeValue = "Time & Value";
// Keyframes are counted from 1 here, as countedIndex does for the key natives. The numKeys example
// also holds for a property without keyframes, where the count is 0 and the expression gives 0.
constexpr const char* kKeyframes = "Keyframes";
// The signatures of these rows show default values, such as octaves = 1, so they are text to read
// and not calls to paste; the last field of a row holds a call that can be used as it stands.
constexpr const char* kWiggle = "Wiggle, Smooth & Loop";
// The rows here write the middle dot between two forms of a call, and the ellipsis in a range, as
// UTF-8 byte escapes. A \x escape takes in as many hex digits as follow it, so a digit or a letter
// from a to f straight after one would be swallowed. The present texts go on with a space, a t or
// a v; where a hex digit must follow, end the literal and start a new one.
constexpr const char* kInterpolation = "Interpolation";
// These rows make promises that random.cpp keeps: each frame has its own numbers because
// frameSeeds mixes in the frame number, timeless gives the same numbers on each frame because
// reseeded then leaves it out, and noise stays from -1 to 1 through its final clamp. Change the
// text along with the code.
constexpr const char* kRandom = "Random & Noise";
// Some short names under this heading, namely name, width and height, come back under Comp, so a
// name alone doesn't identify a row; heading and name together do. The short name can also differ
// from what is typed: the row named text has the signature text.sourceText.
constexpr const char* kLayer = "Layer";
constexpr const char* kTransform = "Transform";
constexpr const char* kComp = "Comp";
// The four fields listed for sourceRectAtTime are the ones Natives::sourceRect sets on its result,
// so a field renamed there has to be renamed here too. The points are arrays of two or three
// numbers, as Natives::toComp demands at least two and uses at most three.
constexpr const char* kSpace = "Space";
constexpr const char* kVector = "Vector Math";
// Alpha changes its place between the forms described here: eight hexadecimal digits have it
// first, while the arrays have it last, in the same order as the bgColor array made by
// Natives::compInfo.
constexpr const char* kColor = "Color";
// The default rate in these signatures is the inverse of frameDuration, which Natives::compInfo in
// turn computes as 1 / rate. At 25 frames a second frameDuration is 0.04 and the default is 25
// again, so 12 frames are 0.48 s.
constexpr const char* kTimeConversion = "Time Conversion";
// The short names of these rows are effect names with a space in them, not identifiers, so they
// can't be typed into an expression as they are. Here the signature is itself a complete
// expression: it finds the effect by name and then the parameter by name, and the names in it have
// to match those of the effect exactly.
constexpr const char* kControls = "Expression Controls";

// The order of this list is the order referenceCategories() returns, and it follows the order of
// the sections in kEntries. Nothing enforces that, so a section that is moved or added needs the
// same change here.
constexpr const char* kCategories[] = {kTimeValue, kKeyframes,      kWiggle,  kInterpolation, kRandom,
                                       kLayer,     kTransform,      kComp,    kSpace,         kVector,
                                       kColor,     kTimeConversion, kControls};

// The five fields go by position: heading, short name, signature, explanation, example. They are
// all string literals, so two swapped fields still compile. Neighbouring literals are joined
// without a space, which is why a text broken over two lines carries its own space at the break,
// as in "finer " and "detail."; a comma forgotten between two fields would join them in the same
// silent way and shift the rest of the row. The rows keep this order in reference().
const Doc kEntries[] = {
    // Time & Value
    {kTimeValue, "time", "time", "The current time of the comp in seconds.", "time * 60"},
    {kTimeValue, "value", "value", "The property's own value at this moment - its keyframes, before the expression.",
     "value + [0, 20]"},
    {kTimeValue, "thisProperty", "thisProperty",
     "The property this expression belongs to, with its keyframes, velocity and loops.",
     "thisProperty.valueAtTime(time - 0.5)"},
    {kTimeValue, "velocity", "velocity", "How fast the property's value changes, in units per second.", "velocity"},
    {kTimeValue, "speed", "speed", "The length of the velocity: how fast the value moves, whatever the direction.",
     "speed"},
    {kTimeValue, "valueAtTime", "valueAtTime(t)", "The property's value at another time t, in seconds.",
     "valueAtTime(time - 1)"},
    {kTimeValue, "velocityAtTime", "velocityAtTime(t)", "The property's velocity at another time t, in seconds.",
     "velocityAtTime(time + 0.5)"},
    {kTimeValue, "speedAtTime", "speedAtTime(t)", "The property's speed at another time t, in seconds.",
     "speedAtTime(1)"},
    {kTimeValue, "posterizeTime", "posterizeTime(fps)",
     "Makes time and value step fps times a second for the rest of the expression, for a choppy look.",
     "posterizeTime(8); wiggle(3, 20)"},
    {kTimeValue, "colorDepth", "colorDepth", "Bits per colour channel the comp works in (Oxle Zenthary: 32).",
     "colorDepth"},

    // Keyframes
    {kKeyframes, "numKeys", "numKeys", "The number of keyframes the property has.", "numKeys > 0 ? 100 : 0"},
    {kKeyframes, "key", "key(index)", "Keyframe number index (from 1), with its time, value and index.",
     "key(1).value"},
    {kKeyframes, "nearestKey", "nearestKey(t)", "The keyframe closest in time to t.", "nearestKey(time).time"},

    // Wiggle, Smooth & Loop
    {kWiggle, "wiggle", "wiggle(freq, amount, octaves = 1, ampMult = 0.5, t = time)",
     "Random, smooth shaking around the value: freq times a second, up to amount units. More octaves add finer "
     "detail.",
     "wiggle(2, 30)"},
    {kWiggle, "temporalWiggle", "temporalWiggle(freq, amount, octaves = 1, ampMult = 0.5, t = time)",
     "Shakes the time instead of the value: the property plays its own animation a little ahead and behind, up to "
     "amount seconds.",
     "temporalWiggle(2, 0.2)"},
    {kWiggle, "smooth", "smooth(width = 0.2, samples = 5, t = time)",
     "The average of samples values spread over width seconds around t, which softens jitter.", "smooth(0.5, 9)"},
    {kWiggle, "loopOut", "loopOut(type = \"cycle\", numKeyframes = 0)",
     "Repeats the animation after the last keyframe: cycle repeats it, pingpong plays it back and forth, offset "
     "repeats it and adds up, and continue keeps the last speed. numKeyframes loops only the last keys (0 = all).",
     "loopOut(\"pingpong\")"},
    {kWiggle, "loopIn", "loopIn(type = \"cycle\", numKeyframes = 0)",
     "Repeats the animation before the first keyframe, with the same types as loopOut. numKeyframes loops only the "
     "first keys (0 = all).",
     "loopIn(\"cycle\")"},
    {kWiggle, "loopOutDuration", "loopOutDuration(type = \"cycle\", duration = 0)",
     "Like loopOut, looping the last duration seconds of the keyframes (0 = all).", "loopOutDuration(\"cycle\", 1)"},
    {kWiggle, "loopInDuration", "loopInDuration(type = \"cycle\", duration = 0)",
     "Like loopIn, looping the first duration seconds of the keyframes (0 = all).", "loopInDuration(\"offset\", 2)"},

    // Interpolation
    {kInterpolation, "linear", "linear(t, tMin, tMax, value1, value2)  \xc2\xb7  linear(t, value1, value2)",
     "Maps t from tMin\xe2\x80\xa6tMax onto value1\xe2\x80\xa6value2 in a straight line, held at the ends (without "
     "tMin / tMax: t from 0 to 1). Works on numbers and arrays.",
     "linear(time, 0, 2, 0, 360)"},
    {kInterpolation, "ease", "ease(t, tMin, tMax, value1, value2)  \xc2\xb7  ease(t, value1, value2)",
     "Like linear, starting and stopping gently.", "ease(time, 0, 1, [0, 0], [200, 100])"},
    {kInterpolation, "easeIn", "easeIn(t, tMin, tMax, value1, value2)  \xc2\xb7  easeIn(t, value1, value2)",
     "Like linear, starting gently and arriving at full speed.", "easeIn(time, 0, 1, 0, 100)"},
    {kInterpolation, "easeOut", "easeOut(t, tMin, tMax, value1, value2)  \xc2\xb7  easeOut(t, value1, value2)",
     "Like linear, leaving at full speed and arriving gently.", "easeOut(time, 0, 1, 0, 100)"},

    // Random & Noise
    {kRandom, "random", "random()  \xc2\xb7  random(max)  \xc2\xb7  random(min, max)",
     "A random number (or array) from 0 or min up to max; each frame draws its own numbers, the same on every "
     "render.",
     "random(50, 100)"},
    {kRandom, "gaussRandom", "gaussRandom()  \xc2\xb7  gaussRandom(max)  \xc2\xb7  gaussRandom(min, max)",
     "Like random, with most numbers near the middle of the range.", "gaussRandom(0, 100)"},
    {kRandom, "seedRandom", "seedRandom(seed, timeless = false)",
     "Picks another series of random numbers; timeless gives every frame the same numbers.",
     "seedRandom(index, true); random(100)"},
    {kRandom, "noise", "noise(p)",
     "Smooth noise from -1 to 1 at a number or a point p; nearby points give nearby values.", "noise(time) * 50"},

    // Layer
    {kLayer, "thisLayer", "thisLayer", "The layer this expression belongs to.", "thisLayer.index"},
    {kLayer, "index", "index", "The layer's number in the timeline (from 1, at the top).", "index * 0.1"},
    {kLayer, "name", "name", "The layer's name.", "name"},
    {kLayer, "inPoint", "inPoint", "The time in seconds at which the layer starts to show.", "time - inPoint"},
    {kLayer, "outPoint", "outPoint", "The time in seconds at which the layer stops showing.", "outPoint - time"},
    {kLayer, "startTime", "startTime", "The time in seconds at which the layer's source starts.", "time - startTime"},
    {kLayer, "width", "width", "The layer's width in pixels.", "[width / 2, height / 2]"},
    {kLayer, "height", "height", "The layer's height in pixels.", "height / 2"},
    {kLayer, "hasParent", "hasParent", "Whether the layer has a parent layer.", "hasParent ? 50 : 100"},
    {kLayer, "parent", "parent", "The layer's parent layer; an error when it has none.",
     "hasParent ? parent.rotation.value : 0"},
    {kLayer, "transform", "transform", "The layer's transform group: position, scale, rotation and the others.",
     "transform.position.value"},
    {kLayer, "text", "text.sourceText", "The text of a text layer.", "text.sourceText.value.length"},
    {kLayer, "audioLevels", "audioLevels", "The loudness of the layer's sound.", "audioLevels.value"},
    {kLayer, "active", "layer.active", "Whether the layer is switched on and shows at this time.",
     "thisLayer.active ? 100 : 0"},
    {kLayer, "enabled", "layer.enabled", "Whether the layer is switched on.", "thisLayer.enabled ? 100 : 0"},
    {kLayer, "effect", "effect(nameOrIndex)(paramNameOrIndex)",
     "A parameter of one of the layer's effects, found by names or numbers (from 1).",
     "effect(\"Slider Control\")(\"Slider\")"},
    {kLayer, "layer", "thisComp.layer(nameOrIndex)",
     "Another layer of the comp, by its name or its number (from 1, at the top).", "thisComp.layer(1).position"},

    // Transform
    {kTransform, "position", "position", "Where the layer's anchor point sits in the comp, in pixels.",
     "position + [100, 0]"},
    {kTransform, "anchorPoint", "anchorPoint", "The point of the layer that it is placed by, scaled and turned around.",
     "[width / 2, height / 2]"},
    {kTransform, "scale", "scale", "The layer's size in percent, one number per axis.", "scale * 2"},
    {kTransform, "rotation", "rotation", "The layer's turn in degrees.", "rotation + time * 90"},
    {kTransform, "zRotation", "zRotation", "The 3D layer's turn around the z axis in degrees (the same as rotation).",
     "zRotation + 45"},
    {kTransform, "xRotation", "xRotation", "The 3D layer's turn around the x axis in degrees.", "time * 30"},
    {kTransform, "yRotation", "yRotation", "The 3D layer's turn around the y axis in degrees.", "time * -30"},
    {kTransform, "zPosition", "zPosition", "The 3D layer's depth in pixels.", "zPosition - 100"},
    {kTransform, "opacity", "opacity", "How opaque the layer is, from 0 to 100 percent.",
     "opacity * (time < 1 ? time : 1)"},
    {kTransform, "pointOfInterest", "pointOfInterest", "The point a camera or light looks at.",
     "thisComp.layer(1).position"},

    // Comp
    {kComp, "thisComp", "thisComp", "The comp this expression's layer is in.", "thisComp.duration"},
    {kComp, "comp", "comp(name)", "Another comp of the project, by its name.", "comp(\"Main\").duration"},
    {kComp, "numLayers", "thisComp.numLayers", "The number of layers in the comp.", "thisComp.numLayers - index"},
    {kComp, "duration", "thisComp.duration", "The comp's length in seconds.", "time / thisComp.duration * 100"},
    {kComp, "frameDuration", "thisComp.frameDuration", "The length of one frame in seconds.",
     "time / thisComp.frameDuration"},
    {kComp, "width", "thisComp.width", "The comp's width in pixels.", "[thisComp.width / 2, thisComp.height / 2]"},
    {kComp, "height", "thisComp.height", "The comp's height in pixels.", "thisComp.height / 2"},
    {kComp, "name", "thisComp.name", "The comp's name.", "thisComp.name"},
    {kComp, "bgColor", "thisComp.bgColor", "The comp's background colour as [r, g, b, a].", "thisComp.bgColor"},
    {kComp, "pixelAspect", "thisComp.pixelAspect", "The shape of the comp's pixels (always 1: square).",
     "thisComp.pixelAspect"},
    {kComp, "displayStartTime", "thisComp.displayStartTime",
     "The time the comp's timeline starts counting from (always 0).", "time + thisComp.displayStartTime"},

    // Space
    {kSpace, "toComp", "toComp(point, t = time)", "A point of the layer, moved into the comp's space.",
     "toComp([0, 0])"},
    {kSpace, "fromComp", "fromComp(point, t = time)", "A point of the comp, moved into the layer's space.",
     "fromComp([100, 100])"},
    {kSpace, "toWorld", "toWorld(point, t = time)", "A point of the layer, moved into the world of the 3D scene.",
     "toWorld(anchorPoint)"},
    {kSpace, "fromWorld", "fromWorld(point, t = time)", "A point of the 3D world, moved into the layer's space.",
     "fromWorld([0, 0, 0])"},
    {kSpace, "sourceRectAtTime", "sourceRectAtTime(t = time)", "The layer's content box as {top, left, width, height}.",
     "sourceRectAtTime().width + 20"},

    // Vector Math
    {kVector, "add", "add(a, b)", "a plus b, number by number for arrays (the same as a + b).",
     "add(position, [10, 0])"},
    {kVector, "sub", "sub(a, b)", "a minus b, number by number for arrays (the same as a - b).",
     "sub(position, [10, 0])"},
    {kVector, "mul", "mul(a, b)", "a times b; an array times a number scales every number (the same as a * b).",
     "mul(scale, 0.5)"},
    {kVector, "div", "div(a, b)", "a divided by b; an array divided by a number divides every number.",
     "div(scale, 2)"},
    {kVector, "dot", "dot(a, b)", "The dot product of two arrays: the sum of their numbers multiplied pairwise.",
     "dot([1, 0], [0.5, 2])"},
    {kVector, "cross", "cross(a, b)", "The cross product of two 3D arrays: an array at right angles to both.",
     "cross([1, 0, 0], [0, 1, 0])"},
    {kVector, "length", "length(a)  \xc2\xb7  length(a, b)",
     "The length of an array, or the distance between two points.", "length(position, thisComp.layer(1).position)"},
    {kVector, "normalize", "normalize(a)", "The array scaled to length 1, pointing the same way.", "normalize([3, 4])"},
    {kVector, "clamp", "clamp(value, min, max)", "The value held within min \xe2\x80\xa6 max (arrays: each number).",
     "clamp(value, 0, 100)"},
    {kVector, "lookAt", "lookAt(from, to)", "The orientation in degrees that turns a 3D layer at from to face to.",
     "lookAt([0, 0, 0], [100, 0, 100])"},
    {kVector, "degreesToRadians", "degreesToRadians(degrees)", "An angle in degrees, in radians.",
     "Math.sin(degreesToRadians(time * 90)) * 100"},
    {kVector, "radiansToDegrees", "radiansToDegrees(radians)", "An angle in radians, in degrees.",
     "radiansToDegrees(Math.atan2(1, 1))"},

    // Color
    {kColor, "rgbToHsl", "rgbToHsl(rgba)", "A colour as [hue, saturation, lightness, alpha], each from 0 to 1.",
     "rgbToHsl([1, 0.5, 0, 1])"},
    {kColor, "hslToRgb", "hslToRgb(hsla)", "A colour given as [hue, saturation, lightness, alpha], as [r, g, b, a].",
     "hslToRgb([time % 1, 1, 0.5, 1])"},
    {kColor, "hexToRgb", "hexToRgb(text)",
     "A colour written in hexadecimal (\"#ff8000\", or eight digits with alpha first), as [r, g, b, a].",
     "hexToRgb(\"#ff8000\")"},

    // Time Conversion
    {kTimeConversion, "timeToFrames", "timeToFrames(t = time, fps = 1 / thisComp.frameDuration, isDuration = false)",
     "A time in seconds as a number of frames.", "timeToFrames()"},
    {kTimeConversion, "framesToTime", "framesToTime(frames, fps = 1 / thisComp.frameDuration)",
     "A number of frames as a time in seconds.", "framesToTime(12)"},
    {kTimeConversion, "timeToTimecode",
     "timeToTimecode(t = time, fps = 1 / thisComp.frameDuration, isDuration = false)",
     "A time as timecode text: hours, minutes, seconds and frames.", "timeToTimecode()"},
    {kTimeConversion, "timeToCurrentFormat",
     "timeToCurrentFormat(t = time, fps = 1 / thisComp.frameDuration, isDuration = false)",
     "A time as text in the project's time display, as timecode.", "timeToCurrentFormat(time + 10)"},

    // Expression Controls
    {kControls, "Slider Control", "effect(\"Slider Control\")(\"Slider\")",
     "The number of a Slider Control effect on the layer, to drive other properties with one slider.",
     "effect(\"Slider Control\")(\"Slider\") * 10"},
    {kControls, "Checkbox Control", "effect(\"Checkbox Control\")(\"Checkbox\")",
     "The switch of a Checkbox Control effect on the layer: 1 when ticked, 0 when not.",
     "effect(\"Checkbox Control\")(\"Checkbox\") == 1 ? 100 : 0"},
    {kControls, "Angle Control", "effect(\"Angle Control\")(\"Angle\")",
     "The angle in degrees of an Angle Control effect on the layer.", "effect(\"Angle Control\")(\"Angle\") + 90"},
    {kControls, "Point Control", "effect(\"Point Control\")(\"Point\")",
     "The point of a Point Control effect on the layer.", "effect(\"Point Control\")(\"Point\") + [0, 50]"},
    {kControls, "Color Control", "effect(\"Color Control\")(\"Color\")",
     "The colour of a Color Control effect on the layer, as [r, g, b, a].", "effect(\"Color Control\")(\"Color\")"},
};

}  // namespace

// The same vector comes back on each call, so a caller may keep references or pointers to its
// entries until static objects are destroyed at program exit. It is const and isn't touched again
// after it is built, so threads can read it together.
const std::vector<Doc>& reference() {
    // Built by whichever call comes first; the language makes other threads wait until it is
    // complete. The size comes from the array itself, so adding a row needs no count to be
    // updated.
    static const std::vector<Doc> entries(std::begin(kEntries), std::end(kEntries));
    return entries;
}

// Gives the headings in display order as strings of their own, equal in text to the first field of
// the entries. Match the two by comparing text, not addresses.
const std::vector<std::string>& referenceCategories() {
    // kCategories is constexpr and so is ready before any code runs, which lets this be called
    // even while other static objects are being set up.
    static const std::vector<std::string> names(std::begin(kCategories), std::end(kCategories));
    return names;
}

}  // namespace oxle::expr
