// Characters of a text layer on the picture: the hit tests of the text, the
// presses, drag and keys of the character style mode and the painting of the
// marked ranges.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "app/rows/char_ranges.h"
#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene.h"
#include "render/text/font_library.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {

// Moves by UTF-8 characters, not bytes: after one step it skips continuation bytes, those whose
// top two bits are 10. In a text of a two-byte letter followed by "a", offset 0 goes to 2 and 2
// goes to 3. At or past the end the result is the length. The offset passed in must not be
// negative.
std::int64_t nextChar(std::string_view text, std::int64_t i) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (i >= length) return length;
    ++i;
    while (i < length && (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0xC0) == 0x80) ++i;
    return i;
}

// The mirror of nextChar. An offset past the end is first pulled back to the length, so it lands
// on the start of the last character; 0 or less gives 0.
std::int64_t prevChar(std::string_view text, std::int64_t i) {
    i = std::min<std::int64_t>(i, static_cast<std::int64_t>(text.size()));
    if (i <= 0) return 0;
    --i;
    while (i > 0 && (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0xC0) == 0x80) --i;
    return i;
}

// Sorts characters into white space (1) and the rest (0) for the double click. One byte is enough,
// because each byte of a multi-byte character has its high bit set and so falls in class 0.
// Offsets outside the text also give 0, the same as a letter, so a caller that walks the text has
// to test the bounds itself.
int charClass(std::string_view text, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(text.size())) return 0;
    const char c = text[static_cast<std::size_t>(i)];
    return c == ' ' || c == '\t' || c == '\n' ? 1 : 0;
}

// Leaves the ranges sorted, non-empty and apart from each other. Sorting by begin lets a single
// pass compare each range with the last one kept. Ranges that only touch are joined too: {5,8},
// {0,3}, {3,4} becomes {0,4}, {5,8}.
void tidyRanges(CharRanges& ranges) {
    std::sort(ranges.begin(), ranges.end());
    CharRanges kept;
    for (const auto& [begin, end] : ranges) {
        if (begin >= end) continue;
        if (!kept.empty() && begin <= kept.back().second) {
            // The max matters for a range nested in the one before: {0,9} followed by {2,4} must
            // stay {0,9}.
            kept.back().second = std::max(kept.back().second, end);
        } else {
            kept.emplace_back(begin, end);
        }
    }
    ranges = std::move(kept);
}

namespace {

bool commandHeld(std::uint32_t mods) { return (mods & platform::kModCommand) != 0; }

// A text layer as the hit tests and the painting see it: its layer-to-view
// map, its scene layer and its laid-out lines.
struct TextPlace {
    core::Mat3 toView;
    core::SceneLayer layer;
    std::vector<render::CaretLine> lines;
};

// Meant for text layers, since the layer's text is read straight after the lookup. False means the
// layer is not in the current scene, and the place is then not usable.
bool placeText(const ViewerPanel& viewer, core::ObjectId id, TextPlace& place) {
    if (!viewer.layerToView(id, place.toView, &place.layer)) return false;
    place.lines = render::FontLibrary::get().carets(place.layer.text->style);
    return true;
}

// A view point in text coordinates: x from the layer origin, y from the
// first line's baseline.
core::Vec2 textPoint(const TextPlace& place, ui::Point p) {
    const core::Vec2 local = place.toView.inverted().map({p.x, p.y});
    return {local.x - place.layer.origin.x, local.y - (place.layer.origin.y + place.layer.text->ascent)};
}

// The line a text y falls on: above the midpoint between a line's bottom and
// the next line's top, else the last line.
std::size_t lineAt(const std::vector<render::CaretLine>& lines, double y) {
    // With a bottom at 4 and the next top at 8 the border is 6: y 5 is on this line, y 6 on the
    // next. Writing k + 1 < size keeps an empty list from wrapping the unsigned count; such a list
    // gives 0, so callers test for lines before indexing.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        const double bottom = lines[k].baseline + lines[k].descent;
        const double nextTop = lines[k + 1].baseline - lines[k + 1].ascent;
        if ((bottom + nextTop) / 2 > y) return k;
    }
    return lines.empty() ? 0 : lines.size() - 1;
}

