#include "ui/svg_path.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace oxle::ui {
namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skipSeparators() {
        while (pos_ < text_.size() && (isSpace(text_[pos_]) || text_[pos_] == ',')) ++pos_;
    }
    bool atEnd() {
        skipSeparators();
        return pos_ >= text_.size();
    }
    char peek() const { return text_[pos_]; }
    char take() { return text_[pos_++]; }
    bool atNumber() {
        skipSeparators();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }

    std::optional<float> number() {
        skipSeparators();
        std::size_t start = pos_;
        if (start < text_.size() && text_[start] == '+') ++start;  // from_chars takes no plus sign
        float value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + text_.size();
        // An exponent needs digits after it; "1e" stops before the "e".
        const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        pos_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }

    // Arc flags are one digit each and may run together with what follows.
    std::optional<bool> flag() {
        skipSeparators();
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_];
        if (c != '0' && c != '1') return std::nullopt;
        ++pos_;
        return c == '1';
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    std::string_view text_;
    std::size_t pos_ = 0;
};

class Builder {
public:
    void moveTo(Point p) {
        path.elements.push_back({PathElement::Verb::Move, {p}});
        current = start = p;
        lastControl.reset();
    }
    void lineTo(Point p) {
        path.elements.push_back({PathElement::Verb::Line, {p}});
        current = p;
        lastControl.reset();
    }
    void cubicTo(Point c1, Point c2, Point p) {
        path.elements.push_back({PathElement::Verb::Cubic, {c1, c2, p}});
        current = p;
        lastControl = c2;
    }
    void quadTo(Point c, Point p) {
        const Point c1{current.x + 2.0f / 3 * (c.x - current.x), current.y + 2.0f / 3 * (c.y - current.y)};
        const Point c2{p.x + 2.0f / 3 * (c.x - p.x), p.y + 2.0f / 3 * (c.y - p.y)};
        cubicTo(c1, c2, p);
        lastControl.reset();
        lastQuadControl = c;
    }
    void close() {
        path.elements.push_back({PathElement::Verb::Close, {}});
        current = start;
        lastControl.reset();
    }
    void arcTo(float rx, float ry, float rotationDegrees, bool large, bool sweep, Point end);

    Path path;
    Point current;
    Point start;
    std::optional<Point> lastControl;      // second control of the last cubic
    std::optional<Point> lastQuadControl;  // control of the last quadratic
};

// The endpoint form of an arc turned into its centre form, then into cubics
// of at most a quarter turn each.
void Builder::arcTo(float rx, float ry, float rotationDegrees, bool large, bool sweep, Point end) {
    const Point from = current;
    if ((from.x == end.x && from.y == end.y)) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        lineTo(end);
        return;
    }
    const double phi = rotationDegrees * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x - end.x) / 2.0, dy = (from.y - end.y) / 2.0;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    double rxd = rx, ryd = ry;
    const double lambda = (x1 * x1) / (rxd * rxd) + (y1 * y1) / (ryd * ryd);
    if (lambda > 1) {
        rxd *= std::sqrt(lambda);
        ryd *= std::sqrt(lambda);
    }
    const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1;
    const double den = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) coef = -coef;
    const double cx1 = coef * rxd * y1 / ryd;
    const double cy1 = -coef * ryd * x1 / rxd;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x + end.x) / 2.0;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y + end.y) / 2.0;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
    double delta = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto onEllipse = [&](double t, double along) {
        // Point (along = 0) or derivative direction (along = 1) at angle t.
        const double ex = along == 0 ? rxd * std::cos(t) : -rxd * std::sin(t);
        const double ey = along == 0 ? ryd * std::sin(t) : ryd * std::cos(t);
        return std::pair<double, double>{cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey};
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double t2 = t + step;
        const auto p1 = onEllipse(t, 0), d1 = onEllipse(t, 1);
        const auto p2 = onEllipse(t2, 0), d2 = onEllipse(t2, 1);
        const Point c1{static_cast<float>(cx + p1.first + k * d1.first),
                       static_cast<float>(cy + p1.second + k * d1.second)};
        const Point c2{static_cast<float>(cx + p2.first - k * d2.first),
                       static_cast<float>(cy + p2.second - k * d2.second)};
        const Point p =
            i + 1 == segments ? end : Point{static_cast<float>(cx + p2.first), static_cast<float>(cy + p2.second)};
        cubicTo(c1, c2, p);
        t = t2;
    }
    lastControl.reset();
}

