/*
 * Turns SVG text into a flat Drawing: a list of shapes whose outlines are cubic subpaths in the
 * drawing's pixels, with paints, dashes and stroke widths already resolved. libxml2 builds the
 * tree, and Reader then goes over it twice, first to index gradients by id and then to draw, so a
 * shape may name a gradient that is defined after it. While walking, a Style is copied from parent
 * to child, and transforms, opacity and inherited properties gather in it. addShape turns an
 * element's geometry and its Style into a finished Shape, resolving paints before it moves the
 * points. Reader holds raw pointers into the tree, so the document must stay alive until the read
 * is over, while the Drawing keeps none of them.
 */
#include "core/file/svg_reader.h"

#include "core/model/path_helpers.h"
#include "core/model/ascii.h"

#include "base/file_read.h"
#include "base/svg_path_data.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace oxle::core::svg {

namespace {

constexpr double kPi = std::numbers::pi;
// The handle length of a quarter circle drawn as one cubic, per unit of radius.
constexpr double kKappa = 0.5522847493;
// Gradients that name each other through href are followed this far at most.
constexpr int kMaxGradientLinks = 32;
// A document with more shapes than this is refused rather than read into
// memory without end.
constexpr std::size_t kMaxShapes = 100000;
// CSS fixes the inch at 96 pixels, so 1in, 72pt, 6pc, 2.54cm and 25.4mm all come to 96.
constexpr double kDpi = 96;
// A fixed size: a font-size set in the document does not change what 2em means here, which is 32
// pixels.
constexpr double kFontSize = 16;  // what em and ex lengths are measured against

// ---------------------------------------------------------------------------
// libxml2 handles

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
// xmlFree is a function pointer variable in libxml2, so it is wrapped in a type of its own to
// serve as a deleter.
struct XmlStringFree {
    void operator()(xmlChar* s) const { xmlFree(s); }
};

// libxml2 wants its global state set up before several threads parse at once; call_once makes
// concurrent first readers wait until that is done.
void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The view points into the tree and is valid as long as the document is.
std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The attribute's text with character and internal entity references
// resolved. Attributes are matched by local name, so "href" finds xlink:href too.
std::optional<std::string> attribute(const xmlNode* node, std::string_view name) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (reinterpret_cast<const char*>(a->name) != name) continue;
        std::unique_ptr<xmlChar, XmlStringFree> text(xmlNodeListGetString(node->doc, a->children, 1));
        // A null string from libxml2 stands for an attribute without content. It becomes an empty
        // string, so callers can tell an empty attribute from a missing one, which gives nullopt.
        return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Numbers, lengths and lists

std::string_view trim(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Every number of a list separated by spaces or commas; stops at the first fault.
std::vector<double> numberList(std::string_view s) {
    std::vector<double> out;
    std::size_t pos = 0;
    for (;;) {
        base::skipSvgSeparators(s, pos);
        double v = 0;
        if (pos >= s.size() || !base::readSvgNumber(s, pos, v)) break;
        out.push_back(v);
    }
    return out;
}

// Names which side of the viewport a percentage is taken from. Other is for lengths without a
// direction, such as a circle's radius or a stroke width.
enum class Axis { X, Y, Other };

// The lengths a percentage refers to.
struct Viewport {
    double width = 100;
    double height = 100;

    double along(Axis axis) const {
        if (axis == Axis::X) return width;
        if (axis == Axis::Y) return height;
        // SVG's normalised diagonal, sqrt((w² + h²) / 2). A 100 by 100 viewport gives 100, and 30
        // by 40 gives 50 / 1.414, about 35.4.
        return std::sqrt(width * width + height * height) / std::numbers::sqrt2;
    }
};

// A length with its unit in pixels; `percentBase` is what 100 % is.
std::optional<double> parseLength(std::string_view text, double percentBase) {
    text = trim(text);
    std::size_t pos = 0;
    double v = 0;
    if (!base::readSvgNumber(text, pos, v)) return std::nullopt;
    // What follows the number must be a known unit as a whole, in lower case. "10px" is 10, while
    // "10pxx" or "10 20" gives nullopt and the caller's fallback applies.
    const std::string_view unit = trim(text.substr(pos));
    if (unit.empty() || unit == "px") return v;
    if (unit == "%") return v / 100 * percentBase;
    if (unit == "pt") return v * kDpi / 72;
    if (unit == "pc") return v * kDpi / 6;
    if (unit == "in") return v * kDpi;
    if (unit == "cm") return v * kDpi / 2.54;
    if (unit == "mm") return v * kDpi / 25.4;
    if (unit == "em") return v * kFontSize;
    if (unit == "ex") return v * kFontSize / 2;
    return std::nullopt;
}

// A missing attribute and an unreadable one both give the fallback. Callers that must tell them
// apart, as for a rect's radii, ask attribute() as well.
double lengthAttr(const xmlNode* node, std::string_view name, const Viewport& vp, Axis axis, double fallback) {
    const auto text = attribute(node, name);
    if (!text) return fallback;
    return parseLength(*text, vp.along(axis)).value_or(fallback);
}

// ---------------------------------------------------------------------------
// Transforms

Affine2 translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
// The six numbers stand in the order of SVG's matrix(a b c d e f): x' = a·x + c·y + e and y' = b·x
// + d·y + f.
Affine2 scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
Affine2 rotation(double degrees) {
    const double r = degrees * kPi / 180;
    return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}

// A transform list, applied right to left as SVG defines; a list with a
// fault keeps the transforms read before it.
Affine2 parseTransform(std::string_view s) {
    // Starts as the identity, which is also the result for an empty list or one whose first
    // transform is faulty.
    Affine2 m;
    std::size_t pos = 0;
    for (;;) {
        base::skipSvgSeparators(s, pos);
        const std::size_t nameStart = pos;
        while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
        const std::string_view name = s.substr(nameStart, pos - nameStart);
        if (name.empty()) break;
        while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
        if (pos >= s.size() || s[pos] != '(') break;
        const std::size_t close = s.find(')', pos);
        if (close == std::string_view::npos) break;
        const std::vector<double> a = numberList(s.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        // A name with a number of arguments that fits no case below ends the reading, so
        // "translate(5) rotate(1 2) scale(2)" gives the translation alone. For rotate with three
        // numbers, the centre is moved to the origin, turned, and moved back.
        Affine2 t;
        if (name == "matrix" && a.size() == 6) t = {a[0], a[1], a[2], a[3], a[4], a[5]};
        else if (name == "translate" && (a.size() == 1 || a.size() == 2))
            t = translation(a[0], a.size() == 2 ? a[1] : 0);
        else if (name == "scale" && (a.size() == 1 || a.size() == 2)) t = scaling(a[0], a.size() == 2 ? a[1] : a[0]);
        else if (name == "rotate" && a.size() == 1) t = rotation(a[0]);
        else if (name == "rotate" && a.size() == 3)
            t = translation(a[1], a[2]) * rotation(a[0]) * translation(-a[1], -a[2]);
        else if (name == "skewX" && a.size() == 1) t = {1, 0, std::tan(a[0] * kPi / 180), 1, 0, 0};
        else if (name == "skewY" && a.size() == 1) t = {1, std::tan(a[0] * kPi / 180), 0, 1, 0, 0};
        else break;
        // The new transform goes on the right, so it acts on a point first. "translate(10)
        // scale(2)" takes x = 3 to 6 and then to 16.
        m = m * t;
    }
    return m;
}

// The mean length of the two transformed unit axes. One number has to stand for the whole
// transform because a shape has a single stroke width: scale(2, 4) makes a width of 1 into 3.
double averageScale(const Affine2& m) { return (std::hypot(m.a, m.b) + std::hypot(m.c, m.d)) / 2; }

// The map of a viewBox onto a viewport of the given size under a
// preserveAspectRatio value.
Affine2 viewBoxTransform(const std::array<double, 4>& box, double width, double height, std::string_view aspect) {
    // The box sides are divisors here; parseViewBox lets through only sides above zero.
    const double sx = width / box[2];
    const double sy = height / box[3];
    aspect = trim(aspect);
    if (aspect.starts_with("defer")) aspect = trim(aspect.substr(5));
    if (aspect.starts_with("none")) return translation(-box[0] * sx, -box[1] * sy) * Affine2{sx, 0, 0, sy, 0, 0};
    const bool slice = aspect.find("slice") != std::string_view::npos;
    // The smaller factor shows the whole box, the larger one covers the whole viewport. For a box
    // of 100 by 50 in 200 by 200 the factors are 2 and 4. Meet uses 2 and, centred, moves the
    // content down by (200 - 50 * 2) * 0.5 = 50. Slice uses 4 and moves it left by 100.
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    // Gives the share of the spare room that goes before the content: 0 for Min, 0.5 for Mid and 1
    // for Max.
    const auto align = [&](std::string_view min, std::string_view mid) {
        if (aspect.find(min) != std::string_view::npos) return 0.0;
        if (aspect.find(mid) != std::string_view::npos || aspect.empty()) return 0.5;
        return 1.0;
    };
    // The lengths are those of "xMid" and "xMidYMid". A value too short to hold an alignment word
    // is centred, the default of SVG.
    const double ax = aspect.size() >= 4 ? align("xMin", "xMid") : 0.5;
    const double ay = aspect.size() >= 8 ? align("YMin", "YMid") : 0.5;
    const double tx = (width - box[2] * s) * ax - box[0] * s;
    const double ty = (height - box[3] * s) * ay - box[1] * s;
    return Affine2{s, 0, 0, s, tx, ty};
}

std::optional<std::array<double, 4>> parseViewBox(const xmlNode* node) {
    const auto text = attribute(node, "viewBox");
    if (!text) return std::nullopt;
    const std::vector<double> v = numberList(*text);
    // Written as !(v > 0) so that a NaN is refused along with zero and negative sides. Callers
    // then treat the viewBox as absent.
    if (v.size() != 4 || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
    return std::array<double, 4>{v[0], v[1], v[2], v[3]};
}

// ---------------------------------------------------------------------------
// Colours

struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// Names must be in lower case, because parseColor lowers the text before it compares. The array
// size must match the entries: a larger one would leave entries with an empty name, and an empty
// colour text would then match and read as black.
constexpr std::array<NamedColor, 148> kNamedColors{{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Color fromRgb(std::uint32_t rgb) {
    // Takes the bytes from high to low as red, green and blue, with full alpha: 0xff8000 gives 1,
    // 128/255 and 0.
    return {static_cast<double>((rgb >> 16) & 0xff) / 255, static_cast<double>((rgb >> 8) & 0xff) / 255,
            static_cast<double>(rgb & 0xff) / 255, 1};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A NaN fails the first comparison and comes out as 0.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Reads hex colours, rgb() and rgba(), "transparent" and the named colours. Text in another form
// gives nullopt, and the callers take that as no declaration at all.
std::optional<Color> parseColor(std::string_view text) {
    text = trim(text);
    if (text.starts_with('#')) {
        const std::string_view hex = text.substr(1);
        std::array<int, 8> d{};
        // Stops at eight digits so as not to write past the array; a longer text is then refused
        // because its length fits neither form below.
        for (std::size_t i = 0; i < hex.size() && i < d.size(); ++i) {
            d[i] = hexDigit(hex[i]);
            if (d[i] < 0) return std::nullopt;
        }
        if (hex.size() == 3 || hex.size() == 4) {
            // A single digit stands for itself doubled, and d * 16 + d is d * 17. "#f80" gives
            // 255, 136 and 0 before the division by 255.
            Color c{d[0] * 17 / 255.0, d[1] * 17 / 255.0, d[2] * 17 / 255.0, 1};
            if (hex.size() == 4) c.a = d[3] * 17 / 255.0;
            return c;
        }
        if (hex.size() == 6 || hex.size() == 8) {
            Color c{(d[0] * 16 + d[1]) / 255.0, (d[2] * 16 + d[3]) / 255.0, (d[4] * 16 + d[5]) / 255.0, 1};
            if (hex.size() == 8) c.a = (d[6] * 16 + d[7]) / 255.0;
            return c;
        }
        return std::nullopt;
    }
    const std::string name = lower(text);
    if (name.starts_with("rgb")) {
        const std::size_t open = name.find('(');
        const std::size_t close = name.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        const std::string_view inside = std::string_view(name).substr(open + 1, close - open - 1);
        std::array<double, 4> c{0, 0, 0, 1};
        std::size_t pos = 0;
        int count = 0;
        // Commas, spaces and a slash before the alpha are all accepted, so "rgb(255, 0, 0)" and
        // "rgb(255 0 0 / 50%)" are both read. Colour parts are divided by 255 unless they are
        // percentages; the alpha is taken as it stands, or divided by 100 with a percent sign. In
        // the second example the result is 1, 0, 0 and 0.5.
        for (; count < 4; ++count) {
            base::skipSvgSeparators(inside, pos);
            if (pos < inside.size() && inside[pos] == '/') ++pos, base::skipSvgSeparators(inside, pos);
            double v = 0;
            if (!base::readSvgNumber(inside, pos, v)) break;
            const bool percent = pos < inside.size() && inside[pos] == '%';
            if (percent) ++pos;
            c[static_cast<std::size_t>(count)] = count == 3 ? (percent ? v / 100 : v) : (percent ? v / 100 : v / 255);
        }
        // Three parts are required; a missing alpha keeps its starting value of 1.
        if (count < 3) return std::nullopt;
        return Color{clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), clamp01(c[3])};
    }
    if (name == "transparent") return Color{0, 0, 0, 0};
    for (const NamedColor& n : kNamedColors) {
        if (n.name == name) return fromRgb(n.rgb);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Inherited style

struct DeclaredPaint {
    enum class Type { None, Color, CurrentColor, Url };
    Type type = Type::None;
    Color color;
    std::string url;                 // the id a url(#id) names
    Type fallbackType = Type::None;  // what draws when the url names nothing
    Color fallback;
};

// Returns nullopt for text that cannot be read, which leaves the inherited paint in force. That
// differs from "none", which is a valid paint of type None and replaces the inherited one.
std::optional<DeclaredPaint> parsePaint(std::string_view text) {
    text = trim(text);
    DeclaredPaint p;
    if (text == "none") return p;
    if (text == "currentColor") {
        p.type = DeclaredPaint::Type::CurrentColor;
        return p;
    }
    if (text.starts_with("url(")) {
        const std::size_t close = text.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view ref = trim(text.substr(4, close - 4));
        if (ref.size() >= 2 && (ref.front() == '\'' || ref.front() == '"')) ref = ref.substr(1, ref.size() - 2);
        // Only references within the document are taken; a url to another file counts as
        // unreadable.
        if (!ref.starts_with('#')) return std::nullopt;
        p.type = DeclaredPaint::Type::Url;
        p.url = std::string(ref.substr(1));
        // The text after the url is its fallback: "url(#a) red" draws red when no gradient has the
        // id a. Without a readable fallback the type stays None, and a missing gradient then draws
        // nothing.
        const std::string_view rest = trim(text.substr(close + 1));
        if (rest == "currentColor") p.fallbackType = DeclaredPaint::Type::CurrentColor;
        else if (const auto c = parseColor(rest); c && !rest.empty()) {
            p.fallbackType = DeclaredPaint::Type::Color;
            p.fallback = *c;
        }
        return p;
    }
    const auto c = parseColor(text);
    if (!c) return std::nullopt;
    p.type = DeclaredPaint::Type::Color;
    p.color = *c;
    return p;
}

// The state handed down the tree. The initial values are SVG's own: black fill, no stroke, stroke
// width 1 and miter limit 4. It is copied for each element, so a change made for one does not
// reach its siblings.
struct Style {
    Affine2 xform;
    DeclaredPaint fill{DeclaredPaint::Type::Color, Color{0, 0, 0, 1}, {}, {}, {}};
    DeclaredPaint stroke;
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double opacity = 1;
    double strokeWidth = 1;
    std::vector<double> dashes;
    double dashOffset = 0;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 4;
    FillRule fillRule = FillRule::NonZero;
    Color color{0, 0, 0, 1};
    bool displayed = true;
    bool visibility = true;
    Color stopColor{0, 0, 0, 1};
    double stopOpacity = 1;
};

// Reads a number or a percentage and limits it to 0 to 1: "50%" gives 0.5 and "3" gives 1.
// gradientPaint uses it for stop offsets too, as they have the same form and range.
double parseOpacity(std::string_view text, double fallback) {
    text = trim(text);
    std::size_t pos = 0;
    double v = 0;
    if (!base::readSvgNumber(text, pos, v)) return fallback;
    if (pos < text.size() && text[pos] == '%') v /= 100;
    return clamp01(v);
}

// The presentation attributes and the style attribute of an element, the
// style attribute winning.
std::map<std::string, std::string, std::less<>> declarations(const xmlNode* node) {
    static constexpr std::array<std::string_view, 17> kNames{"fill",
                                                             "fill-opacity",
                                                             "fill-rule",
                                                             "stroke",
                                                             "stroke-opacity",
                                                             "stroke-width",
                                                             "stroke-dasharray",
                                                             "stroke-dashoffset",
                                                             "stroke-linecap",
                                                             "stroke-linejoin",
                                                             "stroke-miterlimit",
                                                             "opacity",
                                                             "display",
                                                             "visibility",
                                                             "color",
                                                             "stop-color",
                                                             "stop-opacity"};
    // std::less<> lets applyStyle look names up by string_view without building a string.
    std::map<std::string, std::string, std::less<>> out;
    for (std::string_view name : kNames) {
        if (auto v = attribute(node, name)) out.emplace(name, std::move(*v));
    }
    if (const auto style = attribute(node, "style")) {
        std::string_view s = *style;
        while (!s.empty()) {
            const std::size_t end = s.find(';');
            const std::string_view decl = s.substr(0, end);
            // The rest is cut off before the declaration is examined, so the continue for one
            // without a colon still moves on and the loop ends.
            s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
            const std::size_t colon = decl.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view key = trim(decl.substr(0, colon));
            std::string_view value = trim(decl.substr(colon + 1));
            if (const std::size_t bang = value.find("!important"); bang != std::string_view::npos)
                value = trim(value.substr(0, bang));
            // Assignment rather than emplace: it replaces the presentation attribute of the same
            // name, and also an earlier declaration within the style text.
            if (!key.empty()) out[std::string(key)] = std::string(value);
        }
    }
    return out;
}

std::vector<double> parseDashes(std::string_view text, const Viewport& vp) {
    text = trim(text);
    std::vector<double> out;
    if (text == "none") return out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        base::skipSvgSeparators(text, pos);
        if (pos >= text.size()) break;
        std::size_t end = pos;
        while (end < text.size() && !isAsciiSpace(text[end]) && text[end] != ',') ++end;
        const auto v = parseLength(text.substr(pos, end - pos), vp.along(Axis::Other));
        // One unreadable or negative length drops the whole list, and the line is drawn solid.
        if (!v || *v < 0) return {};
        out.push_back(*v);
        pos = end;
    }
    double sum = 0;
    for (double d : out) sum += d;
    // A pattern whose lengths add up to zero would never advance along the path, so it counts as
    // no dashes.
    if (!(sum > 0)) out.clear();
    return out;
}

// Applies an element's own declarations on top of what it inherits.
void applyStyle(Style& st, const xmlNode* node, const Viewport& vp) {
    const auto decls = declarations(node);
    // Gives null for a missing property and for "inherit" alike. In both cases the value already
    // in the style, copied from the parent, is left in place.
    const auto get = [&](std::string_view key) -> const std::string* {
        const auto it = decls.find(key);
        return it == decls.end() || trim(it->second) == "inherit" ? nullptr : &it->second;
    };
    // Read before stop-color, whose currentColor takes the element's own colour. For fill and
    // stroke, currentColor is kept as a marker and looked up in resolvePaint.
    if (const auto* v = get("color")) {
        if (const auto c = parseColor(*v)) st.color = *c;
    }
    if (const auto* v = get("fill")) {
        if (auto p = parsePaint(*v)) st.fill = std::move(*p);
    }
    if (const auto* v = get("stroke")) {
        if (auto p = parsePaint(*v)) st.stroke = std::move(*p);
    }
    if (const auto* v = get("fill-opacity")) st.fillOpacity = parseOpacity(*v, st.fillOpacity);
    if (const auto* v = get("stroke-opacity")) st.strokeOpacity = parseOpacity(*v, st.strokeOpacity);
    // Opacity is not inherited, but a group's opacity applies to all it holds.
    if (const auto* v = get("opacity")) st.opacity *= parseOpacity(*v, 1);
    if (const auto* v = get("stroke-width")) {
        // Zero is a valid width, while a negative or unreadable one leaves the inherited width.
        if (const auto w = parseLength(*v, vp.along(Axis::Other)); w && *w >= 0) st.strokeWidth = *w;
    }
    if (const auto* v = get("stroke-dasharray")) st.dashes = parseDashes(*v, vp);
    if (const auto* v = get("stroke-dashoffset")) {
        if (const auto d = parseLength(*v, vp.along(Axis::Other))) st.dashOffset = *d;
    }
    if (const auto* v = get("stroke-linecap")) {
        const std::string_view s = trim(*v);
        st.cap = s == "round" ? LineCap::Round : s == "square" ? LineCap::Square : LineCap::Butt;
    }
    if (const auto* v = get("stroke-linejoin")) {
        const std::string_view s = trim(*v);
        st.join = s == "round" ? LineJoin::Round : s == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
    }
    if (const auto* v = get("stroke-miterlimit")) {
        std::size_t pos = 0;
        double m = 0;
        const std::string_view s = trim(*v);
        // SVG does not allow a miter limit below 1, so such a value is ignored.
        if (base::readSvgNumber(s, pos, m) && m >= 1) st.miterLimit = m;
    }
    if (const auto* v = get("fill-rule")) st.fillRule = trim(*v) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
    // Nothing sets this back to true, so a descendant cannot undo a parent's display "none".
    // Visibility on the next line does follow the nearest declaration, and a child can be visible
    // within a hidden group.
    if (const auto* v = get("display"); v && trim(*v) == "none") st.displayed = false;
    if (const auto* v = get("visibility")) st.visibility = trim(*v) == "visible";
    if (const auto* v = get("stop-color")) {
        if (trim(*v) == "currentColor") st.stopColor = st.color;
        else if (const auto c = parseColor(*v)) st.stopColor = *c;
    }
    if (const auto* v = get("stop-opacity")) st.stopOpacity = parseOpacity(*v, 1);
    // The element's own transform goes on the right: a point passes through it first and then
    // through those of the ancestors.
    if (const auto t = attribute(node, "transform")) st.xform = st.xform * parseTransform(*t);
}

// ---------------------------------------------------------------------------
// Path building

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }

// Collects subpaths in which straight lines are cubics as well. A subpath has one start point and
// three points per segment, 1 + 3n in all, and boundsOf relies on that layout. current_ is the
// subpath being built, at_ the pen position and start_ the point that a close returns to.
class PathBuilder {
public:
    void moveTo(Vec2 p) {
        finish();
        current_.points.push_back(p);
        at_ = start_ = p;
    }
    void lineTo(Vec2 p) {
        begin();
        // Control points at one and two thirds make the cubic run along the line at even speed.
        cubicTo(at_ + (p - at_) * (1.0 / 3.0), at_ + (p - at_) * (2.0 / 3.0), p);
    }
    void cubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
        begin();
        current_.points.insert(current_.points.end(), {c1, c2, p});
        at_ = p;
    }
    void close() {
        if (current_.points.size() > 1) {
            const Vec2 first = current_.points.front();
            // Adds the closing edge when the pen is not exactly at the start, so a closed subpath
            // ends on its first point. Move to (0,0), lines to (10,0) and (10,10), then close
            // gives three segments and ten points.
            if (at_.x != first.x || at_.y != first.y) lineTo(first);
            current_.closed = true;
        }
        finish();
        // The pen returns to the start of the subpath, where begin() picks it up if drawing goes
        // on without a move.
        at_ = start_;
    }
    // The subpaths made so far; an unfinished one is kept open.
    std::vector<SubPath> take() {
        finish();
        return std::move(done_);
    }

private:
    // Drawing after a close starts a new subpath where the last one began.
    void begin() {
        if (current_.points.empty()) current_.points.push_back(at_);
    }
    void finish() {
        // Fewer than four points means a move without a segment; it is dropped, so "M 5 5" alone
        // gives no subpath.
        if (current_.points.size() >= 4) done_.push_back(std::move(current_));
        // Brings the moved-from subpath back to a known empty state, with closed false; begin()
        // depends on the points being empty.
        current_ = {};
    }

    SubPath current_;
    std::vector<SubPath> done_;
    Vec2 at_;
    Vec2 start_;
};

// Path data, read up to its first fault: what came before it is kept, as
// SVG viewers draw it.
std::vector<SubPath> parsePathData(std::string_view d) {
    const auto vec = [](base::PointT<double> p) { return Vec2{p.x, p.y}; };
    PathBuilder b;
    for (const base::PathCommand& c : base::parseSvgPathData(d).commands) {
        // The points are used as absolute positions, with as many read per verb as the builder's
        // method takes.
        switch (c.verb) {
            case base::PathVerb::Move: b.moveTo(vec(c.points[0])); break;
            case base::PathVerb::Line: b.lineTo(vec(c.points[0])); break;
            case base::PathVerb::Cubic: b.cubicTo(vec(c.points[0]), vec(c.points[1]), vec(c.points[2])); break;
            case base::PathVerb::Close: b.close(); break;
        }
    }
    return b.take();
}

// Four quarter curves from the rightmost point, going clockwise on screen because y grows
// downwards. The last one ends on the same expression as the first point, so close() finds them
// equal and adds no extra edge.
std::vector<SubPath> ellipsePath(double cx, double cy, double rx, double ry) {
    PathBuilder b;
    const double kx = rx * kKappa;
    const double ky = ry * kKappa;
    b.moveTo({cx + rx, cy});
    b.cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    b.cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    b.cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    b.cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    b.close();
    return b.take();
}

std::vector<SubPath> rectPath(double x, double y, double w, double h, double rx, double ry) {
    PathBuilder b;
    // A corner needs both radii to be rounded; with one of them zero the rectangle has plain
    // corners.
    if (rx <= 0 || ry <= 0) {
        b.moveTo({x, y});
        b.lineTo({x + w, y});
        b.lineTo({x + w, y + h});
        b.lineTo({x, y + h});
        b.close();
        return b.take();
    }
    // The distance from the corner to the handle, not from the curve's end: for a radius of 10 it
    // is 10 * (1 - 0.5523), about 4.48.
    const double kx = rx * (1 - kKappa);
    const double ky = ry * (1 - kKappa);
    b.moveTo({x + rx, y});
    b.lineTo({x + w - rx, y});
    b.cubicTo({x + w - kx, y}, {x + w, y + ky}, {x + w, y + ry});
    b.lineTo({x + w, y + h - ry});
    b.cubicTo({x + w, y + h - ky}, {x + w - kx, y + h}, {x + w - rx, y + h});
    b.lineTo({x + rx, y + h});
    b.cubicTo({x + kx, y + h}, {x, y + h - ky}, {x, y + h - ry});
    b.lineTo({x, y + ry});
    b.cubicTo({x, y + ky}, {x + kx, y}, {x + rx, y});
    b.close();
    return b.take();
}

std::vector<SubPath> polyPath(std::string_view points, bool closed) {
    const std::vector<double> v = numberList(points);
    PathBuilder b;
    // A single point draws nothing, so at least two pairs are needed.
    if (v.size() < 4) return {};
    b.moveTo({v[0], v[1]});
    // A coordinate left over without its partner is ignored: "0,0 10,0 5" gives one line from
    // (0,0) to (10,0).
    for (std::size_t i = 2; i + 1 < v.size(); i += 2) b.lineTo({v[i], v[i + 1]});
    if (closed) b.close();
    return b.take();
}

// The user-space geometry of a drawing element; empty for elements that
// draw nothing (zero sizes, missing data) or are not shapes.
std::optional<std::vector<SubPath>> elementGeometry(const xmlNode* node, std::string_view name, const Viewport& vp) {
    const auto len = [&](std::string_view attr, Axis axis) { return lengthAttr(node, attr, vp, axis, 0); };
    if (name == "path") {
        const auto d = attribute(node, "d");
        return d ? parsePathData(*d) : std::vector<SubPath>{};
    }
    if (name == "rect") {
        const double w = len("width", Axis::X);
        const double h = len("height", Axis::Y);
        if (!(w > 0) || !(h > 0)) return std::vector<SubPath>{};
        const bool hasRx = attribute(node, "rx").has_value();
        const bool hasRy = attribute(node, "ry").has_value();
        // A negative radius counts as zero.
        double rx = std::max(len("rx", Axis::X), 0.0);
        double ry = std::max(len("ry", Axis::Y), 0.0);
        // A radius given for one direction serves for both. The limit of half the side is applied
        // after that, so rx = 10 on a rect 40 wide and 12 high gives radii of 10 and 6.
        if (hasRx && !hasRy) ry = rx;
        if (hasRy && !hasRx) rx = ry;
        return rectPath(len("x", Axis::X), len("y", Axis::Y), w, h, std::min(rx, w / 2), std::min(ry, h / 2));
    }
    if (name == "circle") {
        const double r = len("r", Axis::Other);
        if (!(r > 0)) return std::vector<SubPath>{};
        return ellipsePath(len("cx", Axis::X), len("cy", Axis::Y), r, r);
    }
    if (name == "ellipse") {
        const double rx = len("rx", Axis::X);
        const double ry = len("ry", Axis::Y);
        if (!(rx > 0) || !(ry > 0)) return std::vector<SubPath>{};
        return ellipsePath(len("cx", Axis::X), len("cy", Axis::Y), rx, ry);
    }
    if (name == "line") {
        PathBuilder b;
        b.moveTo({len("x1", Axis::X), len("y1", Axis::Y)});
        b.lineTo({len("x2", Axis::X), len("y2", Axis::Y)});
        // The path has one open segment even when both ends are the same point.
        return b.take();
    }
    if (name == "polyline" || name == "polygon") {
        const auto points = attribute(node, "points");
        return points ? polyPath(*points, name == "polygon") : std::vector<SubPath>{};
    }
    // No value at all means that the element is not a shape, and walk() skips it; an empty list
    // means a shape that draws nothing.
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Gradients

struct Bounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The box of the curves themselves: a gradient in objectBoundingBox units
// spans what is drawn, not the control points around it.
Bounds boundsOf(const std::vector<SubPath>& paths) {
    PathBounds box;
    for (const SubPath& s : paths) {
        if (s.points.empty()) continue;
        // Steps by three because neighbouring segments share an end point.
        for (std::size_t i = 0; i + 3 < s.points.size(); i += 3) {
            growByCubic(box, s.points[i], s.points[i + 1], s.points[i + 2], s.points[i + 3]);
        }
        // A subpath too short for a segment still counts with its first point, passed as a cubic
        // of no extent.
        if (s.points.size() < 4) growByCubic(box, s.points[0], s.points[0], s.points[0], s.points[0]);
    }
    if (box.empty) return {};
    return {box.min.x, box.min.y, box.max.x, box.max.y};
}

// The conditional attributes of a switch's child: no extension is
// supported, every feature string is (as in SVG 2), and a language list
// holds when it names English or the language of the LANG setting.
bool conditionsHold(const xmlNode* node) {
    if (const auto extensions = attribute(node, "requiredExtensions"); extensions && !trim(*extensions).empty()) {
        return false;
    }
    const auto languages = attribute(node, "systemLanguage");
    if (!languages) return true;
    const char* lang = std::getenv("LANG");
    // Takes the two-letter language from a setting such as "de_DE.UTF-8", which gives "de".
    const std::string user = lang ? std::string(lang).substr(0, 2) : std::string();
    std::string_view list = *languages;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        // Compares the part before the hyphen, so "en-US" holds as "en". The list "fr, de-CH"
        // holds only for a user whose LANG starts with one of those two languages.
        const std::string_view primary = item.substr(0, item.find('-'));
        if (primary == "en" || (!user.empty() && primary == user)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Reads one document once: read() moves the drawing out at its end. The document is borrowed from
// the caller, and gradients_ points to nodes inside it.
class Reader {
public:
    explicit Reader(xmlDoc* doc) : doc_(doc) {}

    std::optional<Drawing> read(std::string* error);

private:
    void collectIds(const xmlNode* node);
    // Draws the node and its following siblings, or the node alone.
    void walk(const xmlNode* node, Style style, const Viewport& vp, bool alone = false);
    void addShape(const xmlNode* node, const Style& style, std::vector<SubPath> paths);
    Paint resolvePaint(const DeclaredPaint& declared, double opacity, const Style& style, const Bounds& box);
    Paint gradientPaint(const xmlNode* gradient, double opacity, const Style& style, const Bounds& box);

    xmlDoc* doc_;
    std::unordered_map<std::string, const xmlNode*> gradients_;
    Drawing out_;
    bool tooManyShapes_ = false;
    // Set in read() before the first style is applied. gradientPaint measures userSpaceOnUse
    // percentages against it.
    Viewport rootViewport_;
};

// A gradient attribute, looked up along the chain of gradients it inherits from.
std::optional<std::string> chainAttribute(const std::vector<const xmlNode*>& chain, std::string_view name) {
    // The chain starts with the gradient itself, so its own attribute wins over those of the
    // gradients it refers to.
    for (const xmlNode* g : chain) {
        if (auto v = attribute(g, name)) return v;
    }
    return std::nullopt;
}

// Builds the paint in three steps: stops from the href chain, geometry as a transform from a unit
// space, and then the inverse of the complete transform. An empty Paint as result means that
// nothing is drawn, as for a declared "none".
Paint Reader::gradientPaint(const xmlNode* gradient, double opacity, const Style& style, const Bounds& box) {
    // The chain of gradients this one inherits from, without loops.
    std::vector<const xmlNode*> chain{gradient};
    std::unordered_set<const xmlNode*> seen{gradient};
    while (static_cast<int>(chain.size()) < kMaxGradientLinks) {
        auto href = attribute(chain.back(), "href");
        if (!href || !href->starts_with('#')) break;
        const auto it = gradients_.find(href->substr(1));
        // A failed insert means that the gradient is already in the chain, so a loop such as a to
        // b to a ends after b.
        if (it == gradients_.end() || !seen.insert(it->second).second) break;
        chain.push_back(it->second);
    }
    const bool radial = nameOf(gradient) == "radialGradient";

    Paint paint;
    for (const xmlNode* g : chain) {
        bool any = false;
        double lastOffset = 0;
        for (const xmlNode* s = g->children; s; s = s->next) {
            if (s->type != XML_ELEMENT_NODE || nameOf(s) != "stop") continue;
            any = true;
            Style stopStyle;
            stopStyle.color = style.color;
            applyStyle(stopStyle, s, rootViewport_);
            double offset = 0;
            if (const auto o = attribute(s, "offset")) offset = parseOpacity(*o, 0);
            // Offsets of 0.5 and then 0.3 become 0.5 and 0.5, a hard change of colour at that
            // place.
            offset = std::max(offset, lastOffset);  // offsets never go back
            lastOffset = offset;
            Color c = stopStyle.stopColor;
            // The fill or stroke opacity is folded into the stops here, so the solid colours
            // returned below for degenerate gradients already include it.
            c.a *= stopStyle.stopOpacity * opacity;
            paint.stops.push_back({c, offset});
        }
        // Stops come as a whole set from the nearest gradient that has some; sets from different
        // gradients are not mixed.
        if (any) break;
    }
    if (paint.stops.empty()) return {};

    const bool userSpace = chainAttribute(chain, "gradientUnits").value_or("") == "userSpaceOnUse";
    const Viewport unitVp{1, 1};
    const Viewport& vp = userSpace ? rootViewport_ : unitVp;
    // Defaults are given as text so that they pass through the same conversion: "50%" is 0.5 in
    // box units and half the viewport side in user space.
    const auto coord = [&](std::string_view name, Axis axis, std::string_view fallback) {
        const std::string text = chainAttribute(chain, name).value_or(std::string(fallback));
        // Bounding-box units read plain numbers as fractions, as they are.
        return parseLength(text, userSpace ? vp.along(axis) : 1.0).value_or(0);
    };

    Affine2 unit;  // from the gradient's unit space into its own coordinates
    if (radial) {
        const double cx = coord("cx", Axis::X, "50%");
        const double cy = coord("cy", Axis::Y, "50%");
        const double r = coord("r", Axis::Other, "50%");
        // Without a focal point of its own the gradient has it at the centre, wherever cx and cy
        // put that.
        const double fx = chainAttribute(chain, "fx") ? coord("fx", Axis::X, "50%") : cx;
        const double fy = chainAttribute(chain, "fy") ? coord("fy", Axis::Y, "50%") : cy;
        if (!(r > 0)) {
            // A radius of 0 paints the last stop's colour.
            Paint solid;
            solid.kind = PaintKind::Color;
            solid.color = paint.stops.back().color;
            return solid;
        }
        // Maps the unit circle onto the gradient's circle. The focal point is stored in that unit
        // space, relative to the centre: cx = 50, r = 25 and fx = 60 give 0.4.
        unit = {r, 0, 0, r, cx, cy};
        paint.focal = {(fx - cx) / r, (fy - cy) / r};
        paint.kind = PaintKind::RadialGradient;
    } else {
        const double x1 = coord("x1", Axis::X, "0%");
        const double y1 = coord("y1", Axis::Y, "0%");
        const double x2 = coord("x2", Axis::X, "100%");
        const double y2 = coord("y2", Axis::Y, "0%");
        const double dx = x2 - x1;
        const double dy = y2 - y1;
        // Start and end in the same place give no direction to run along, so the last stop's
        // colour fills the shape.
        if (dx == 0 && dy == 0) {
            Paint solid;
            solid.kind = PaintKind::Color;
            solid.color = paint.stops.back().color;
            return solid;
        }
        // Unit y runs along the gradient vector; unit x across it.
        unit = {dy, -dx, dx, dy, x1, y1};
        paint.kind = PaintKind::LinearGradient;
    }
    Affine2 toUser;
    if (const auto t = chainAttribute(chain, "gradientTransform")) toUser = parseTransform(*t);
    if (!userSpace) {
        const double w = box.maxX - box.minX;
        const double h = box.maxY - box.minY;
        // A gradient measured against a box without area draws nothing.
        if (!(w > 0) || !(h > 0)) return {};
        // The box goes on the left, so gradientTransform acts while coordinates are still
        // fractions of the box and the result is then stretched onto the shape.
        toUser = Affine2{w, 0, 0, h, box.minX, box.minY} * toUser;
    }
    const Affine2 full = style.xform * toUser * unit;
    // A transform with almost no area cannot be inverted, so the paint is left empty.
    if (!(std::abs(full.a * full.d - full.b * full.c) > 1e-12)) return {};
    // Stored inverted: it takes a point of the finished drawing back to the gradient's unit space.
    // For a linear gradient from (0,0) to (100,0) without other transforms, the point (25,0) comes
    // out with unit y = 0.25.
    paint.transform = full.inverted();
    const std::string spread = chainAttribute(chain, "spreadMethod").value_or("pad");
    paint.spread = spread == "reflect" ? Spread::Reflect : spread == "repeat" ? Spread::Repeat : Spread::Pad;
    return paint;
}

Paint Reader::resolvePaint(const DeclaredPaint& declared, double opacity, const Style& style, const Bounds& box) {
    Paint paint;
    DeclaredPaint::Type type = declared.type;
    Color color = declared.color;
    // gradients_ holds gradients alone, so a url that names a pattern or a missing id goes to the
    // fallback. The fallback may be currentColor, which is why that case is tested afterwards.
    if (type == DeclaredPaint::Type::Url) {
        const auto it = gradients_.find(declared.url);
        if (it != gradients_.end()) return gradientPaint(it->second, opacity, style, box);
        type = declared.fallbackType;
        color = declared.fallback;
    }
    if (type == DeclaredPaint::Type::CurrentColor) {
        type = DeclaredPaint::Type::Color;
        color = style.color;
    }
    if (type != DeclaredPaint::Type::Color) return paint;
    paint.kind = PaintKind::Color;
    paint.color = color;
    paint.color.a *= opacity;
    return paint;
}

void Reader::addShape(const xmlNode* node, const Style& style, std::vector<SubPath> paths) {
    if (paths.empty()) return;
    if (out_.shapes.size() >= kMaxShapes) {
        // The walk goes on without adding shapes, and read() turns the flag into an error.
        tooManyShapes_ = true;
        return;
    }
    // Measured before the points are transformed, because box units refer to the shape in its own
    // user space. gradientPaint adds style.xform itself.
    const Bounds box = boundsOf(paths);
    Shape shape;
    if (auto id = attribute(node, "id")) shape.id = std::move(*id);
    shape.fill = resolvePaint(style.fill, style.fillOpacity, style, box);
    shape.stroke = resolvePaint(style.stroke, style.strokeOpacity, style, box);
    shape.opacity = style.opacity;
    // Points are transformed into drawing pixels below, so the width, dash lengths and dash offset
    // must be brought to the same scale.
    const double scale = averageScale(style.xform);
    shape.strokeWidth = style.strokeWidth * scale;
    shape.dashOffset = style.dashOffset * scale;
    for (double d : style.dashes) shape.dashes.push_back(d * scale);
    shape.join = style.join;
    shape.cap = style.cap;
    shape.miterLimit = style.miterLimit;
    shape.fillRule = style.fillRule;
    // A hidden shape is still added, marked as not visible.
    shape.visible = style.displayed && style.visibility;
    for (SubPath& s : paths) {
        for (Vec2& p : s.points) p = style.xform.map(p);
    }
    shape.paths = std::move(paths);
    out_.shapes.push_back(std::move(shape));
}

void Reader::collectIds(const xmlNode* node) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string_view name = nameOf(n);
        if (name == "linearGradient" || name == "radialGradient") {
            // try_emplace keeps the first gradient when an id occurs twice.
            if (auto id = attribute(n, "id")) gradients_.try_emplace(std::move(*id), n);
        }
        // Goes into elements that walk() skips, such as defs, where gradients usually stand.
        collectIds(n->children);
    }
}

void Reader::walk(const xmlNode* node, Style inherited, const Viewport& vp, bool alone) {
    for (const xmlNode* n = node; n; n = alone ? nullptr : n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string_view name = nameOf(n);
        // Containers of things that are only drawn by reference, and
        // elements this reader does not draw.
        static constexpr std::array<std::string_view, 13> kSkipped{
            "defs",           "clipPath", "mask", "pattern", "marker", "symbol", "linearGradient",
            "radialGradient", "style",    "text", "image",   "use",    "filter"};
        if (std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end()) continue;
        // Copied afresh from the parent's style for each sibling; applying to the shared one would
        // let a sibling's transform and colours leak into the next.
        Style style = inherited;
        applyStyle(style, n, vp);
        if (name == "g" || name == "a") {
            walk(n->children, style, vp);
            continue;
        }
        if (name == "switch") {
            // Only the first child whose conditions hold is drawn.
            for (const xmlNode* child = n->children; child; child = child->next) {
                if (child->type == XML_ELEMENT_NODE && conditionsHold(child)) {
                    // Passes alone = true, since walk() would otherwise go on to the child's
                    // siblings and draw the other alternatives.
                    walk(child, style, vp, true);
                    break;
                }
            }
            continue;
        }
        if (name == "svg") {
            // A nested viewport: placed at x, y, its viewBox fitted to its size.
            Viewport inner = vp;
            const double x = lengthAttr(n, "x", vp, Axis::X, 0);
            const double y = lengthAttr(n, "y", vp, Axis::Y, 0);
            const double w = lengthAttr(n, "width", vp, Axis::X, vp.width);
            const double h = lengthAttr(n, "height", vp, Axis::Y, vp.height);
            // Comes after the element's own transform and before the viewBox mapping. With x = 10,
            // a size of 50 by 50 and viewBox "0 0 100 100", the inner x = 100 is halved to 50 and
            // lands at 60.
            style.xform = style.xform * translation(x, y);
            if (const auto box = parseViewBox(n); box && w > 0 && h > 0) {
                style.xform =
                    style.xform * viewBoxTransform(*box, w, h, attribute(n, "preserveAspectRatio").value_or(""));
                // Percentages inside refer to the viewBox's units, since the mapping to pixels is
                // already part of the transform.
                inner = {(*box)[2], (*box)[3]};
            } else {
                inner = {w, h};
            }
            walk(n->children, style, inner);
            continue;
        }
        // An element that is neither a container nor a shape gives no value; its children are not
        // visited.
        if (auto paths = elementGeometry(n, name, vp)) addShape(n, style, std::move(*paths));
    }
}

// Settles the drawing's size first, because the viewBox mapping needs it, then indexes gradients,
// walks the tree and finally fills in a size that is still unknown. On failure it fills error when
// that is not null.
std::optional<Drawing> Reader::read(std::string* error) {
    const xmlNode* root = xmlDocGetRootElement(doc_);
    if (!root || nameOf(root) != "svg") {
        if (error) *error = "not a readable SVG: the document is not an SVG drawing";
        return std::nullopt;
    }
    const auto box = parseViewBox(root);
    // Percentages of the outermost size have nothing to refer to but the viewBox.
    const double boxW = box ? (*box)[2] : 0;
    const double boxH = box ? (*box)[3] : 0;
    const auto rootLength = [&](std::string_view name, double boxSize) -> double {
        const auto text = attribute(root, name);
        if (!text) return 0;
        // Without a viewBox a percentage is taken of 0, which the code below handles like a
        // missing size.
        return parseLength(*text, boxSize).value_or(0);
    };
    double width = rootLength("width", boxW);
    double height = rootLength("height", boxH);
    if (box) {
        // A missing side follows the viewBox's proportions.
        if (!(width > 0) && height > 0) width = height * boxW / boxH;
        // With viewBox "0 0 200 100", a width of 400 alone gives a height of 200; with neither
        // side given, the drawing is 200 by 100.
        if (!(height > 0) && width > 0) height = width * boxH / boxW;
        if (!(width > 0)) width = boxW;
        if (!(height > 0)) height = boxH;
    }

    Style style;
    if (box && width > 0 && height > 0)
        style.xform = viewBoxTransform(*box, width, height, attribute(root, "preserveAspectRatio").value_or(""));
    // Percentages inside the document are taken of the viewBox when there is one. Otherwise the
    // size serves, with 100 in place of an unknown side.
    rootViewport_ = box ? Viewport{boxW, boxH} : Viewport{width > 0 ? width : 100, height > 0 ? height : 100};
    // Must come before the walk, since paints look ids up as soon as a shape is added.
    collectIds(root);
    applyStyle(style, root, rootViewport_);
    walk(root->children, style, rootViewport_);
    if (tooManyShapes_) {
        if (error) *error = "not a readable SVG: more than " + std::to_string(kMaxShapes) + " shapes";
        return std::nullopt;
    }

    if (!(width > 0) || !(height > 0)) {
        // Without any size the drawing is as large as what it draws.
        double maxX = 0, maxY = 0;
        // These paths are already in drawing pixels. The size reaches from the origin to the
        // furthest right and bottom edges; stroke widths are not counted.
        for (const Shape& s : out_.shapes) {
            const Bounds b = boundsOf(s.paths);
            maxX = std::max(maxX, b.maxX);
            maxY = std::max(maxY, b.maxY);
        }
        if (!(width > 0)) width = maxX;
        if (!(height > 0)) height = maxY;
    }
    out_.width = width;
    out_.height = height;
    // std::move is needed because out_ is a member, which a return statement would otherwise copy.
    return std::move(out_);
}

// Reads the error kept in the parser context, so it must run before that context is freed.
// Messages from libxml2 end in a line break, which is cut off here.
std::string parserMessage(xmlParserCtxt* ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    if (!e || !e->message) return "the file is not well-formed XML";
    std::string message = e->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "line " + std::to_string(e->line) + ": " + message;
}

}  // namespace

std::optional<Drawing> readSvgText(std::string_view text, std::string* error) {
    // The parser takes the length as an int, so a longer text is refused before the cast below.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        if (error) *error = "not a readable SVG: the file is too large";
        return std::nullopt;
    }
    initLibxml();
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        if (error) *error = "not a readable SVG: out of memory";
        return std::nullopt;
    }
    // No network, no external DTD, no entity substitution into the tree: the
    // document can refer to nothing outside itself.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOptions));
    // A document that is not well formed is refused as a whole; no part of it is drawn.
    if (!doc || !ctxt->wellFormed) {
        if (error) *error = "not a readable SVG: " + parserMessage(ctxt.get());
        return std::nullopt;
    }
    // The tree is freed when this function returns, after read() has handed over the drawing.
    return Reader(doc.get()).read(error);
}

// Tells a file that cannot be read ("cannot read ...") from one that is read but is not a usable
// SVG, whose message comes from readSvgText.
std::optional<Drawing> readSvgFile(const std::string& path, std::string* error) {
    std::string unreadable;
    const std::optional<std::string> bytes = base::readRegularFile(path, &unreadable);
    if (!bytes) {
        if (error) *error = "cannot read " + path + ": " + unreadable;
        return std::nullopt;
    }
    return readSvgText(*bytes, error);
}

}  // namespace oxle::core::svg