// The x of the caret at an offset: the last stop at or before it on the
// line that holds it (the first line ending at or after it, else the last).
double caretX(const std::vector<render::CaretLine>& lines, std::int64_t offset) {
    // Negative offsets become 0 before the cast, which would otherwise turn them into huge
    // unsigned ones.
    const auto target = static_cast<std::uint64_t>(std::max<std::int64_t>(0, offset));
    const auto holder = std::find_if(lines.begin(), lines.end(),
                                     [&](const render::CaretLine& l) { return l.end >= target; });
    // The fallback to the last line needs at least one line, which paintCharSelection makes sure
    // of before it asks.
    const render::CaretLine& line = holder != lines.end() ? *holder : lines.back();
    if (line.stops.empty()) return 0;
    double x = line.stops.front().second;
    for (const auto& [stop, at] : line.stops) {
        // With stops at offsets 0, 2 and 5, a target of 3 takes the x of stop 2.
        if (stop <= target) x = at;
    }
    return x;
}

// Reads the text at the current time, so an animated source gives the string showing now. The
// found flag tells a layer without the property from one whose text is empty, as both return an
// empty string.
std::string sourceText(const AppState& app, core::ObjectId layer, bool* found = nullptr) {
    const core::PropertyRef ref{app.activeComp, layer, {}, "text.source"};
    const bool exists = core::resolve(app.project, ref) != nullptr;
    if (found) *found = exists;
    if (!exists) return {};
    const core::Value v = core::propertyValue(app.project, ref, app.time());
    const std::string* text = std::get_if<std::string>(&v);
    return text ? *text : std::string();
}

}  // namespace

bool ViewerPanel::overText(core::ObjectId layer, ui::Point p) const {
    core::Mat3 m;
    core::SceneLayer copy;
    if (!layerToView(layer, m, &copy) || copy.kind != core::SceneKind::text) return false;
    const core::Vec2 o = copy.origin;
    // Measures the scale of the map at the layer origin by mapping two steps of 0.001. Their cross
    // product is the area of the mapped parallelogram; divided by 1e-6, the area before mapping,
    // and rooted, it gives a length factor that rotation does not disturb.
    const core::Vec2 a = m.map(o), bx = m.map({o.x + 0.001, o.y}), by = m.map({o.x, o.y + 0.001});
    const double cross = (bx.x - a.x) * (by.y - a.y) - (bx.y - a.y) * (by.x - a.x);
    const double s = std::sqrt(std::abs(cross) / 1e-6);
    // Turns a margin of 8 view pixels into layer units: at scale 2 the box grows by 4 units a
    // side. The lower bound avoids a division by zero when the layer is squashed flat.
    const double g = 8 / std::max(s, 1e-6);
    const core::Vec2 local = m.inverted().map({p.x, p.y});
    return local.x >= o.x - g && local.x <= o.x + copy.size.x + g && local.y >= o.y - g &&
           local.y <= o.y + copy.size.y + g;
}

// Returns the byte range of the character nearest to the point on its line. A line with fewer than
// two stops gives an empty range at its begin, and a layer without a place or lines gives {0, 0}.
std::pair<std::int64_t, std::int64_t> ViewerPanel::charAt(core::ObjectId layer, ui::Point p) const {
    TextPlace place;
    if (!placeText(*this, layer, place) || place.lines.empty()) return {0, 0};
    const core::Vec2 at = textPoint(place, p);
    const render::CaretLine& line = place.lines[lineAt(place.lines, at.y)];
    const auto first = static_cast<std::int64_t>(line.begin);
    std::pair<std::int64_t, std::int64_t> hit{first, first};
    double best = 0;
    for (std::size_t i = 0; i + 1 < line.stops.size(); ++i) {
        // Neighbouring stops may run leftwards in x, so the span is put in order first.
        const double lo = std::min(line.stops[i].second, line.stops[i + 1].second);
        const double hi = std::max(line.stops[i].second, line.stops[i + 1].second);
        const double distance = at.x < lo ? lo - at.x : (at.x > hi ? at.x - hi : 0);
        // Inside a span the distance is 0, and ties keep the earlier character: with spans 0 to 10
        // and 10 to 18, x 13 picks the second and x 10 the first. A point beyond either end of the
        // line picks the closest span.
        if (i == 0 || distance < best) {
            best = distance;
            hit = {static_cast<std::int64_t>(line.stops[i].first), static_cast<std::int64_t>(line.stops[i + 1].first)};
        }
    }
    return hit;
}