bool isCommand(char c) {
    switch (c) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'H':
        case 'h':
        case 'V':
        case 'v':
        case 'C':
        case 'c':
        case 'S':
        case 's':
        case 'Q':
        case 'q':
        case 'T':
        case 't':
        case 'A':
        case 'a':
        case 'Z':
        case 'z': return true;
        default: return false;
    }
}

}  // namespace

Path parseSvgPath(std::string_view text, std::string* error) {
    Scanner in(text);
    Builder b;
    const auto fail = [&](const char* why) {
        if (error) *error = why;
        return Path{};
    };
    char command = 0;
    bool first = true;
    while (!in.atEnd()) {
        if (isCommand(in.peek())) {
            command = in.take();
        } else if (!in.atNumber() || command == 0 || command == 'Z' || command == 'z') {
            return fail("The path has a character that is not a command or a number.");
        }
        // Numbers after a move continue as lines.
        if (first && command != 'M' && command != 'm') return fail("The path does not start with a move.");
        first = false;
        const bool relative = command >= 'a';
        const Point origin = relative ? b.current : Point{};
        const auto point = [&](std::optional<float> x, std::optional<float> y) -> std::optional<Point> {
            if (!x || !y) return std::nullopt;
            return Point{origin.x + *x, origin.y + *y};
        };
        const auto nextPoint = [&]() {
            const auto x = in.number();
            const auto y = in.number();
            return point(x, y);
        };
        switch (command) {
            case 'M':
            case 'm': {
                const auto p = nextPoint();
                if (!p) return fail("A move needs two numbers.");
                b.moveTo(*p);
                command = relative ? 'l' : 'L';
                break;
            }
            case 'L':
            case 'l': {
                const auto p = nextPoint();
                if (!p) return fail("A line needs two numbers.");
                b.lineTo(*p);
                break;
            }
            case 'H':
            case 'h': {
                const auto x = in.number();
                if (!x) return fail("A horizontal line needs a number.");
                b.lineTo({origin.x + *x, b.current.y});
                break;
            }
            case 'V':
            case 'v': {
                const auto y = in.number();
                if (!y) return fail("A vertical line needs a number.");
                b.lineTo({b.current.x, origin.y + *y});
                break;
            }
            case 'C':
            case 'c': {
                const auto c1 = nextPoint();
                const auto c2 = nextPoint();
                const auto p = nextPoint();
                if (!c1 || !c2 || !p) return fail("A curve needs six numbers.");
                b.cubicTo(*c1, *c2, *p);
                break;
            }
            case 'S':
            case 's': {
                const Point reflected =
                    b.lastControl ? Point{2 * b.current.x - b.lastControl->x, 2 * b.current.y - b.lastControl->y}
                                  : b.current;
                const auto c2 = nextPoint();
                const auto p = nextPoint();
                if (!c2 || !p) return fail("A smooth curve needs four numbers.");
                b.cubicTo(reflected, *c2, *p);
                break;
            }
            case 'Q':
            case 'q': {
                const auto c = nextPoint();
                const auto p = nextPoint();
                if (!c || !p) return fail("A quadratic curve needs four numbers.");
                b.quadTo(*c, *p);
                break;
            }
            case 'T':
            case 't': {
                const std::optional<Point> last = b.path.elements.empty() ? std::nullopt : b.lastQuadControl;
                const Point c = last ? Point{2 * b.current.x - last->x, 2 * b.current.y - last->y} : b.current;
                const auto p = nextPoint();
                if (!p) return fail("A smooth quadratic curve needs two numbers.");
                b.quadTo(c, *p);
                break;
            }
            case 'A':
            case 'a': {
                const auto rx = in.number();
                const auto ry = in.number();
                const auto rotation = in.number();
                const auto large = in.flag();
                const auto sweep = in.flag();
                const auto p = nextPoint();
                if (!rx || !ry || !rotation || !large || !sweep || !p) return fail("An arc needs seven values.");
                b.arcTo(*rx, *ry, *rotation, *large, *sweep, *p);
                break;
            }
            case 'Z':
            case 'z': b.close(); break;
            default: break;
        }
        // A quadratic's control reflects only into a directly following T.
        if (command != 'Q' && command != 'q' && command != 'T' && command != 't') b.lastQuadControl.reset();
    }
    return std::move(b.path);
}

}  // namespace oxle::ui
