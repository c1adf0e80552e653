/*
 * Finds the help text of an effect by its id and lets further texts be added while the program
 * runs. Built-in texts sit in a constant table that is turned into a read-only map on first use;
 * added texts go to a second map guarded by a mutex. A lookup asks the built-in map first and
 * takes the lock only when that misses. Both maps hold plain character pointers to text stored
 * elsewhere, either literals or keepString copies, so a returned pointer does not depend on a map
 * entry. Neither path reads the effect catalogue, so a text can be stored or looked up whether or
 * not its effect is registered.
 */
#include "core/catalogue/effect_help.h"

#include "core/catalogue/effect_catalogue.h"

#include <map>
#include <mutex>
#include <string>

namespace oxle::core {

namespace {

// One row of the table below. Both members are plain pointers to literals, which lets the whole
// table be a compile-time constant. Rows are filled by position and the two members have the same
// type, so a row with id and text swapped would still compile and would only show up as a failed
// lookup.
struct HelpText {
    // Becomes the map key and is compared byte by byte, case included: "oxle.fire" is found,
    // "oxle.Fire" is not.
    const char* effectId;
    // Handed to callers as it stands, without a copy, so it has to point to text that lasts as
    // long as callers may use it; a literal does.
    const char* text;
};

// The built-in effects' help texts, one per built-in effect, in the order
// they are built.
constexpr HelpText kBuiltinHelp[] = {
    {"oxle.gaussianBlur",
     "Soft, even blur. Defocus a background, blur text in or out, soften a glow source. Keyed Blurriness up/down "
     "is the classic blur-in reveal."},
    {"oxle.fastBoxBlur",
     "Quick box blur, repeated for a smoother look, horizontally, vertically or both. Fast soft backgrounds and "
     "streaky one-axis blurs; key Blurriness."},
    {"oxle.directionalBlur",
     "Blurs along one direction, like fast motion. Speed streaks and whip moves; key Blur Length."},
    {"oxle.spinBlur",
     "Blurs in circles around a center, like a spinning object. Wheels, vortex transitions; key Spin Angle."},
    {"oxle.zoomBlur",
     "Blurs outward from a point, like a fast zoom. Punch-in transitions and warp-speed looks; key Blur "
     "Strength."},
    {"oxle.mosaic",
     "Turns the picture into blocks of flat color. Censoring faces or plates, pixel transitions; key Block Size "
     "down to reveal."},
    {"oxle.sharpen",
     "Adds contrast at edges so details look crisper. Rescue soft footage or upscaled images; keep Sharpen "
     "Amount moderate."},
    {"oxle.lensBlur",
     "Camera-like defocus with shaped bokeh and bright highlights. Shallow depth of field and dreamy focus "
     "pulls; key Strength."},
    {"oxle.keyer",
     "Removes a brightness range (Luma Keyer) or a color (Color Keyer) from the layer. Green-screen keys and "
     "cutting out bright or dark areas; adjust Tolerance and Spill Suppression."},
    {"oxle.aiMask",
     "Cuts out a subject from a few clicks on the picture. Isolate a person or object for effects behind or in "
     "front of them; use Expand / Shrink and Feather to refine the edge."},
    {"oxle.rectMask",
     "A rectangular mask with roundness, feather and expansion. Keyed Position/Size makes wipes and box reveals."},
    {"oxle.circleMask",
     "A circular or elliptical mask with feather and expansion. Spotlights, iris wipes and soft vignettes; key "
     "Size for a reveal."},
    {"oxle.polyMask",
     "A mask from a drawn path, with feather and expansion. Cut out shapes and make custom wipes; animate the "
     "Path."},
    {"oxle.colorama",
     "Maps the picture's brightness or color onto a cycling palette. Psychedelic color cycles and heat-vision "
     "looks; key Phase Shift to animate."},
    {"oxle.filmGrain",
     "Film-like grain modeled on real formats and stocks. Give digital footage an analog texture or match "
     "shots; set Format and Stock, then Amount."},
    {"oxle.dirt",
     "Scatters specks of dust and dirt over the picture. Old-film and worn projector looks; raise Amount for "
     "more."},
    {"oxle.brightnessContrast",
     "Adjusts gain, lift, gamma, contrast, brightness and saturation. Basic exposure fixes and quick grades; "
     "key Brightness for fades."},
    {"oxle.deband",
     "Smooths visible steps in gradients and adds fine grain to hide them. Clean up banding in skies and "
     "compressed footage; raise Threshold until the bands go."},
    {"oxle.halation",
     "A warm glow that bleeds around bright areas, as on film. Filmic highlights and vintage looks; raise "
     "Amount and Size."},
    {"oxle.vignette",
     "Darkens or tints the picture toward its edges. Draw the eye to the center, cinematic framing; key Amount."},
    {"oxle.stopMotion",
     "Holds each frame for several frames, for a choppy stop-motion cadence. Handmade or animated-on-twos "
     "looks; set Hold Frames."},
    {"oxle.invert", "Inverts the colors or a single channel. Negative-film looks and flash frames; pick the Channel."},
    {"oxle.minMax",
     "Grows or shrinks bright areas by taking the minimum or maximum of nearby pixels. Thicken or thin mattes "
     "and text, chunky glows; key Amount."},
    {"oxle.parallax",
     "Moves the picture in 3D using an AI depth map, with camera shake and depth blur. Bring still photos to "
     "life; key Rotate X, Rotate Y and Zoom."},
    {"oxle.depthMap",
     "Shows an AI-estimated depth map of the picture. Drive depth effects or check depth; pick the Quality."},
    {"oxle.liquidFlow",
     "Generates flowing liquid color patterns. Abstract backgrounds and fluid gradients; pick a preset and key "
     "Evolution."},
    {"oxle.noiseField",
     "Generates animated fractal noise. Textures, clouds, displacement sources and mattes; key Evolution."},
    {"oxle.grid",
     "Draws a grid of lines over the layer. Technical overlays, tiles and design backgrounds; key Size or "
     "Border."},
    {"oxle.gradient",
     "Fills the layer's shape with a color gradient. Colored text and shapes, color washes; key Offset to move "
     "the colors."},
    {"oxle.lightSweep",
     "Sweeps a band of light across the layer's surface and edges. Shiny logo and text reveals; key Position "
     "across the layer."},
    {"oxle.lensFlare",
     "Adds a lens flare with ghosts, glow, starburst and streaks. Light sources, sun flares and dramatic "
     "reveals; key Light Position."},
    {"oxle.glow",
     "Makes bright areas glow. Neon, light sources and dreamy highlights; key Glow Size or Glow Gain for "
     "pulses."},
    {"oxle.lightrays",
     "Casts rays of light from bright areas or edges. God rays and shining logos; key Length or Position."},
    {"oxle.flicker",
     "Randomly varies the brightness of the layer. Faulty lights, candles and unstable signals; raise "
     "Intensity."},
    {"oxle.dispersion",
     "Splits the picture into spectral colors that drift apart. Chromatic aberration and prism looks; key "
     "Separation."},
    {"oxle.illustrator",
     "Redraws the picture as hand-drawn strokes. Sketch and painted looks; key Stroke Count or Stroke Length."},
    {"oxle.edgeDetect",
     "Finds the edges of the picture and draws them as lines. Line-art, comic and outline looks; adjust "
     "Threshold."},
    {"oxle.scanlines",
     "Overlays moving horizontal or vertical lines. Old screens, monitors and retro video; set Line Spacing and "
     "Speed."},
    {"oxle.ascii",
     "Rebuilds the picture from text characters. Terminal and hacker looks, decoding reveals; key Cell Size or "
     "Decode."},
    {"oxle.halftone",
     "Turns the picture into printed dots of ink. Comic, newspaper and pop-art looks; set Cell Size and Angle."},
    {"oxle.crt",
     "Emulates an old CRT screen with its pattern, curvature, glow and glitches. Retro TV and monitor looks; "
     "adjust Bend and the glitch settings."},
    {"oxle.tracer",
     "Finds moving or bright blobs and marks them with boxes, labels and lines. Tech and surveillance overlays; "
     "raise Max Blob Count."},
    {"oxle.dataMosh",
     "Smears blocks of the picture along with motion, like broken video compression. Glitch transitions; key "
     "Strength."},
    {"oxle.modulation",
     "Draws the picture as displaced scan lines. Signal and oscilloscope glitch looks; key Displacement."},
    {"oxle.magicParticles",
     "Scatters small shapes that flash over the picture. Sparkles, glitch confetti and energetic accents; raise "
     "Particle Count."},
    {"oxle.ultraGlitch",
     "Combines block, holographic, smear and signal glitches in one effect. Aggressive glitch hits; key "
     "Strength for bursts."},
    {"oxle.pixelsort",
     "Sorts pixels in streaks by brightness or color. Melting, dripping glitch art; key Sort Progress."},
    {"oxle.dither",
     "Reduces the picture to few colors with dithering patterns. Retro game and print looks; pick the Algorithm "
     "and Palette."},
    {"oxle.rigging",
     "Bends the layer by pins placed on it, like a puppet. Animate characters and waving objects; key the pin "
     "positions."},
    {"oxle.shake",
     "Camera-like smooth random shake of the layer with real motion blur. Impacts, handheld feel, energy; key "
     "Strength for a hit."},
    {"oxle.displaceTurbulence",
     "Warps the picture with flowing turbulent noise. Heat haze, water and organic distortion; key Amount."},
    {"oxle.displaceFisheye",
     "Bends the picture like a fisheye lens. Action-cam looks and bulge transitions; key Bend."},
    {"oxle.displaceRipple", "Spreads ripples out from a center. Water drops and shock waves; key Strength or Phase."},
    {"oxle.displaceGlitch",
     "Shifts blocks and lines of the picture sideways. Digital glitch hits; key Block Strength."},
    {"oxle.displaceWave", "Distorts the picture with waves. Flags, water and wobbly transitions; key Wave Height."},
    {"oxle.displaceShatter",
     "Breaks the picture into shards that move apart. Shattering transitions; key XY Distortion."},
    {"oxle.displaceSmear",
     "Smears the picture along a line between two points. Stretch and drag transitions; key Strength."},
    {"oxle.displaceSwipe",
     "Stretches the picture in one direction with blur. Swipe and slide transitions; key Strength."},
    {"oxle.displaceSqueeze", "Squeezes the picture with blur and color fringes. Squash transitions; key Strength."},
    {"oxle.displaceWobble", "Wobbles the picture like jelly. Bouncy text and playful motion; key Strength."},
    {"oxle.motionDisplace",
     "Lets parts of the layer lag behind its motion, like a soft body. Jelly text and rubbery movement; raise "
     "Viscosity."},
    {"oxle.mirror", "Reflects the picture across a line. Kaleidoscopes and symmetric designs; key Reflection Angle."},
    {"oxle.motionTile",
     "Repeats the picture beyond its edges. Keep the frame filled when moving or scaling the layer; pick the "
     "Edge Mode."},
    {"oxle.duplicate",
     "Makes copies of the layer in a line, circle or grid. Patterns, trails and repeated designs; key Copies or "
     "Offset."},
    {"oxle.heatmap",
     "Colors the layer's shape with a heat-map gradient, glows and heat distortion. Thermal looks and energetic "
     "text; pick the Palette and key Phase Shift."},
    {"oxle.liquidGlass",
     "Makes the layer's shape look like glass that refracts what is behind it. Glassy buttons, panels and text; "
     "adjust Refraction."},
    {"oxle.dropShadow",
     "Adds a shadow behind the layer's shape. Lift text and graphics off the background; set Distance and "
     "Softness."},
    {"oxle.stroke", "Outlines the layer's shape. Outlined text and shapes; key Size."},
    {"oxle.backgroundBox",
     "Puts a box behind the layer's shape. Lower thirds, captions and labels; set Padding and Roundness."},
    {"oxle.layerGlow", "Makes the layer's shape glow. Neon text and highlighted graphics; key Strength."},
    {"oxle.bevelEmboss",
     "Gives the layer's shape a raised or carved edge with light and shadow. Chiseled titles and buttons; set "
     "Depth and Size."},
    {"oxle.realShadow",
     "Casts a long shadow of the layer's shape away from a light. Sunlit text and long-shadow designs; move the "
     "Light position."},
    {"oxle.textRandomLetter",
     "Moves, turns and scales each letter by a random amount. Scattered and messy text; key Translation or "
     "Rotation."},
    {"oxle.textRandomWords",
     "Moves, turns and scales each word by a random amount. Scattered word animations; key Translation or "
     "Rotation."},
    {"oxle.textWave", "Moves the letters in a wave. Floating and bouncy text; set Amplitude and Speed."},
    {"oxle.textArc", "Bends the text along an arc. Curved titles and logos; key Bend."},
    {"oxle.textOnPath", "Places the text along a path. Text following lines and shapes; key Offset to move it along."},
    {"oxle.textRandomColor", "Gives the letters random colors. Playful and colorful titles; set the Colors."},
    {"oxle.textFlicker", "Makes the letters flicker on and off. Neon signs and unstable text; raise Amount."},
    {"oxle.textTimer",
     "Shows a counting number, clock or countdown as the text. Timers, counters and statistics; set Start and "
     "End."},
    {"oxle.textFontMorph", "Morphs the text from its font into another. Font transitions; key Progress."},
    {"oxle.retime",
     "Changes the layer's playback speed, direction and frames. Slow motion, speed ramps, reverse and freeze "
     "frames; set Speed."},
    {"oxle.autoCut", "Finds the cuts in footage. Split edited footage into its shots; set Sensitivity."},
    {"oxle.aiCaptions",
     "Makes captions from the layer's speech. Subtitles and word-by-word captions; pick the Language."},
    {"oxle.voiceIsolation", "Separates the voice from background noise and music. Clean up dialogue; set Amount."},
    {"oxle.autoMarker",
     "Places markers on beats, drops and drum hits of the sound. Cut and animate to music; set Sensitivity."},
    {"oxle.aiVoiceover",
     "Speaks the layer's text with a generated voice. Narration and voiceovers from text; pick the Voice."},
    {"oxle.textScramble",
     "Random characters resolve into the text (key Progress 0 \u2192 100). Hacker/decode text reveals."},
    {"oxle.tracker",
     "Follows a point through the footage and can stabilize it. Attach graphics to moving objects, steady shaky "
     "footage; place the Track Point and track."},
    {"oxle.electric",
     "Draws electric arcs and lightning around the layer. Energy, power-ups and sci-fi; set Strands and Glow."},
    {"oxle.fire", "Draws animated flames from the layer or a line. Burning text and fiery titles; set Flame Height."},
    {"oxle.sphere", "Wraps the 3D layer onto a sphere. Planets and balls; key Spherize."},
    {"oxle.bender3d", "Bends the 3D layer. Curling pages and curved screens; key Bend."},
    {"oxle.displace3d",
     "Pushes the 3D layer's surface in and out with noise. Wavy and organic 3D surfaces; key Amount."},
    {"oxle.emission3d",
     "Makes the 3D layer glow and light its surroundings. Glowing objects and light panels; set Intensity."},
    {"oxle.glass3d", "Makes the 3D layer look like glass. Glassy 3D text and objects; set Refraction."},
    {"oxle.motionDisplace3d",
     "Lets parts of the 3D layer lag behind its motion. Jelly-like 3D movement; raise Viscosity."},
    {"oxle.ballScatter",
     "Rebuilds the 3D layer from balls that scatter apart. Particle-like breakups and reveals; key Scatter."},
    {"oxle.physicsPin",
     "Pins the layer to another layer or the comp, letting it swing. Hanging signs and pendulums; pick Connect "
     "To."},
    {"oxle.physicsSpring",
     "Ties the layer to another layer or the comp with a spring. Bouncy hanging objects; set Stiffness and "
     "Damping."},
    {"oxle.physicsRope", "Ties the layer to another layer or the comp with a rope. Dangling objects; set Length."},
    {"oxle.physicsAttractor",
     "Pulls physics layers toward a point or pushes them away. Magnets and vortices; set Strength."},
    {"oxle.physicsExplosion",
     "Blows physics layers away from a point at one frame. Explosions and bursts; set Frame and Strength."},
    {"oxle.physicsWeld",
     "Joins the layer rigidly to another layer. Build objects from several layers; pick Connect To."},
    {"oxle.physicsMotor", "Turns the layer around a point on another layer. Wheels and rotating machinery; set Speed."},
    {"oxle.reverb", "Adds room reverberation to the sound. Spaces, halls and ambience; set Size and Mix."},
    {"oxle.eq",
     "Shapes the sound's frequencies with cuts and bands. Clean up or color voice and music; adjust the band "
     "Gain."},
    {"oxle.filter", "Filters the sound by frequency. Muffled, telephone or sweep effects; key Frequency."},
    {"oxle.compressor",
     "Evens out the sound's loudness. Consistent dialogue and punchy music; set Threshold and Ratio."},
    {"oxle.limiter", "Keeps the sound below a ceiling. Prevent clipping on the final mix; set Ceiling."},
    {"oxle.sliderControl", "Holds a number for expressions (no picture change)."},
    {"oxle.checkboxControl", "Holds a switch for expressions (no picture change)."},
    {"oxle.angleControl", "Holds an angle for expressions (no picture change)."},
    {"oxle.pointControl", "Holds a point for expressions (no picture change)."},
    {"oxle.colorControl", "Holds a color for expressions (no picture change)."},
};

using HelpMap = std::map<std::string, const char*, std::less<>>;

// Gives the table as a map ordered by id, so the rows themselves need no sorting and a lookup
// takes a logarithmic number of comparisons. The map is const once built, which is why concurrent
// readers can search it without a lock.
const HelpMap& builtinHelp() {
    // The language runs this initialiser once, on the first call, and makes other threads that
    // arrive meanwhile wait for it. Filling the map inside a lambda allows it to be const from the
    // moment it can be seen. If an allocation throws here, nothing is kept and the next call
    // builds the map again.
    static const HelpMap map = [] {
        HelpMap m;
        // The id is copied into a std::string key, while the text stays a pointer to the literal.
        // emplace leaves an existing key alone, so if two rows ever had the same id, the earlier
        // row would win and the later one would be ignored without any error.
        for (const HelpText& h : kBuiltinHelp) m.emplace(h.effectId, h.text);
        return m;
    }();
    return map;
}

// Texts added by plug-ins. Guarded so that a lookup from another thread never
// meets a half-made insertion.
struct AddedHelp {
    // Must be held for each access to the map, reads included: an insertion can relink and
    // rebalance the tree nodes a search is walking through. Having a mutex as a member also makes
    // the struct impossible to copy or move, so it can only be passed on by reference.
    std::mutex lock;
    // Keys are owned copies of the ids; values are pointers obtained from keepString and are not
    // owned here. Entries are added or replaced but never erased.
    HelpMap map;
};

// Creates the shared instance on first use, so a call made during the start-up of another source
// file still finds it constructed. The reference comes back unlocked: each caller has to take the
// lock itself before touching the map.
AddedHelp& addedHelp() {
    static AddedHelp added;
    return added;
}

}  // namespace

// Returns the text for exactly this id, or null when neither map has it. Because the built-in map
// is asked first, an added text cannot replace a built-in one: after storing "Mine" under
// "oxle.stroke", this still returns the table's text. The pointer stays readable after the lock is
// released and even after the entry is replaced, since it refers to the literal or the interned
// copy and not to map memory.
const char* effectDescription(std::string_view effectId) {
    const HelpMap& builtin = builtinHelp();
    // HelpMap uses std::less<>, which compares a std::string key directly with a string_view. With
    // the default comparator this call would need a temporary std::string for each lookup. A hit
    // returns here, before the mutex is touched.
    if (const auto it = builtin.find(effectId); it != builtin.end()) return it->second;
    AddedHelp& added = addedHelp();
    // Taken before the search and held until the function returns, so that the iterator is found,
    // checked and read with no insertion in between.
    const std::lock_guard guard(added.lock);
    if (const auto it = added.map.find(effectId); it != added.map.end()) return it->second;
    // Null means that no text is stored. A text that was stored empty gives a non-null pointer to
    // an empty string instead, so callers can tell the two apart.
    return nullptr;
}

// Stores a text for an id, or replaces the one added earlier. The id is not checked against the
// catalogue or the built-in table, so this may run before or after the effect is registered. For
// an id in the built-in table the entry is stored but effectDescription does not reach it. Both
// arguments are copied, so the caller's buffers may go away after the call.
void setEffectDescription(std::string_view effectId, std::string_view text) {
    // Interned before the lock below is taken. keepString locks a mutex of its own, and this order
    // means the two are not held together, so no locking order between them has to be kept. If
    // interning throws, the map has not been changed. Readers get a null-terminated string, so a
    // text containing a null character appears to end there.
    const char* kept = keepString(text);
    AddedHelp& added = addedHelp();
    const std::lock_guard guard(added.lock);
    // insert_or_assign makes the last call win, where emplace would keep the first text. Example:
    // storing "One" and then "Two" under "demo.a" leaves one entry that yields "Two", while a
    // pointer fetched in between still reads "One". The replaced text stays in the interning set,
    // so each distinct text ever stored keeps its memory; storing the same text again adds none
    // there.
    added.map.insert_or_assign(std::string(effectId), kept);
}

}  // namespace oxle::core