bool ViewerPanel::characterMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    const core::ObjectId focused = app.focusedLayer;
    AppState::CharSelection& selection = app.charSelection;
    if (overText(focused, p)) {
        requestFocus();
        const std::string text = sourceText(app, focused);
        const auto length = static_cast<std::int64_t>(text.size());
        auto [b, e] = charAt(focused, p);
        // Grows the hit both ways over characters of the same class, so a word or a run of spaces
        // is taken whole. A line break stops the walk even inside white space.
        if (event.clicks == 2) {
            const int kind = charClass(text, b);
            while (b > 0) {
                const std::int64_t before = prevChar(text, b);
                if (charClass(text, before) != kind || text[static_cast<std::size_t>(before)] == '\n') break;
                b = before;
            }
            while (e < length) {
                if (charClass(text, e) != kind || text[static_cast<std::size_t>(e)] == '\n') break;
                e = nextChar(text, e);
            }
        } else if (event.clicks >= 3) {
            // Takes the line between two breaks, without the breaks. In "ab\ncd" a hit at 4 finds
            // the break at 2 and none after, giving {3,5}. At offset 0 the backward search is
            // skipped, since from - 1 would wrap.
            const std::size_t from = static_cast<std::size_t>(std::clamp<std::int64_t>(b, 0, length));
            const std::size_t before = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
            const std::size_t after = text.find('\n', from);
            b = before == std::string::npos ? 0 : static_cast<std::int64_t>(before) + 1;
            e = after == std::string::npos ? length : static_cast<std::int64_t>(after);
        }
        selection.layer = focused.value;
        // Kept for the rest of the gesture, because dragCharacters receives only a point and no
        // modifiers.
        charAdding = commandHeld(event.mods);
        if ((event.mods & platform::kModShift) != 0 && !selection.ranges.empty()) {
            // The anchor stays where the last press without Shift put it, so repeated Shift
            // presses pivot on the same characters: with anchor {4,5}, a press on {1,2} gives
            // {1,5} and a later one on {8,9} gives {4,9}.
            selection.ranges.back() = {std::min(b, charAnchor.first), std::max(charAnchor.second, e)};
        } else {
            charAnchor = {b, e};
            if (!charAdding) selection.ranges.clear();
            selection.ranges.emplace_back(b, e);
        }
        // Also drops the empty range that charAt returns for a line without characters.
        tidyRanges(selection.ranges);
        drag = DragCharacters;
        return true;
    }
    const core::ObjectId hit = layerAt(p);
    // A press beside the text clears the marks but stays in the style mode.
    if (hit.value == 0 || hit == focused) {
        selection.ranges.clear();
        return true;
    }
    app.selectLayer(hit, false, false);
    const core::Layer* layer = app.project.layer(app.activeComp, hit);
    // Another text layer takes over the mode with nothing marked; a layer of any other kind ends
    // it.
    if (layer && layer->kind == core::LayerKind::Text) {
        selection.layer = hit.value;
        selection.ranges.clear();
    } else {
        setStyleMode(false);
    }
    return true;
}

