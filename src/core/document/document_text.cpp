// The document's edits of what is particular to text and graded layers:
// character style runs, splitting a text layer into words or letters, the
// text animator setup, the colour grade and saved colour looks.
#include "core/document/document.h"

#include "core/model/char_styles.h"
#include "core/file/color_preset.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/grade_helpers.h"
#include "core/model/text_animator.h"
#include "core/eval/text_hooks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace oxle::core {

namespace {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

// A missing layer and one of another kind both give null, so callers need a single test.
const Layer* textLayer(const Project& project, ObjectId comp, ObjectId layer) {
    const Layer* l = project.layer(comp, layer);
    return l != nullptr && l->kind == LayerKind::Text ? l : nullptr;
}

// The byte ranges of the words (or letters) of a text; line breaks and the
// spaces between words belong to no piece.
std::vector<ByteRange> textPieceRanges(std::string_view text, bool letters) {
    // Ranges are half-open and counted in bytes, as character style runs are. For "Hi you" the
    // words are 0..2 and 3..6, while letters give five ranges of one byte each.
    const oxta::TextUnits units = oxta::textUnits(text);
    std::vector<ByteRange> pieces;
    for (std::size_t i = 0; i < units.chars.size(); ++i) {
        const oxta::UnitChar& unit = units.chars[i];
        if (unit.space || unit.word < 0) continue;
        // A unit reaches to the start of the next one, or to the end of the text for the last, so
        // a character of several bytes stays whole.
        std::uint64_t end = i + 1 < units.chars.size() ? units.chars[i + 1].offset : text.size();
        while (end > unit.offset && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
        // In word mode a new piece starts where the word number differs from that of the unit
        // before; otherwise the current piece is extended to this unit's end.
        if (letters || pieces.empty() || i == 0 || units.chars[i - 1].word != unit.word) {
            pieces.emplace_back(unit.offset, end);
        } else {
            pieces.back().second = end;
        }
    }
    return pieces;
}

// Where the piece begin..end of the text sits in the layer's space: the middle
// of its glyphs across, on their baseline; empty when no glyph draws it.
std::optional<Vec2> pieceMiddle(const Project& project, const Layer& layer, const TextStyle& style, std::uint64_t begin,
                                std::uint64_t end) {
    double left = 0;
    double right = 0;
    double y = 0;
    bool any = false;
    for (const GlyphBox& glyph : layoutGlyphs(style)) {
        // A negative index ties the glyph to no byte of the text, so it cannot belong to a piece.
        // The test must precede the cast, which would turn it into a huge number.
        if (glyph.index < 0) continue;
        const auto at = static_cast<std::uint64_t>(glyph.index);
        if (at < begin || at >= end) continue;
        // The first matching glyph sets both edges and later ones widen them, so the result does
        // not depend on the order of the glyphs across the line.
        left = any ? std::min(left, glyph.x) : glyph.x;
        right = any ? std::max(right, glyph.x + glyph.advance) : glyph.x + glyph.advance;
        y = glyph.baseline;
        any = true;
    }
    if (!any) return std::nullopt;
    const Vec2 origin = layerOrigin(project, layer, layer.in);
    // Glyph places are relative to the laid-out text, so the layer's origin is added, and
    // downwards the ascent as well. Glyphs from 10 to 50 with an origin of 5 have their middle at
    // 35.
    return Vec2{(left + right) / 2 + origin.x, origin.y + measureText(style).ascent + y};
}

bool animatedOrExpressed(const Layer& layer, std::string_view match) {
    const Property* p = layer.transformProperty(match);
    // An expression counts only when it is enabled and not empty. A property the layer lacks
    // counts as still.
    return p != nullptr && (!p->keys.empty() || (p->expressionEnabled && !p->expression.empty()));
}

Vec2 staticVec2(const Layer& layer, std::string_view match, Vec2 fallback) {
    const Property* p = layer.transformProperty(match);
    // This reads the plain value and ignores keyframes and expressions; the fallback covers both a
    // missing property and one of another type.
    const Vec2* v = p != nullptr ? std::get_if<Vec2>(&p->value) : nullptr;
    return v != nullptr ? *v : fallback;
}

// The effect equal to `wanted` apart from its id.
bool hasEqualEffect(const Layer& layer, const EffectInstance& wanted) {
    return std::any_of(layer.effects.begin(), layer.effects.end(), [&wanted](const EffectInstance& e) {
        // The copy borrows the other effect's id, so that the comparison covers everything except
        // the id.
        EffectInstance probe = wanted;
        probe.id = e.id;
        return probe == e;
    });
}

}  // namespace

bool Document::setCharStyles(ObjectId comp, ObjectId layer, std::vector<StyleRun> runs, std::string stepName) {
    const Layer* l = textLayer(project, comp, layer);
    if (l == nullptr) return false;
    // The runs are tidied before they are compared, so that a list which differs from the stored
    // one only in untidy form records no step.
    tidyCharStyles(runs);
    if (runs == l->charStyles) return false;
    AutoTransaction transaction(*this, std::move(stepName));
    return mutateLayer(comp, layer, [&runs](Layer& target) {
        target.charStyles = runs;
        return true;
    });
}

bool Document::changeCharStyle(ObjectId comp, ObjectId layer, const std::vector<ByteRange>& ranges,
                               const std::function<void(CharStyle&)>& edit, std::string stepName) {
    const Layer* l = textLayer(project, comp, layer);
    if (l == nullptr) return false;
    // The limit is the longest text the layer holds, over its plain value and its keyframes. With
    // "Hi" as the value and "Hello" on a key it is 5, so styles can reach letters that appear only
    // at some times.
    std::uint64_t n = 0;
    if (const Property* source = l->contentsProperty("text.source")) {
        if (const auto* s = std::get_if<std::string>(&source->value)) n = s->size();
        for (const Keyframe& key : source->keys) {
            if (const auto* s = std::get_if<std::string>(&key.v)) n = std::max<std::uint64_t>(n, s->size());
        }
    }
    std::vector<StyleRun> runs = l->charStyles;
    // No ranges at all means the whole text.
    if (ranges.empty()) {
        core::changeCharStyle(runs, 0, n, edit);
    } else {
        // Both ends are limited to the longest text, so a range that lies past it becomes empty.
        // The core:: prefix is needed because this method hides the free function of the same
        // name.
        for (const auto& [begin, end] : ranges) core::changeCharStyle(runs, std::min(begin, n), std::min(end, n), edit);
    }
    // The edits were made on a copy, so when they change nothing the method can leave before
    // opening a transaction.
    if (runs == l->charStyles) return false;
    AutoTransaction transaction(*this, std::move(stepName));
    return mutateLayer(comp, layer, [&runs](Layer& target) {
        target.charStyles = runs;
        return true;
    });
}

std::int64_t Document::textPieces(const Layer& layer, bool letters) {
    if (layer.kind != LayerKind::Text) return 0;
    // Pieces are counted in the text at the layer's in point, the same moment splitText cuts at.
    return static_cast<std::int64_t>(textPieceRanges(textStyleAt(layer, layer.in).text, letters).size());
}

ObjectId Document::copyTextPiece(ObjectId comp, ObjectId layer, std::string text, std::uint64_t begin,
                                 std::uint64_t end, std::string name) {
    const Layer* source = project.layer(comp, layer);
    if (source == nullptr) return ObjectId{};
    // The runs are copied before the duplication, which adds to the comp's layers and may leave
    // the source pointer dangling.
    const std::vector<StyleRun> sourceRuns = source->charStyles;
    const std::vector<ObjectId> copies = duplicateLayers(comp, {layer});
    if (copies.empty()) return ObjectId{};
    const ObjectId piece = copies.front();

    begin = std::min<std::uint64_t>(begin, text.size());
    // The end is limited after the begin and never falls below it, so the length passed to substr
    // cannot wrap around.
    end = std::clamp<std::uint64_t>(end, begin, text.size());
    const PropertyRef textRef{comp, piece, ObjectId{}, "text.source"};
    // Animation is switched off before the value is set, so that the cut text becomes the piece's
    // one text.
    setAnimated(textRef, false, Time{});
    setValue(textRef, Value{text.substr(begin, end - begin)}, Time{});

    std::vector<StyleRun> runs;
    for (const StyleRun& run : sourceRuns) {
        // Only runs that overlap the piece are kept, cut to it and counted from its start. For a
        // piece at 6..11, a run at 4..8 becomes 0..2.
        if (run.end > begin && run.begin < end) {
            runs.push_back(StyleRun{std::max(run.begin, begin) - begin, std::min(run.end, end) - begin, run.charStyle});
        }
    }
    setCharStyles(comp, piece, std::move(runs), "Split Text");
    renameLayer(comp, piece, std::move(name));
    return piece;
}

std::vector<ObjectId> Document::splitText(ObjectId comp, const std::vector<ObjectId>& layers, bool letters) {
    std::vector<ObjectId> candidates;
    for (const ObjectId id : layers) {
        const Layer* l = project.layer(comp, id);
        // A text with fewer than two pieces has nothing to split and stays untouched. With no
        // candidates left, no transaction is opened.
        if (l != nullptr && textPieces(*l, letters) >= 2) candidates.push_back(id);
    }
    if (candidates.empty()) return {};

    AutoTransaction transaction(*this, letters ? "Split into Letters" : "Split into Words");
    std::vector<ObjectId> made;
    for (const ObjectId id : candidates) {
        // The layer is looked up afresh for each id, since earlier rounds add and remove layers.
        // An id listed twice is gone by its second turn and is skipped.
        const Layer* found = project.layer(comp, id);
        if (found == nullptr) continue;
        // A full copy is kept because duplicating the layer below changes the list that the
        // pointer leads into.
        const Layer source = *found;
        const TextStyle style = textStyleAt(source, source.in);
        const std::string text = style.text;
        // Only a flat layer without a parent, whose anchor, position, rotation and scale stand
        // still, lets a fixed new position be worked out for each piece. Other layers take the
        // anchor route further down.
        const bool simple =
            !source.threeD && source.parent.value == 0 && !animatedOrExpressed(source, "transform.anchorPoint") &&
            !animatedOrExpressed(source, "transform.position") && !animatedOrExpressed(source, "transform.rotation") &&
            !animatedOrExpressed(source, "transform.scale");
        const Vec2 anchor = staticVec2(source, "transform.anchorPoint", {});
        const Vec2 position = staticVec2(source, "transform.position", {});
        const Vec2 scale = staticVec2(source, "transform.scale", {100, 100});
        double rotation = 0;
        if (const Property* r = source.transformProperty("transform.rotation")) {
            if (const double* v = std::get_if<double>(&r->value)) rotation = *v;
        }

        // The middles are measured in the source's full layout. Pieces that draw no glyph have no
        // middle and are left out.
        std::vector<std::pair<ByteRange, Vec2>> pieces;
        for (const ByteRange& range : textPieceRanges(text, letters)) {
            if (auto m = pieceMiddle(project, source, style, range.first, range.second)) pieces.emplace_back(range, *m);
        }
        for (const auto& [range, m] : pieces) {
            const std::string pieceName = source.name + " " + text.substr(range.first, range.second - range.first);
            const ObjectId piece = copyTextPiece(comp, id, text, range.first, range.second, pieceName);
            if (piece.value == 0) continue;
            const Layer* pieceLayer = project.layer(comp, piece);
            if (pieceLayer == nullptr) continue;
            const TextStyle own = textStyleAt(*pieceLayer, pieceLayer->in);
            // Laid out alone, the piece's glyphs sit elsewhere than in the full text, so its own
            // middle is measured as well. The difference between the two is what the placement has
            // to make up for.
            const std::optional<Vec2> m2 = pieceMiddle(project, *pieceLayer, own, 0, own.text.size());
            if (!m2) continue;
            const PropertyRef anchorRef{comp, piece, ObjectId{}, "transform.anchorPoint"};
            if (simple) {
                // The middle's offset from the old anchor is scaled, then rotated, then added to
                // the position. With anchor 0,0, position 100,100, scale 50, rotation 90 and a
                // middle at 40,0, the offset is 20,0 and the piece lands at 100,120.
                const double dx = scale.x * (m.x - anchor.x) / 100;
                const double dy = scale.y * (m.y - anchor.y) / 100;
                const double radians = rotation * std::numbers::pi / 180;
                const double c = std::cos(radians);
                const double s = std::sin(radians);
                // The anchor goes to the piece's own middle, so that later turning and scaling
                // work around the piece itself.
                setValue(anchorRef, Value{*m2}, Time{});
                setValue(PropertyRef{comp, piece, ObjectId{}, "transform.position"},
                         Value{Vec2{position.x + c * dx - s * dy, position.y + s * dx + c * dy}}, Time{});
            } else {
                // Here the position is left alone and the anchor shifted instead, which keeps the
                // middle's distance from the anchor as it was. With the middle at 70 in the full
                // text and 20 in the piece, an anchor of 0 becomes -50, and 20 is again 70 away
                // from it.
                const Vec2 d{m.x - m2->x, m.y - m2->y};
                const Property* anchorProperty = pieceLayer->transformProperty("transform.anchorPoint");
                if (anchorProperty != nullptr && !anchorProperty->keys.empty()) {
                    std::vector<Keyframe> keys = anchorProperty->keys;
                    // Every key gets the same shift, so the anchor's movement over time keeps its
                    // shape.
                    for (Keyframe& key : keys) {
                        if (Vec2* v = std::get_if<Vec2>(&key.v)) *v = Vec2{v->x - d.x, v->y - d.y};
                    }
                    setKeyframes(anchorRef, std::move(keys), Time{});
                } else {
                    setValue(anchorRef, Value{Vec2{anchor.x - d.x, anchor.y - d.y}}, Time{});
                }
            }
            made.push_back(piece);
        }
        // The source goes last, because each piece is made by duplicating it.
        removeLayer(comp, id);
    }
    return made;
}

int Document::removeTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers) {
    AutoTransaction transaction(*this, "Remove Text Animator");
    int count = 0;
    for (const ObjectId id : layers) {
        const Layer* l = textLayer(project, comp, id);
        if (l == nullptr || !l->textAnimator) continue;
        mutateLayer(comp, id, [](Layer& target) {
            target.textAnimator.reset();
            return true;
        });
        ++count;
    }
    return count;
}

