// The document's timing edits of a layer: moving it in time, trimming its
// in and out points (with the source span of retimed video), splitting it
// and deleting a span with the rest moved up.
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/model/retime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oxle::core {

namespace {

// Less than one source frame, with this allowance for rounding, is too short.
constexpr double kFrameTolerance = 1e-9;

void shiftKeys(std::vector<Property>& properties, Time dt) {
    for (Property& p : properties) {
        for (Keyframe& key : p.keys) key.t += dt;
    }
}

}  // namespace

namespace document_detail {

// Trims in place and writes to the layer after the last check has passed, so a false return leaves
// it untouched. Frozen video needs no source arithmetic: its source span stays and just the
// layer's times move.
bool trimVideo(const Project& project, Layer& layer, Time in, Time out) {
    const RetimeSettings r = retimeOf(layer);
    if (r.freeze) {
        if (out <= in) return false;
        layer.in = in;
        layer.out = out;
        layer.start = in - layer.sourceIn;
        return true;
    }

    // Source seconds played per composition second. At speed 200 the factor is 2, so moving the in
    // point 1 s later skips 2 s of source.
    const double f = r.speed / 100;
    const double dIn = toSeconds(in - layer.in);
    const double dOut = toSeconds(out - layer.out);
    const double duration = toSeconds(sourceDuration(project, layer));
    const double fps = sourceFps(project, layer);
    double s1 = 0;
    double s2 = 0;
    if (!r.reverse) {
        s1 = toSeconds(layer.sourceIn) + dIn * f;
        s2 = toSeconds(layer.sourceOut) + dOut * f;
        // The new in point cannot reach before the source's start, nor the
        // out point past its end.
        if (s1 < 0) {
            in += fromSeconds(-s1 / f);
            // The overrun is turned back into composition time by dividing by f. With sourceIn 1
            // s, speed 50 and the in point dragged 4 s earlier, s1 is 1 - 2 = -1, so the in point
            // comes back by 2 s and the source starts at 0.
            s1 = 0;
        }
        if (s2 > duration) {
            out -= fromSeconds((s2 - duration) / f);
            s2 = duration;
        }
    } else {
        // Played backwards, the in point shows the source's later end.
        s1 = toSeconds(layer.sourceIn) - dOut * f;
        // The ends swap roles here: a later in point lowers the source end, and a later out point
        // lowers the source start. The limits below therefore correct in from s2 and out from s1.
        s2 = toSeconds(layer.sourceOut) - dIn * f;
        if (s2 > duration) {
            in += fromSeconds((s2 - duration) / f);
            s2 = duration;
        }
        if (s1 < 0) {
            out -= fromSeconds(-s1 / f);
            s1 = 0;
        }
    }
    // Without a frame rate no span is long enough.
    if (!(s2 - s1 >= 1 / fps - kFrameTolerance) || out <= in) return false;

    layer.sourceIn = fromSeconds(s1);
    layer.sourceOut = fromSeconds(s2);
    layer.in = in;
    layer.out = out;
    layer.start = in - layer.sourceIn;
    return true;
}

}  // namespace document_detail

// Key times lie on the same timeline as in and out, so the keys of the transform, contents,
// material and effects move with the layer. A zero shift succeeds before the layer is looked up
// and opens no transaction.
bool Document::shiftLayerTime(ObjectId comp, ObjectId layer, Time dt) {
    if (dt == Time{}) return true;
    AutoTransaction transaction(*this, "Move Layer");
    return mutateLayer(comp, layer, [dt](Layer& l) {
        l.in += dt;
        l.out += dt;
        l.start += dt;
        shiftKeys(l.transform, dt);
        shiftKeys(l.contents, dt);
        shiftKeys(l.material, dt);
        for (EffectInstance& effect : l.effects) shiftKeys(effect.params, dt);
        return true;
    });
}

bool Document::setLayerInOut(ObjectId comp, ObjectId layer, Time in, Time out) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return false;

    if (!isRetimable(project, *current)) {
        // A source of known length limits the layer to the span it covers.
        const Time length = sourceDuration(project, *current);
        // A negative length means no limit. With start 2 s and length 5 s, a request for 0 to 10 s
        // becomes 2 to 7 s; one wholly outside that span ends with in >= out and is refused.
        if (length >= Time{}) {
            in = std::max(in, current->start);
            out = std::min(out, current->start + length);
        }
        if (in >= out) return false;
        AutoTransaction transaction(*this, "Trim Layer");
        return mutateLayer(comp, layer, [in, out](Layer& l) {
            l.in = in;
            l.out = out;
            return true;
        });
    }

    // The trim runs on a copy, so a refused one opens no transaction and the layer changes through
    // mutateLayer alone.
    Layer trimmed = *current;
    if (!document_detail::trimVideo(project, trimmed, in, out)) return false;
    AutoTransaction transaction(*this, "Trim Layer");
    return mutateLayer(comp, layer, [&trimmed](Layer& l) {
        l = trimmed;
        return true;
    });
}