void ViewerPanel::dragCharacters(ui::Point p) {
    AppState::CharSelection& selection = app.charSelection;
    const auto [b, e] = charAt(core::ObjectId{selection.layer}, p);
    if (charAdding) {
        // Each move rebuilds the range from the anchor, so the one left by the previous move has
        // to go first. With anchor {4,5}, a drag out to {4,9} and back to {6,7} must give {4,7};
        // if {4,9} stayed, tidyRanges would merge the two and the range could never shrink. Other
        // ranges are kept when adding.
        std::erase_if(selection.ranges, [&](const std::pair<std::int64_t, std::int64_t>& r) {
            return r.first <= charAnchor.first && r.second >= charAnchor.second;
        });
    } else {
        selection.ranges.clear();
    }
    selection.ranges.emplace_back(std::min(b, charAnchor.first), std::max(charAnchor.second, e));
    tidyRanges(selection.ranges);
}

void ViewerPanel::endCharacterEditing() { setStyleMode(false); }

void ViewerPanel::selectAllCharacters() {
    bool found = false;
    const std::string text = sourceText(app, app.focusedLayer, &found);
    if (!found) return;
    // Setting the layer also switches the style mode on, as styleMode() looks at nothing else.
    app.charSelection.layer = app.focusedLayer.value;
    app.charSelection.ranges = {{0, static_cast<std::int64_t>(text.size())}};
}

bool ViewerPanel::overFocusedText(ui::Point p) const { return overText(app.focusedLayer, p); }

void ViewerPanel::paintCharSelection(ui::Painter& painter) {
    const AppState::CharSelection& selection = app.charSelection;
    // The offsets belong to the layer stored with them, so nothing is painted once the focus is on
    // another layer.
    if (!styleMode() || selection.layer != app.focusedLayer.value || selection.ranges.empty()) return;
    TextPlace place;
    if (!placeText(*this, app.focusedLayer, place) || place.lines.empty()) return;
    const core::Vec2 shift{place.layer.origin.x, place.layer.origin.y + place.layer.text->ascent};
    const auto corner = [&](double x, double y) {
        const core::Vec2 v = place.toView.map({x + shift.x, y + shift.y});
        return ui::Point{static_cast<float>(v.x), static_cast<float>(v.y)};
    };
    ui::Path quads;
    for (const auto& [b, e] : selection.ranges) {
        for (const render::CaretLine& line : place.lines) {
            const auto first = static_cast<std::int64_t>(line.begin), end = static_cast<std::int64_t>(line.end);
            // The test b <= end lets in a range that starts right at the line's end, which is how
            // a marked line break reaches the painting.
            if (!(b < e && e > first && b <= end)) continue;
            const std::int64_t u = std::max(b, first), w = std::min(end, e);
            const double x0 = caretX(place.lines, u);
            const double x1 = u < w ? caretX(place.lines, w) : x0;
            // A slice without width is skipped if the range ends on this line, but kept if it runs
            // on. For a line {0,5} and a range {5,6} both carets coincide and the break shows as a
            // bar 2 units wide.
            if (end >= e && x1 - x0 < 1e-6) continue;
            const double right = std::max(x1, x0 + 2);
            const double top = line.baseline - line.ascent, bottom = line.baseline + line.descent;
            // Each corner is mapped by itself, so the quad follows a rotated or skewed layer.
            quads.moveTo(corner(x0, top)).lineTo(corner(right, top)).lineTo(corner(right, bottom));
            quads.lineTo(corner(x0, bottom)).close();
        }
    }
    if (quads.empty()) return;
    const ui::Color accent = ui::theme::colors().accent;
    painter.fillPath(quads, ui::theme::withAlpha(accent, 0x50));
    painter.strokePath(quads, accent, ui::Stroke{.width = 1.5f});
}

// The stored layer id doubles as the mode flag, with 0 meaning off.
bool ViewerPanel::styleMode() const { return app.charSelection.layer != 0; }

void ViewerPanel::setStyleMode(bool on) {
    app.charSelection.ranges.clear();
    // Switching on without a focused layer stores 0 and so leaves the mode off.
    app.charSelection.layer = on ? app.focusedLayer.value : 0;
    if (on) {
        // A character drag must not outlive the mode, or its next move would ask charAt about
        // layer 0.
        requestFocus();
    } else if (drag == DragCharacters) {
        drag = DragNone;
    }
}

}  // namespace oxle::app
