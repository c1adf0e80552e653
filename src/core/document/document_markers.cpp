// The marker and work-area edits of the document. Every marker edit builds a
// new list and stores it through setMarkers, which cleans it.
#include "core/document/document.h"

#include <algorithm>

namespace oxle::core {

namespace {

// A time within 0..duration; a negative duration counts as 0.
Time clampToComp(Time t, const CompData& comp) { return std::clamp(t, Time{}, std::max(comp.duration, Time{})); }

// Markers other than those at exactly t.
std::vector<Marker> withoutTime(const std::vector<Marker>& markers, Time t) {
    std::vector<Marker> kept;
    for (const Marker& marker : markers) {
        if (marker.t != t) kept.push_back(marker);
    }
    return kept;
}

}  // namespace

bool Document::setMarkers(ObjectId comp, std::vector<Marker> markers) {
    const CompData* data = project.comp(comp);
    if (!data) return false;

    for (Marker& marker : markers) marker.t = clampToComp(marker.t, *data);
    // At one time a marker placed by hand comes before an analysis marker,
    // so it is the one that stays.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) {
        if (a.t != b.t) return a.t < b.t;
        return a.source.value == 0 && b.source.value != 0;
    });
    markers.erase(
        std::unique(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.t == b.t; }),
        markers.end());

    if (markers == data->markers) return true;

    AutoTransaction transaction(*this, "Markers");
    record(Change{
        idKey("markers", {comp}),
        [comp, markers](Project& p) {
            if (CompData* c = p.comp(comp)) c->markers = markers;
        },
        [comp, previous = data->markers](Project& p) {
            if (CompData* c = p.comp(comp)) c->markers = previous;
        },
    });
    return true;
}

bool Document::addMarker(ObjectId comp, Time t, Color color) {
    const CompData* data = project.comp(comp);
    if (!data) return false;
    // The new marker lands at the clamped time, so that is where it replaces
    // an existing marker.
    const Time at = clampToComp(t, *data);
    std::vector<Marker> markers = withoutTime(data->markers, at);
    markers.push_back(Marker{at, color, ObjectId{}, 0});
    AutoTransaction transaction(*this, "Add Marker");
    return setMarkers(comp, std::move(markers));
}

bool Document::removeMarker(ObjectId comp, Time t) {
    const CompData* data = project.comp(comp);
    if (!data) return false;
    std::vector<Marker> markers = withoutTime(data->markers, t);
    AutoTransaction transaction(*this, "Delete Marker");
    return setMarkers(comp, std::move(markers));
}

bool Document::setMarkerColor(ObjectId comp, Time t, Color color) {
    const CompData* data = project.comp(comp);
    if (!data) return false;
    std::vector<Marker> markers = data->markers;
    bool found = false;
    for (Marker& marker : markers) {
        if (marker.t == t) {
            marker.color = color;
            found = true;
        }
    }
    if (!found) return false;
    AutoTransaction transaction(*this, "Marker Color");
    return setMarkers(comp, std::move(markers));
}

bool Document::clearMarkers(ObjectId comp) {
    if (!project.comp(comp)) return false;
    AutoTransaction transaction(*this, "Delete All Markers");
    return setMarkers(comp, {});
}

bool Document::replaceAutoMarkers(ObjectId comp, ObjectId source, std::vector<Marker> markers) {
    const CompData* data = project.comp(comp);
    // Source 0 marks hand-placed markers; replacing "its" markers would wipe
    // the user's own.
    if (!data || source == ObjectId{}) return false;
    std::vector<Marker> result;
    for (const Marker& marker : data->markers) {
        if (marker.source != source) result.push_back(marker);
    }
    for (Marker& marker : markers) {
        marker.source = source;
        result.push_back(marker);
    }
    AutoTransaction transaction(*this, "Auto Markers");
    return setMarkers(comp, std::move(result));
}

bool Document::setWorkArea(ObjectId comp, Time in, Time out) {
    const CompData* data = project.comp(comp);
    if (!data) return false;
    in = clampToComp(in, *data);
    out = clampToComp(out, *data);
    if (in >= out) return false;
    const std::pair<Time, Time> area{in, out};
    if (area == data->workArea) return true;

    AutoTransaction transaction(*this, "Work Area");
    record(Change{
        idKey("workarea", {comp}),
        [comp, area](Project& p) {
            if (CompData* c = p.comp(comp)) c->workArea = area;
        },
        [comp, previous = data->workArea](Project& p) {
            if (CompData* c = p.comp(comp)) c->workArea = previous;
        },
    });
    return true;
}

}  // namespace oxle::core