ObjectId Document::splitLayer(ObjectId comp, ObjectId layer, Time t) {
    const Layer* current = project.layer(comp, layer);
    // Both comparisons are strict, so each piece keeps some length; a cut on an edge returns the
    // empty id.
    if (!current || !(current->in < t && t < current->out)) return ObjectId{};
    AutoTransaction transaction(*this, "Split Layer");

    Layer later = *current;
    // The existing id stays with the earlier piece. The later one and its effects take fresh ids,
    // since a copy would otherwise share them.
    later.id = ObjectId{project.nextId++};
    for (EffectInstance& effect : later.effects) effect.id = ObjectId{project.nextId++};
    later.in = t;
    // The partner belongs to the earlier piece still; splitLayerAt links the new pieces itself.
    // The fades at the cut are cleared so that neither piece fades there.
    later.link = ObjectId{};
    later.pictureFade.inLength = 0;
    later.soundFade.inLength = 0;

    Layer earlier = *current;
    earlier.out = t;
    earlier.pictureFade.outLength = 0;
    earlier.soundFade.outLength = 0;

    const RetimeSettings r = retimeOf(*current);
    if (isRetimable(project, *current) && !r.freeze) {
        const double f = r.speed / 100;
        const double sourceIn = toSeconds(current->sourceIn);
        const double sourceOut = toSeconds(current->sourceOut);
        const double elapsed = f * toSeconds(t - current->in);
        // For a source span of 0 to 10 s at speed 100, cut 3 s after the in point, forward play
        // cuts the source at 3 s and reverse play at 7 s. The clamp below keeps rounding from
        // pushing the cut outside the span.
        const double cut = r.reverse ? sourceOut - elapsed : sourceIn + elapsed;
        const Time at = fromSeconds(std::clamp(cut, std::min(sourceIn, sourceOut), std::max(sourceIn, sourceOut)));
        if (r.reverse) {
            // Played backwards, the earlier piece shows the later source times.
            earlier.sourceIn = at;
            later.sourceOut = at;
        } else {
            earlier.sourceOut = at;
            later.sourceIn = at;
        }
        earlier.start = earlier.in - earlier.sourceIn;
        later.start = later.in - later.sourceIn;
    }

    // Read before the insertion, so the later piece goes in at the index the earlier one holds.
    const int index = project.layerIndex(comp, layer);
    mutateLayer(comp, layer, [&earlier](Layer& l) {
        l = earlier;
        return true;
    });
    return insertLayer(comp, std::move(later), index);
}

std::vector<ObjectId> Document::splitLayerAt(ObjectId comp, ObjectId layer, std::vector<Time> times) {
    // Ascending order matters: after each cut the loop goes on with the later piece, where the
    // next time must lie. A repeated time equals that piece's in point, so splitLayer refuses it
    // and it is skipped.
    std::sort(times.begin(), times.end());
    AutoTransaction transaction(*this, "Split Layer");
    std::vector<ObjectId> pieces;
    const Layer* current = project.layer(comp, layer);
    if (!current) return pieces;

    // A linked partner is cut at the same times, and the pieces are linked pairwise.
    ObjectId partner = current->link;
    ObjectId piece = layer;
    for (const Time t : times) {
        const ObjectId made = splitLayer(comp, piece, t);
        if (made == ObjectId{}) continue;
        pieces.push_back(made);
        piece = made;
        // A partner that does not span t stays whole, the new piece stays unlinked, and the same
        // partner is tried at the next time.
        if (partner == ObjectId{}) continue;
        const ObjectId partnerMade = splitLayer(comp, partner, t);
        if (partnerMade == ObjectId{}) continue;
        linkLayers(comp, made, partnerMade);
        partner = partnerMade;
    }
    return pieces;
}

ObjectId Document::rippleDelete(ObjectId comp, ObjectId layer, Time a, Time b) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return ObjectId{};
    // The two times may come in either order and are clipped to the layer. An empty overlap
    // deletes nothing.
    const Time from = std::max(current->in, std::min(a, b));
    const Time to = std::min(current->out, std::max(a, b));
    if (from >= to) return ObjectId{};
    // Copied out because the splits below change the layer that current points to.
    const Time layerIn = current->in;
    const Time layerOut = current->out;

    AutoTransaction transaction(*this, "Ripple Delete");
    // The end is cut first, because the original id stays with the earlier piece and can then be
    // cut again at from. For a layer of 0 to 10 s and a span of 4 to 6 s, the tail is 6 to 10 s,
    // the gap is removed and the tail moves by -2 s to 4 to 8 s.
    const ObjectId tail = to < layerOut ? splitLayer(comp, layer, to) : ObjectId{};
    const ObjectId gap = layerIn < from ? splitLayer(comp, layer, from) : layer;
    if (gap != ObjectId{}) removeLayer(comp, gap);
    if (tail != ObjectId{}) shiftLayerTime(comp, tail, from - to);
    // Empty also when the deleted span reached the layer's end, so an empty id does not mean that
    // nothing was deleted.
    return tail;
}

}  // namespace oxle::core
