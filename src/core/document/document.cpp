#include "core/document/document.h"

#include "core/document/document_internal.h"

#include "base/check.h"

#include <charconv>

namespace oxle::core {

namespace {

// Automatic durations settle within this many passes; nested compositions
// deeper than that are brought up to date by the next closing step.
constexpr int kAutoDurationPasses = 8;

// What a change costs beside the state its actions keep: the record itself
// and two small closures.
constexpr std::size_t kChangeOverhead = sizeof(Document::Change) + 2 * 64;

std::size_t stepBytes(const Document::Transaction& step) {
    std::size_t bytes = sizeof(step) + step.name.capacity() + step.changes.capacity() * sizeof(Document::Change);
    for (const Document::Change& change : step.changes) bytes += change.bytes + change.key.capacity() + kChangeOverhead;
    return bytes;
}

}  // namespace

Document::AutoTransaction::AutoTransaction(Document& document, std::string name) : document_(document) {
    document_.beginTransaction(std::move(name));
}

Document::AutoTransaction::~AutoTransaction() { document_.endTransaction(); }

void Document::beginTransaction(std::string name) {
    OXLE_CHECK(depth >= 0, "the transaction depth is below zero");
    if (depth++ == 0) {
        open.name = std::move(name);
        open.changes.clear();
    }
}

void Document::endTransaction() {
    // Closing more levels than were opened is a fault of the caller: the
    // steps recorded so far could no longer be trusted to match the edits.
    OXLE_CHECK(depth > 0, "a transaction was closed that is not open");
    if (depth == 1) {
        if (syncing || open.changes.empty()) {
            depth = 0;
        } else {
            // The step's own changes may lengthen automatic-duration
            // compositions; those adjustments join the same step.
            syncing = true;
            syncAutoDurations();
            syncing = false;
            --depth;
        }
    } else {
        --depth;
        if (depth > 0) return;
    }
    if (!open.changes.empty()) {
        open.bytes = stepBytes(open);
        undoSteps.push_back(std::move(open));
        redoSteps.clear();
        // Drop the oldest steps beyond the count and the budget; a single
        // step over the budget stays, alone.
        std::size_t kept = 0;
        std::size_t first = undoSteps.size();
        while (first > 0 && undoSteps.size() - first < kUndoLimit) {
            const std::size_t bytes = undoSteps[first - 1].bytes;
            if (first < undoSteps.size() && kept + bytes > historyBudget) break;
            kept += bytes;
            --first;
        }
        undoSteps.erase(undoSteps.begin(), undoSteps.begin() + static_cast<std::ptrdiff_t>(first));
        if (!continued) ++stepsDone;
    }
    open = Transaction{};
    continued = false;
}

void Document::cancelTransaction() {
    OXLE_CHECK(depth >= 0, "the transaction depth is below zero");
    if (depth == 0) return;
    const bool hadChanges = !open.changes.empty();
    for (auto it = open.changes.rbegin(); it != open.changes.rend(); ++it) it->undo(project);
    open = Transaction{};
    depth = 0;
    continued = false;
    if (hadChanges) notify();
}

bool Document::continueLastTransaction() {
    if (depth > 0 || undoSteps.empty()) return false;
    open = std::move(undoSteps.back());
    undoSteps.pop_back();
    depth = 1;
    continued = true;
    return true;
}

bool Document::undo() {
    if (depth >= 1 || undoSteps.empty()) return false;
    Transaction step = std::move(undoSteps.back());
    undoSteps.pop_back();
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) it->undo(project);
    redoSteps.push_back(std::move(step));
    ++stepsUndone;
    notify();
    return true;
}

bool Document::redo() {
    if (depth >= 1 || redoSteps.empty()) return false;
    Transaction step = std::move(redoSteps.back());
    redoSteps.pop_back();
    for (Change& change : step.changes) change.redo(project);
    undoSteps.push_back(std::move(step));
    ++stepsDone;
    notify();
    return true;
}

std::size_t Document::historyBytes() const {
    std::size_t bytes = 0;
    for (const Transaction& step : undoSteps) bytes += step.bytes;
    for (const Transaction& step : redoSteps) bytes += step.bytes;
    return bytes;
}

std::string Document::redoName() const { return redoSteps.empty() ? std::string() : redoSteps.back().name; }

