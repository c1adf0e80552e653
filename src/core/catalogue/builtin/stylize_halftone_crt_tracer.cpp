// The built-in effects of the category stylize that draw screens and lines: Halftone,
// CRT Emulator and Tracer.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

#include <string>
#include <utility>

namespace oxle::core::builtin {

using namespace builders;

namespace {

// Builds the Halftone descriptor as one ordered list that holds the rows of every colour mode at
// once. The conditions in stylizeHalftoneCrtTracer pick the rows to show, and they name an option
// by its position: halftone.mode=3 means Duotone, the fourth entry of Color Mode. Reordering the
// options, or inserting one before the end, therefore moves those conditions to other modes.
EffectDesc halftone() {
    // A group exists here only as the title its rows share, so rows of one group have to pass the
    // same text. Color Mode, Cell Size and Angle pass no title and stay outside the groups.
    constexpr const char* kPattern = "Pattern";
    constexpr const char* kTone = "Tone";
    // Color Mode decides what is left of this group. Mono shows Ink; Duotone shows Ink 1, Ink 2,
    // Ink 2 Angle and Shadow Balance; CMYK shows Black Generation; Original Color has no ink row
    // of its own. Paper joins them in these four modes while its other conditions hold, and RGB
    // shows no row of the group.
    constexpr const char* kInks = "Inks";
    constexpr const char* kPrint = "Print";
    // Composite splits this group: Halftone Only offers Transparent Paper, except in RGB mode, and
    // Over Image offers Blend Mode. Blend With Original has no condition. Ticking Transparent
    // Paper also hides the Paper colour, which sits in the Inks group.
    constexpr const char* kOutput = "Output";
    // The numbers of a num row read as default, minimum, maximum and decimals: Cell Size starts at
    // 8, runs from 1 to 200 and has two decimals. The number after a pick's options is the index
    // of its default, so Blend Mode with 1 starts at Multiply. The two lengths in pixels, Cell
    // Size and Misregistration, also get a step of 0.05.
    return stylize(
        "oxle.halftone", "Halftone",
        {
            pick("halftone.mode", "Color Mode", {"Mono", "CMYK", "RGB", "Duotone", "Original Color"}, 0),
            withStep(withUnit(num("halftone.cellSize", "Cell Size", 8, 1, 200, 2), " px"), 0.05),
            angleAt("halftone.angle", "Angle", 45),
            pick("halftone.shape", "Dot Shape", {"Round", "Diamond", "Square", "Ellipse", "Line", "Cross"}, 0,
                 kPattern),
            pick("halftone.layout", "Layout", {"Grid", "Stochastic"}, 0, kPattern),
            withUnit(num("halftone.softness", "Softness", 0, 0, 100, 1, kPattern), " %"),
            withUnit(num("halftone.detail", "Detail", 30, 0, 100, 1, kPattern), " %"),
            pick("halftone.source", "Source", {"Luminance", "Red", "Green", "Blue"}, 0, kTone),
            num("halftone.contrast", "Contrast", 1, 0, 3, 2, kTone),
            num("halftone.gamma", "Gamma", 1, 0.2, 5, 2, kTone),
            withUnit(num("halftone.dotGain", "Dot Gain", 0, 0, 100, 1, kTone), " %"),
            check("halftone.invert", "Invert", false, kTone),
            colour("halftone.inkColor", "Ink", {0, 0, 0, 1}, kInks),
            colour("halftone.ink1Color", "Ink 1", {0.12, 0.12, 0.3, 1}, kInks),
            colour("halftone.ink2Color", "Ink 2", {1, 0.42, 0.2, 1}, kInks),
            angleAt("halftone.ink2Angle", "Ink 2 Angle", 30, kInks),
            withUnit(num("halftone.balance", "Shadow Balance", 50, 0, 100, 1, kInks), " %"),
            withUnit(num("halftone.blackGeneration", "Black Generation", 100, 0, 100, 1, kInks), " %"),
            colour("halftone.paperColor", "Paper", {1, 1, 1, 1}, kInks),
            withStep(withUnit(num("halftone.misregistration", "Misregistration", 0, 0, 50, 2, kPrint), " px"), 0.05),
            withUnit(num("halftone.inkBleed", "Ink Bleed", 0, 0, 100, 1, kPrint), " %"),
            withUnit(num("halftone.paperGrain", "Paper Grain", 0, 0, 100, 1, kPrint), " %"),
            pick("halftone.composite", "Composite", {"Halftone Only", "Over Image"}, 0, kOutput),
            check("halftone.transparentPaper", "Transparent Paper", false, kOutput),
            pick("halftone.blendMode", "Blend Mode", {"Normal", "Multiply", "Screen", "Overlay", "Soft Light"}, 1,
                 kOutput),
            withUnit(num("halftone.blendOriginal", "Blend With Original", 0, 0, 100, 1, kOutput), " %"),
        });
}

// Builds the CRT Emulator descriptor, where each row belongs to one of seven groups. The glitches
// and the glow start ticked, while Bend and the dispersion Strength start at 0. Conditions use the
// check boxes as switches for the rows that depend on them, so the id of a check box such as
// crt.tear is used in two places and has to change in both.
EffectDesc crt() {
    constexpr const char* kGrading = "Colorgrading";
    constexpr const char* kPixels = "CRT Pixels";
    constexpr const char* kFisheye = "Fisheye";
    // Labels are short because the group title gives them their context, and they are not unique
    // within the effect: Mode stands both here and under Noise. The ids crt.dispMode and
    // crt.noiseMode tell the two apart, so a row has to be looked up by its id.
    constexpr const char* kDispersion = "Dispersion";
    // Tear, band and flicker each pair a check box with a strength from 0 to 200 that starts at
    // 100, and echo pairs one with Echo Ghost. The second row of a pair is shown only while its
    // box is ticked; Glitch Speed has no condition.
    constexpr const char* kGlitch = "Glitch";
    constexpr const char* kNoise = "Noise";
    // Enable Glow is the switch of the whole group: the other nine rows are hidden while it is
    // off. A row added to this group needs its own entry in the conditions, since the group title
    // alone hides nothing.
    constexpr const char* kGlow = "Glow";
    // Several minimums stay above zero, among them 0.05 for Gamma, Final Gamma and Attraction, 0.1
    // for Glow Gamma and Glitch Speed, and 2 for Pixel Size, so the declared range keeps zero out
    // for these values. Amounts such as Blur, Sharpen and Glow Gain do reach 0. Gap ends at 85,
    // short of a full 100.
    return stylize("oxle.crt", "CRT Emulator",
                   {
                       num("crt.brightness", "Brightness", 1, 0, 4, 2, kGrading),
                       num("crt.saturation", "Saturation", 1.3, 0, 3, 2, kGrading),
                       num("crt.blur", "Blur", 6, 0, 30, 1, kGrading),
                       num("crt.sharpen", "Sharpen", 75, 0, 300, 0, kGrading),
                       num("crt.inBlack", "In Black", 0.32, 0, 1, 3, kGrading),
                       num("crt.inWhite", "In White", 0.558, 0, 2, 3, kGrading),
                       num("crt.gamma", "Gamma", 1.459, 0.05, 4, 3, kGrading),
                       num("crt.finalGamma", "Final Gamma", 0.455, 0.05, 4, 3, kGrading),
                       num("crt.blackLift", "Black Lift", 0.11, 0, 0.5, 3, kGrading),
                       num("crt.redGreen", "Red-Green", -21, -100, 100, 0, kGrading),
                       pick("crt.pattern", "Pattern",
                            {"TV CRT", "PC CRT", "LCD", "Aperture Grille", "Hexagon", "LED Wall", "CMY"}, 0, kPixels),
                       num("crt.pixelSize", "Pixel Size", 10, 2, 400, 1, kPixels),
                       num("crt.gap", "Gap", 40, 0, 85, 0, kPixels),
                       num("crt.bend", "Bend", 0, -100, 100, 0, kFisheye),
                       num("crt.dispersion", "Strength", 0, 0, 500, 1, kDispersion),
                       pick("crt.dispType", "Type", {"Radial", "Directional"}, 0, kDispersion),
                       pick("crt.dispMode", "Mode", {"Rainbow", "Red Blue Shift"}, 0, kDispersion),
                       num("crt.dispAttraction", "Attraction", 2.1, 0.05, 8, 2, kDispersion),
                       check("crt.dispReverse", "Reverse Spectrum", false, kDispersion),
                       num("crt.glitchSpeed", "Glitch Speed", 1, 0.1, 4, 2, kGlitch),
                       check("crt.tear", "Screen Tear", true, kGlitch),
                       num("crt.tearStrength", "Tear Strength", 100, 0, 200, 0, kGlitch),
                       check("crt.lightBand", "Light Band", true, kGlitch),
                       num("crt.bandStrength", "Band Strength", 100, 0, 200, 0, kGlitch),
                       check("crt.flicker", "Motion Flicker", true, kGlitch),
                       num("crt.flickerStrength", "Flicker Strength", 100, 0, 200, 0, kGlitch),
                       check("crt.echo", "Stutter Echo", true, kGlitch),
                       num("crt.echoGhost", "Echo Ghost", 6, 0, 30, 1, kGlitch),
                       pick("crt.noiseAlgorithm", "Algorithm", {"Analog Static", "Phosphor Grain"}, 0, kNoise),
                       num("crt.noiseAmount", "Amount", 5, 0, 36, 1, kNoise),
                       pick("crt.noiseMode", "Mode", {"RGB", "Black & White"}, 0, kNoise),
                       check("crt.glow", "Enable Glow", true, kGlow),
                       pick("crt.glowAlgorithm", "Glow Algorithm", {"Quadratic", "Octave"}, 0, kGlow),
                       num("crt.glowSamples", "Samples", 6, 1, 16, 0, kGlow),
                       num("crt.glowGain", "Glow Gain", 2, 0, 8, 2, kGlow),
                       num("crt.glowGamma", "Glow Gamma", 1, 0.1, 4, 2, kGlow),
                       num("crt.glowSize", "Glow Size", 3, 0.5, 100, 2, kGlow),
                       check("crt.speedMode", "Speed Mode", true, kGlow),
                       check("crt.glowRed", "Red Glow", true, kGlow),
                       check("crt.glowGreen", "Green Glow", true, kGlow),
                       check("crt.glowBlue", "Blue Glow", true, kGlow),
                   });
}

// Marks a text row as a font choice. It takes the row by value and returns the changed copy, so it
// can wrap a call to text() inside a list. Kind 1 is used for the family row and kind 2 for the
// style row; the style row also passes the id of its family row, which ties the two together.
// Renaming tracer.font means changing that argument too.
EffectParamDesc fontPicker(EffectParamDesc p, std::int32_t kind, const char* familyParam = nullptr) {
    p.fontPicker = kind;
    p.fontParam = familyParam;
    return p;
}

// Builds the Tracer descriptor. The rows go into a named vector first, because the two threshold
// rows need fields that num does not take as arguments and so have to exist as variables before
// the list is written. Footage is the one row without a group.
EffectDesc tracer() {
    constexpr const char* kDetection = "Detection";
    // Metadata steers two rows of this group by option position: Line Spacing is shown for 6, Data
    // Block, and Custom Label for 7, Custom. The Box check box does the same for the box's colour,
    // opacity and size.
    constexpr const char* kCoords = "Coords";
    // Line Shape and Line Connection narrow this group in turn. With Curved and Nearest Neighbor,
    // Curvature and Connecting Threshold are shown and K Count is hidden; changing to K-Nearest
    // swaps the last two. Line Style works separately: Dashed and Dash-Dot show both Gap Length
    // and Line Length, Dotted only the gap, Solid neither.
    constexpr const char* kLines = "Lines";
    // The eight points are separate rows, and Count tells how many are shown: at its default of 2
    // these are points 1 and 2, at (0, 1) and (1, 0). Raising the limit of 8 takes a new row for
    // each point, a higher maximum both here and in the ranges, and the new number in the count
    // list of every point from the second on.
    constexpr const char* kFix = "Fix Points";
    // Corner Width is shown for the shape Corner alone. Thickness and colour are shown for the
    // first five shapes, up to Coord System, and hidden for Invert, Mask and Depth Map.
    constexpr const char* kRects = "Rectangles";
    // Cross Size is hidden for the last shape, Point, while thickness and colour have no
    // condition.
    constexpr const char* kCross = "Cross";

    // The two threshold numbers are edited in one row, "Threshold".
    EffectParamDesc threshMin = num("tracer.threshMin", "Low", 0.5, 0, 1, 3, kDetection);
    // The partner is named by its id, which must match the row made next. Only the first row of a
    // pair names its partner and carries the shared label; Low and High remain the labels of the
    // single numbers.
    threshMin.pairPartner = "tracer.threshMax";
    threshMin.pairLabel = "Threshold";
    EffectParamDesc threshMax = num("tracer.threshMax", "High", 1, 0, 1, 3, kDetection);
    // Marks this row as the second half of the pair, so the link runs one way: from Low through
    // pairPartner to High.
    threshMax.pairSecond = true;

    // Both threshold rows are moved into the list, next to each other and with Low first. After
    // this statement threshMin and threshMax are moved-from and must not be read, so any further
    // field has to be set above.
    std::vector<EffectParamDesc> params = {
        pick("tracer.footage", "Footage", {"Original", "Transparent"}, 0),

        pick("tracer.tracking", "Tracking", {"Luminance"}, 0, kDetection),
        check("tracer.viewMask", "View Detection Area", false, kDetection),
        num("tracer.blobCount", "Max Blob Count", 8, 0, 100, 0, kDetection),
        num("tracer.minBlobSize", "Min Blob Size", 0, 0, 0.5, 3, kDetection),
        num("tracer.resolution", "Resolution", 0.2, 0.01, 1, 3, kDetection),
        std::move(threshMin),
        std::move(threshMax),
        num("tracer.blur", "Blur", 40, 0, 100, 2, kDetection),
        num("tracer.aiConfidence", "AI Confidence", 0.7, 0.05, 0.99, 3, kDetection),
        check("tracer.occlusion", "Depth Occlusion (AI)", false, kDetection),
        num("tracer.occlusionBias", "Occlusion Bias", 0.05, 0.01, 0.3, 3, kDetection),

        check("tracer.text", "Enable Coords", true, kCoords),
        fontPicker(text("tracer.font", "Font", "Consolas", kCoords), 1),
        fontPicker(text("tracer.fontStyle", "Style", "Regular", kCoords), 2, "tracer.font"),
        num("tracer.textSize", "Text Size", 0.02, 0, 0.05, 4, kCoords),
        pick("tracer.placement", "Placement", {"Blob Midpoint", "Top Left", "Top Right", "Bottom Left", "Bottom Right"},
             0, kCoords),
        pick("tracer.anchor", "Anchor", {"Up", "Down"}, 0, kCoords),
        pick("tracer.justify", "Justification", {"Left", "Center", "Right"}, 0, kCoords),
        pick(
            "tracer.metadata", "Metadata",
            {"Coords", "Width and Height", "Track ID", "Area", "Aspect Ratio", "Depth / Value", "Data Block", "Custom"},
            0, kCoords),
        text("tracer.customLabel", "Custom Label", "TRK ##ID##", kCoords),
        num("tracer.decimals", "Decimal Places", 2, 0, 15, 0, kCoords),
        num("tracer.lineSpacing", "Line Spacing", 0.9, 0.5, 3, 2, kCoords),
        colour("tracer.textColor", "Text Color", {1, 1, 1, 1}, kCoords),
        check("tracer.box", "Box", false, kCoords),
        colour("tracer.boxColor", "Box Color", {0, 0, 0, 1}, kCoords),
        num("tracer.boxOpacity", "Box Opacity", 0.7, 0, 1, 2, kCoords),
        num("tracer.boxSize", "Box Size", 2, 0, 5, 2, kCoords),

        check("tracer.lines", "Enable Lines", true, kLines),
        pick("tracer.lineShape", "Line Shape", {"Straight", "Curved", "Spline", "Circuit"}, 0, kLines),
        pick("tracer.lineStyle", "Line Style", {"Solid", "Dashed", "Dotted", "Dash-Dot"}, 0, kLines),
        check("tracer.arrow", "Arrow", false, kLines),
        check("tracer.splineGuides", "Spline Guides", false, kLines),
        pick("tracer.connection", "Line Connection",
             {"Nearest Neighbor", "K-Nearest", "Delaunay Triangulation", "Center-Star"}, 0, kLines),
        num("tracer.connectThreshold", "Connecting Threshold", 0.5, 0, 1, 3, kLines),
        num("tracer.kCount", "K Count", 2, 0, 10, 0, kLines),
        num("tracer.lineThickness", "Line Thickness", 1, 0, 5, 2, kLines),
        num("tracer.curvature", "Curvature", 0.5, 0, 1, 3, kLines),
        num("tracer.gapLength", "Gap Length", 10, 0, 50, 2, kLines),
        num("tracer.lineLength", "Line Length", 10, 0, 50, 2, kLines),
        colour("tracer.lineColor", "Line Color", {1, 1, 1, 1}, kLines),

        check("tracer.fixPoints", "Enable Fix Points", false, kFix),
        num("tracer.fixCount", "Count", 2, 1, 8, 0, kFix),
        centre("tracer.fixPoint1", "Point 1", {0, 1}, kFix),
        centre("tracer.fixPoint2", "Point 2", {1, 0}, kFix),
        centre("tracer.fixPoint3", "Point 3", {0.05, 0.05}, kFix),
        centre("tracer.fixPoint4", "Point 4", {0.95, 0.05}, kFix),
        centre("tracer.fixPoint5", "Point 5", {0.5, 0.95}, kFix),
        centre("tracer.fixPoint6", "Point 6", {0.5, 0.05}, kFix),
        centre("tracer.fixPoint7", "Point 7", {0.05, 0.5}, kFix),
        centre("tracer.fixPoint8", "Point 8", {0.95, 0.5}, kFix),
        pick("tracer.fixConnect", "Connect", {"All Points", "Nearest Point"}, 0, kFix),
        check("tracer.fixBlobLines", "Blob Lines", false, kFix),
        pick("tracer.fixShape", "Point Shape", {"None", "Dot", "Cross", "Target"}, 1, kFix),
        num("tracer.fixSize", "Point Size", 6, 0, 50, 1, kFix),

        check("tracer.rectangles", "Enable Rectangle", true, kRects),
        pick("tracer.rectShape", "Rectangle Shape",
             {"Rectangle", "Corner", "Rectangle Cross", "Circle", "Coord System", "Invert", "Mask", "Depth Map"}, 0,
             kRects),
        num("tracer.cornerWidth", "Corner Width", 0.15, 0, 0.5, 3, kRects),
        num("tracer.rectThickness", "Rectangle Thickness", 1, 0, 5, 2, kRects),
        colour("tracer.rectColor", "Rectangle Color", {1, 1, 1, 1}, kRects),

        check("tracer.cross", "Enable Cross", true, kCross),
        pick("tracer.crossShape", "Cross Shape", {"Cross", "X", "Target", "Point"}, 0, kCross),
        num("tracer.crossThickness", "Cross Thickness", 1, 0, 5, 2, kCross),
        num("tracer.crossSize", "Cross Size", 10, 0, 50, 2, kCross),
        colour("tracer.crossColor", "Cross Color", {1, 1, 1, 1}, kCross),
    };
    // The vector is handed over by move and is not used again, which spares a copy of this long
    // list.
    return stylize("oxle.tracer", "Tracer", std::move(params));
}

}  // namespace

// Collects the three effects, then two tables that refer to their rows by id. The ids are plain
// strings, so a misspelt or outdated one still compiles; renaming a parameter means searching both
// tables and the condition texts, where ids also appear inside longer strings.
Category stylizeHalftoneCrtTracer() {
    Category c;
    c.effects.push_back(halftone());
    c.effects.push_back(crt());
    c.effects.push_back(tracer());

    // Slider ranges, which may be narrower than the limits in the descriptors. Three of them are:
    // Pixel Size slides to 100 but allows 400, Glow Size to 30 but allows 100, and Max Blob Count
    // to 30 but allows 100. The other rows repeat the descriptor's limits, so changing a limit
    // there calls for the same change here. Halftone has no row in this table.
    c.ranges = {
        {"crt.pixelSize", 2, 100},
        {"crt.glowSize", 0.5, 30},
        {"crt.brightness", 0, 4},
        {"crt.saturation", 0, 3},
        {"crt.blur", 0, 30},
        {"crt.sharpen", 0, 300},
        {"crt.inBlack", 0, 1},
        {"crt.inWhite", 0, 2},
        {"crt.gamma", 0.05, 4},
        {"crt.finalGamma", 0.05, 4},
        {"crt.blackLift", 0, 0.5},
        {"crt.dispersion", 0, 500},
        {"crt.glowGain", 0, 8},
        {"crt.glowGamma", 0.1, 4},
        {"crt.noiseAmount", 0, 36},
        {"crt.glitchSpeed", 0.1, 4},
        {"crt.echoGhost", 0, 30},
        {"tracer.blobCount", 0, 30},
        {"tracer.minBlobSize", 0, 0.5},
        {"tracer.resolution", 0.01, 1},
        {"tracer.threshMin", 0, 1},
        {"tracer.threshMax", 0, 1},
        {"tracer.blur", 0, 100},
        {"tracer.aiConfidence", 0.05, 0.99},
        {"tracer.occlusionBias", 0.01, 0.3},
        {"tracer.textSize", 0, 0.05},
        {"tracer.decimals", 0, 15},
        {"tracer.lineSpacing", 0.5, 3},
        {"tracer.boxOpacity", 0, 1},
        {"tracer.boxSize", 0, 5},
        {"tracer.connectThreshold", 0, 1},
        {"tracer.kCount", 0, 10},
        {"tracer.lineThickness", 0, 5},
        {"tracer.curvature", 0, 1},
        {"tracer.gapLength", 0, 50},
        {"tracer.lineLength", 0, 50},
        {"tracer.cornerWidth", 0, 0.5},
        {"tracer.rectThickness", 0, 5},
        {"tracer.crossThickness", 0, 5},
        {"tracer.crossSize", 0, 50},
        {"tracer.fixCount", 1, 8},
        {"tracer.fixSize", 0, 50},
    };

    // Halftone's rows follow its colour mode and its composite; the paper
    // shows only where there is paper to see.
    constexpr const char* kPaperShown = "halftone.mode=0|1|3|4&halftone.composite=0&!halftone.transparentPaper";
    constexpr const char* kTracking = "tracer.tracking=0|1";
    // Straight, Curved and Circuit, that is each line shape but Spline. The conditions of
    // Connecting Threshold and K Count write the same list out again with a further term, so a
    // change to it has to be made in all three.
    constexpr const char* kConnected = "tracer.lineShape=0|1|3";
    // Each entry pairs a row with the condition for showing it. In the text, & joins terms that
    // must all hold, | separates accepted option positions, ! negates, and an id alone asks for a
    // ticked check box. For Paper, CMYK with Halftone Only passes the first two terms (1 is in
    // 0|1|3|4, and composite is 0), so the row shows until Transparent Paper is ticked. Rows
    // without an entry have no condition in this table.
    c.conditions = {
        {"halftone.source", "halftone.mode=0|3|4"},
        {"halftone.inkColor", "halftone.mode=0"},
        {"halftone.ink1Color", "halftone.mode=3"},
        {"halftone.ink2Color", "halftone.mode=3"},
        {"halftone.ink2Angle", "halftone.mode=3"},
        {"halftone.balance", "halftone.mode=3"},
        {"halftone.blackGeneration", "halftone.mode=1"},
        {"halftone.paperColor", kPaperShown},
        {"halftone.misregistration", "halftone.mode=1|2|3"},
        {"halftone.transparentPaper", "halftone.composite=0&halftone.mode=0|1|3|4"},
        {"halftone.blendMode", "halftone.composite=1"},

        {"tracer.viewMask", kTracking},
        {"tracer.resolution", kTracking},
        {"tracer.threshMin", kTracking},
        {"tracer.threshMax", kTracking},
        {"tracer.blur", "tracer.tracking=0"},
        // Kept with their defaults for every Tracer, never shown.
        {"tracer.aiConfidence", "never"},
        {"tracer.occlusion", "never"},
        {"tracer.occlusionBias", "never"},
        {"tracer.lineSpacing", "tracer.metadata=6"},
        {"tracer.customLabel", "tracer.metadata=7"},
        {"tracer.boxColor", "tracer.box"},
        {"tracer.boxOpacity", "tracer.box"},
        {"tracer.boxSize", "tracer.box"},
        {"tracer.splineGuides", "tracer.lineShape=2"},
        {"tracer.connection", kConnected},
        {"tracer.connectThreshold", "tracer.lineShape=0|1|3&tracer.connection=0"},
        {"tracer.kCount", "tracer.lineShape=0|1|3&tracer.connection=1"},
        {"tracer.curvature", "tracer.lineShape=1"},
        {"tracer.gapLength", "tracer.lineStyle=1|2|3"},
        {"tracer.lineLength", "tracer.lineStyle=1|3"},
        {"tracer.cornerWidth", "tracer.rectShape=1"},
        {"tracer.rectThickness", "tracer.rectShape=0|1|2|3|4"},
        {"tracer.rectColor", "tracer.rectShape=0|1|2|3|4"},
        {"tracer.crossSize", "tracer.crossShape=0|1|2"},
        {"tracer.fixPoint1", "tracer.fixPoints"},
        {"tracer.fixPoint2", "tracer.fixPoints&tracer.fixCount=2|3|4|5|6|7|8"},
        {"tracer.fixPoint3", "tracer.fixPoints&tracer.fixCount=3|4|5|6|7|8"},
        {"tracer.fixPoint4", "tracer.fixPoints&tracer.fixCount=4|5|6|7|8"},
        {"tracer.fixPoint5", "tracer.fixPoints&tracer.fixCount=5|6|7|8"},
        {"tracer.fixPoint6", "tracer.fixPoints&tracer.fixCount=6|7|8"},
        {"tracer.fixPoint7", "tracer.fixPoints&tracer.fixCount=7|8"},
        {"tracer.fixPoint8", "tracer.fixPoints&tracer.fixCount=8"},
        {"tracer.fixSize", "tracer.fixShape=1|2|3"},

        {"crt.tearStrength", "crt.tear"},
        {"crt.bandStrength", "crt.lightBand"},
        {"crt.flickerStrength", "crt.flicker"},
        {"crt.echoGhost", "crt.echo"},
        {"crt.dispAttraction", "crt.dispType=0"},
        {"crt.glowAlgorithm", "crt.glow"},
        {"crt.glowSamples", "crt.glow"},
        {"crt.glowGain", "crt.glow"},
        {"crt.glowGamma", "crt.glow"},
        {"crt.glowSize", "crt.glow"},
        {"crt.speedMode", "crt.glow"},
        {"crt.glowRed", "crt.glow"},
        {"crt.glowGreen", "crt.glow"},
        {"crt.glowBlue", "crt.glow"},
    };
    return c;
}

}  // namespace oxle::core::builtin