int Document::changeTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers,
                                 const std::function<void(oxta::Setup&)>& edit, std::string stepName) {
    AutoTransaction transaction(*this, std::move(stepName));
    int count = 0;
    for (const ObjectId id : layers) {
        const Layer* l = textLayer(project, comp, id);
        if (l == nullptr) continue;
        oxta::Setup setup = oxta::setupOf(*l);
        edit(setup);
        // A layer without an animator is compared with the default setup, so an edit that ends at
        // the default does not attach one.
        if (l->textAnimator ? *l->textAnimator == setup : setup == oxta::defaultSetup()) continue;
        if (mutateLayer(comp, id, [&setup](Layer& target) {
                target.textAnimator = setup;
                return true;
            })) {
            ++count;
        }
    }
    return count;
}

int Document::applyTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers, const oxta::Setup& setup) {
    int count = 0;
    for (const ObjectId id : layers) {
        // This counts the text layers listed, including those that already have this setup, which
        // changeTextAnimator would leave out of its own count.
        if (textLayer(project, comp, id) != nullptr) ++count;
    }
    changeTextAnimator(
        comp, layers, [&setup](oxta::Setup& s) { s = setup; }, "Apply Text Animator");
    return count;
}

int Document::changeGrade(ObjectId comp, const std::vector<ObjectId>& layers,
                          const std::function<void(grade::Grade&)>& edit, std::string stepName) {
    AutoTransaction transaction(*this, std::move(stepName));
    int count = 0;
    for (const ObjectId id : layers) {
        const Layer* l = project.layer(comp, id);
        if (l == nullptr || !grade::canGrade(project, *l)) continue;
        // An ungraded layer starts from a default grade. If the edit leaves it at the default, the
        // test below skips the layer and it stays ungraded.
        grade::Grade g = l->grade.value_or(grade::Grade{});
        edit(g);
        if (l->grade ? *l->grade == g : g == grade::Grade{}) continue;
        if (mutateLayer(comp, id, [&g](Layer& target) {
                target.grade = g;
                return true;
            })) {
            ++count;
        }
    }
    return count;
}