void Document::record(Change change) {
    // A change that cannot be reverted would corrupt the history; stop
    // before the project is touched.
    OXLE_CHECK(change.redo && change.undo, "document: a change was recorded without both of its actions");
    change.redo(project);
    if (!change.key.empty() && !open.changes.empty() && open.changes.back().key == change.key) {
        // The first undo stays: it restores the state before the first of the merged edits.
        open.changes.back().redo = std::move(change.redo);
        open.changes.back().bytes = open.changes.back().bytes / 2 + change.bytes / 2;  // the two halves kept
    } else {
        open.changes.push_back(std::move(change));
    }
    notify();
}

void Document::notify() {
    ++revision;
    project.revision = revision;
    for (const auto& listener : listeners) listener();
}

bool Document::mutateProperty(const PropertyRef& ref, const std::function<bool(Property&)>& fn) {
    const Property* current = resolve(project, ref);
    if (!current) return false;
    Property before = *current;
    Property after = before;
    const bool accepted = fn(after);
    if (accepted && !(after == before)) {
        const std::size_t bytes = document_detail::heldBytes(before) + document_detail::heldBytes(after);
        record(Change{
            idKey("prop", {ref.comp, ref.layer, ref.effect}, ref.name),
            [ref, after](Project& p) {
                if (Property* target = resolve(p, ref)) *target = after;
            },
            [ref, before = std::move(before)](Project& p) {
                if (Property* target = resolve(p, ref)) *target = before;
            },
            bytes,
        });
    }
    return accepted;
}

bool Document::mutateLayer(ObjectId comp, ObjectId layer, const std::function<bool(Layer&)>& fn) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return false;
    Layer before = *current;
    Layer after = before;
    const bool accepted = fn(after);
    if (accepted && !(after == before)) {
        const std::size_t bytes = document_detail::heldBytes(before) + document_detail::heldBytes(after);
        record(Change{
            idKey("layer", {comp, layer}),
            [comp, layer, after](Project& p) {
                if (Layer* target = p.layer(comp, layer)) *target = after;
            },
            [comp, layer, before = std::move(before)](Project& p) {
                if (Layer* target = p.layer(comp, layer)) *target = before;
            },
            bytes,
        });
    }
    return accepted;
}

void Document::syncAutoDurations() {
    std::vector<ObjectId> comps;
    for (const Item& item : project.items) {
        if (std::holds_alternative<CompData>(item.data)) comps.push_back(item.id);
    }

    for (int pass = 0; pass < kAutoDurationPasses; ++pass) {
        bool changed = false;
        for (const ObjectId compId : comps) {
            const CompData* data = project.comp(compId);
            if (!data || !data->autoDuration) continue;
            const Time oldDuration = data->duration;
            const Time newDuration = autoDurationOf(*data);
            // An invalid frame rate gives no automatic duration; a composition
            // is never shrunk to nothing because of it.
            if (newDuration == oldDuration || newDuration < Time{1}) continue;
            changed = true;

            // Cameras and lights that ran to the old end follow the new one.
            std::vector<ObjectId> followers;
            for (const Layer& layer : data->layers) {
                if (isCameraOrLight(layer.kind) && layer.out == oldDuration && layer.in < newDuration)
                    followers.push_back(layer.id);
            }
            for (const ObjectId layerId : followers) {
                mutateLayer(compId, layerId, [newDuration](Layer& layer) {
                    layer.out = newDuration;
                    return true;
                });
            }

            record(Change{
                idKey("autoduration", {compId}),
                [compId, newDuration](Project& p) {
                    if (CompData* c = p.comp(compId)) c->duration = newDuration;
                },
                [compId, oldDuration](Project& p) {
                    if (CompData* c = p.comp(compId)) c->duration = oldDuration;
                },
            });

            // Composition layers showing this composition that ran to its old
            // end are lengthened with it.
            for (const ObjectId outerId : comps) {
                const CompData* outer = project.comp(outerId);
                if (!outer) continue;
                std::vector<ObjectId> nested;
                for (const Layer& layer : outer->layers) {
                    if (layer.kind == LayerKind::Comp && layer.source == compId &&
                        layer.out == layer.start + oldDuration && layer.in < layer.start + newDuration)
                        nested.push_back(layer.id);
                }
                for (const ObjectId layerId : nested) {
                    mutateLayer(outerId, layerId, [newDuration](Layer& layer) {
                        layer.out = layer.start + newDuration;
                        return true;
                    });
                }
            }
        }
        if (!changed) break;
    }
}

std::string idKey(std::string_view prefix, std::initializer_list<ObjectId> ids, std::string_view suffix) {
    std::string key(prefix);
    for (const ObjectId id : ids) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, id.value);
        key += ':';
        key.append(digits, result.ptr);
    }
    if (!suffix.empty()) {
        key += ':';
        key += suffix;
    }
    return key;
}

}  // namespace oxle::core