int Document::applyColorPreset(ObjectId comp, const std::vector<ObjectId>& layers, const ColorPreset& preset) {
    AutoTransaction transaction(*this, "Apply CC");
    int count = 0;
    for (const ObjectId id : layers) {
        const Layer* l = project.layer(comp, id);
        if (l == nullptr || !canHoldColorPreset(project, *l)) continue;
        ++count;
        std::vector<EffectInstance> added;
        for (const EffectInstance& effect : preset.effects) {
            // Effects the layer already has are not added again, so applying the same look twice
            // does not double them.
            if (hasEqualEffect(*l, effect)) continue;
            EffectInstance copy = effect;
            // Each copy takes a new id from the project's counter, so the same look on several
            // layers does not share effect ids.
            copy.id = ObjectId{project.nextId++};
            added.push_back(std::move(copy));
        }
        // A look without a grade puts the layer's grade back to the default, apart from the input,
        // which is the layer's own and not the look's.
        grade::Grade g = preset.grade.value_or(grade::Grade{});
        g.input = l->grade ? l->grade->input : std::string("auto");
        mutateLayer(comp, id, [&g, &added](Layer& target) {
            target.grade = g;
            // The new effects go after the present ones, in the look's order.
            target.effects.insert(target.effects.end(), added.begin(), added.end());
            return true;
        });
    }
    return count;
}

}  // namespace oxle::core
