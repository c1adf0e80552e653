// The document's edits of whole project items: creating compositions,
// footage, solids and folders; composition settings; renaming, moving,
// duplicating and removing items; footage files and proxies; replacing the
// whole item list. Also the one-line text form of composition settings.
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/eval/renderer_settings.h"
#include "core/model/retime.h"
#include "core/model/ascii.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>

namespace oxle::core {

namespace {

// Applies where settings are read from text: a side of 16384 is accepted there, while 16385 makes
// the whole text fall back to the defaults.
constexpr std::int32_t kMaxCompSide = 16'384;

using document_detail::applyLayerPatch;
using document_detail::diffLayer;
using document_detail::emptyPatch;
using document_detail::LayerPatch;
using document_detail::refitLayer;
using document_detail::remapCopies;
using document_detail::trimVideo;

// The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices and
// the conversion cannot fail. No terminator is written, hence the append up to result.ptr.
void appendInt(std::string& out, std::int64_t n) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    out.append(buffer.data(), result.ptr);
}

void appendFixed6(std::string& out, double x) {
    // Large enough for any double written with six decimals.
    std::array<char, 400> buffer{};
    // to_chars ignores the locale, so the decimal separator is always a point, as from_chars in
    // NumberReader expects. 0.5 becomes "0.500000".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed, 6);
    out.append(buffer.data(), result.ptr);
}

// Reads numbers separated by white space from a text, locale-free. Every read
// skips the white space before the number, accepts a leading "+", and fails
// when no number starts there or it does not fit the type.
class NumberReader {
public:
    // Keeps pointers into the text rather than a copy, so the text must outlive the reader.
    explicit NumberReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // The type of the argument decides what is accepted: "3000000000" fails for a 32-bit integer
    // but not for a 64-bit one. When a read fails, the value keeps what it held before.
    template <typename T>
    bool read(T& value) {
        while (at_ != end_ && isAsciiSpace(*at_)) ++at_;
        if (at_ != end_ && *at_ == '+') ++at_;
        // from_chars itself neither skips white space nor takes a leading plus, hence the two
        // steps above. It stops at the first character that cannot belong to the number, so
        // reading "30.5" as an integer gives 30 and leaves ".5" for the next read.
        const auto result = std::from_chars(at_, end_, value);
        if (result.ec != std::errc{}) return false;
        at_ = result.ptr;
        return true;
    }

private:
    const char* at_;
    const char* end_;
};

// A colour channel of the settings text within 0..1; a NaN counts as 0.
double channel(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }

// The highest id held by an item, its layers and their effects.
std::uint64_t highestId(const Item& item) {
    // Items other than compositions contribute only their own id. replaceItems uses the result to
    // keep the next free id above everything in use.
    std::uint64_t highest = item.id.value;
    if (const auto* comp = std::get_if<CompData>(&item.data)) {
        for (const Layer& layer : comp->layers) {
            highest = std::max(highest, layer.id.value);
            for (const EffectInstance& effect : layer.effects) highest = std::max(highest, effect.id.value);
        }
    }
    return highest;
}

}  // namespace

// Writes nine numbers separated by single spaces, in the order compSettingsFromText reads them; a
// change to one order needs the same change in the other. The duration is written in ticks, so it
// survives exactly, and the background's alpha is left out.
std::string compSettingsToText(const Document::CompSettings& settings) {
    std::string text;
    appendInt(text, settings.width);
    text += ' ';
    appendInt(text, settings.height);
    text += ' ';
    appendInt(text, settings.frameRate.num);
    text += ' ';
    appendInt(text, settings.frameRate.den);
    text += ' ';
    appendInt(text, settings.duration.ticks);
    text += ' ';
    appendInt(text, settings.autoDuration ? 1 : 0);
    for (const double c : {settings.background.r, settings.background.g, settings.background.b}) {
        text += ' ';
        appendFixed6(text, c);
    }
    return text;
}

// All or nothing: one missing, unreadable or out-of-range size, rate or duration gives the
// defaults for every field, never a mix. Colour channels are clamped instead of rejected, and text
// after the ninth number is ignored.
Document::CompSettings compSettingsFromText(std::string_view text) {
    const Document::CompSettings defaults;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t num = 0;
    std::int32_t den = 0;
    std::int64_t duration = 0;
    std::int32_t automatic = 0;
    double r = 0;
    double g = 0;
    double b = 0;
    NumberReader reader(text);
    // The && chain runs left to right and stops at the first failure, which ties each variable to
    // its place in the text.
    const bool complete = reader.read(width) && reader.read(height) && reader.read(num) && reader.read(den) &&
                          reader.read(duration) && reader.read(automatic) && reader.read(r) && reader.read(g) &&
                          reader.read(b);
    if (!complete || width < 1 || width > kMaxCompSide || height < 1 || height > kMaxCompSide || num < 1 || den < 1 ||
        duration < 1)
        return defaults;

    Document::CompSettings settings;
    settings.width = width;
    settings.height = height;
    settings.frameRate = FrameRate{num, den};
    settings.duration = Time{duration};
    settings.autoDuration = automatic != 0;
    // from_chars also accepts "nan" and "inf", so each channel is brought into range here: 1.7
    // becomes 1 and a NaN becomes 0. Alpha is not in the text and is set to opaque.
    settings.background = Color{channel(r), channel(g), channel(b), 1};
    return settings;
}

// Appends an item whose id the caller has already assigned, and records that as one step. It opens
// no transaction itself; the creating methods here open theirs first.
ObjectId Document::addItem(Item item) {
    // The item lives either in the project or, while undone, in the shared
    // slot: the history never keeps a second copy of it.
    const ObjectId id = item.id;
    // Both closures capture this pointer, so the item one of them puts away is the one the other
    // finds.
    auto slot = std::make_shared<std::optional<Item>>(std::move(item));
    record(Change{
        {},
        [slot](Project& p) {
            if (!*slot) return;
            p.items.push_back(std::move(**slot));
            // Moving out of an optional leaves it engaged, so it is emptied explicitly; otherwise
            // the check above would let a moved-from item be added.
            slot->reset();
        },
        [slot, id](Project& p) {
            // The item is looked up by id, as its position may differ from where it was added.
            // Undo takes it as it stands at that moment, and a redo puts that same state back.
            const auto it = std::find_if(p.items.begin(), p.items.end(), [id](const Item& i) { return i.id == id; });
            if (it == p.items.end()) return;
            *slot = std::move(*it);
            p.items.erase(it);
        },
    });
    return id;
}

// Builds the composition at the top level, outside any folder, from the given values and the
// default renderer settings.
ObjectId Document::createComp(std::string name, std::int32_t width, std::int32_t height, FrameRate rate, Time duration,
                              Color background, std::int64_t engine, bool autoDuration) {
    AutoTransaction transaction(*this, "New Composition");
    CompData data;
    data.width = width;
    data.height = height;
    data.frameRate = rate;
    data.duration = duration;
    data.background = background;
    data.autoDuration = autoDuration;
    // An end of zero stands for the whole composition, as setCompSettings reads it, so the work
    // area needs no update when the duration changes.
    data.workArea = {Time{}, Time{}};
    data.renderer = defaultRendererSettings();
    // The engine choice is stored only when the default settings include this property; otherwise
    // it has no effect.
    if (Property* setting = data.rendererProperty("renderer.engine")) setting->value = engine;
    // The counter is raised directly and not as part of the recorded change, so undoing the
    // creation does not free the id for another item.
    const ObjectId id{project.nextId++};
    return addItem(Item{id, std::move(name), ObjectId{}, std::move(data)});
}

// Records up to two changes in one transaction: first patches for the layers that the new size or
// duration affects, then the settings themselves. Invalid settings or an unknown composition
// return false before anything is recorded.
bool Document::setCompSettings(ObjectId comp, const CompSettings& settings) {
    const CompData* current = project.comp(comp);
    if (!current || settings.width < 1 || settings.height < 1 || settings.frameRate.num < 1 ||
        settings.frameRate.den < 1 || settings.duration < Time{1})
        return false;

    // The old values are copied out now because the undo closure needs them after the composition
    // has been overwritten.
    const std::int32_t oldWidth = current->width;
    const std::int32_t oldHeight = current->height;
    const Vec2 oldSize{static_cast<double>(oldWidth), static_cast<double>(oldHeight)};
    const Vec2 newSize{static_cast<double>(settings.width), static_cast<double>(settings.height)};
    const Time oldDuration = current->duration;
    const Time newDuration = settings.duration;
    const std::pair<Time, Time> oldWorkArea = current->workArea;
    const FrameRate oldRate = current->frameRate;
    const Color oldBackground = current->background;
    const bool oldAuto = current->autoDuration;
    AutoTransaction transaction(*this, "Composition Settings");
    // Only a longer, fixed duration stretches layers, and only those that ended exactly at the old
    // end. Going from 10 s to 15 s, a layer ending at 10 s is extended while one ending at 8 s
    // stays. Shortening leaves the out points alone.
    const bool lengthen = !settings.autoDuration && newDuration > oldDuration;
    // Each layer's refit reads only other items, so all are worked out on the
    // project as it stands; the step keeps what changed, not whole layers.
    auto patches = std::make_shared<std::vector<LayerPatch>>();
    std::size_t bytes = 0;
    for (const Layer& before : current->layers) {
        Layer layer = before;
        refitLayer(layer, oldSize, newSize);
        if (lengthen && layer.out == oldDuration) {
            if (isRetimable(project, layer)) {
                Layer trimmed = layer;
                // The trim stops at the end of the source, so the layer may end before the new
                // duration. If it fails, the layer keeps its refitted form and old timing.
                if (trimVideo(project, trimmed, layer.in, newDuration)) layer = std::move(trimmed);
            } else {
                const Time source = sourceDuration(project, layer);
                // A negative source duration means there is no limit. Otherwise the layer ends
                // where its source does: with a start of 2 s, a source of 5 s and a new duration
                // of 10 s, the end is 7 s.
                const Time end = source < Time{} ? newDuration : std::min(layer.start + source, newDuration);
                // Guards against shortening: a layer that already runs past the end of its source
                // keeps its out point.
                if (end > layer.out) layer.out = end;
            }
        }
        LayerPatch patch = diffLayer(before, std::move(layer));
        if (emptyPatch(patch)) continue;
        bytes += document_detail::heldBytes(patch);
        patches->push_back(std::move(patch));
    }
    if (!patches->empty()) {
        // Makes the redo or the undo closure over the same shared patches. Composition and layers
        // are found by id on each run, because pointers into the project would not survive changes
        // to its lists.
        const auto apply = [comp, patches](bool forward) {
            return [comp, patches, forward](Project& p) {
                CompData* c = p.comp(comp);
                if (!c) return;
                for (const LayerPatch& patch : *patches) {
                    if (Layer* target = c->layer(patch.layer)) applyLayerPatch(*target, patch, forward);
                }
            };
        };
        // The patches are shared by both closures, so their size is counted once.
        record(Change{{}, apply(true), apply(false), bytes});
    }

    // A work area that covered the whole composition keeps covering it.
    const bool wholeWorkArea =
        oldWorkArea.first == Time{} && (oldWorkArea.second == Time{} || oldWorkArea.second == oldDuration);
    record(Change{
        idKey("compsettings", {comp}),
        [comp, settings, wholeWorkArea](Project& p) {
            CompData* c = p.comp(comp);
            if (!c) return;
            c->width = settings.width;
            c->height = settings.height;
            c->frameRate = settings.frameRate;
            c->duration = settings.duration;
            c->background = settings.background;
            c->autoDuration = settings.autoDuration;
            // Stored as zero to zero rather than with the new duration, so it also follows later
            // changes. A work area over only part of the composition is left as it was.
            if (wholeWorkArea) c->workArea = {Time{}, Time{}};
        },
        [comp, oldWidth, oldHeight, oldRate, oldDuration, oldBackground, oldAuto, oldWorkArea](Project& p) {
            CompData* c = p.comp(comp);
            if (!c) return;
            c->width = oldWidth;
            c->height = oldHeight;
            c->frameRate = oldRate;
            c->duration = oldDuration;
            c->background = oldBackground;
            c->autoDuration = oldAuto;
            c->workArea = oldWorkArea;
        },
    });
    return true;
}

// Returns how many layers were removed from compositions that remain, so 0 is a success; -1 means
// there is no such item. Layers inside deleted compositions are not counted.
std::int32_t Document::removeItem(ObjectId item) {
    if (!project.item(item)) return -1;
    AutoTransaction transaction(*this, "Delete Item");

    // The item and, breadth first, everything inside it. Each id is taken
    // once, so a folder loop in a damaged file ends too.
    std::vector<ObjectId> gathered{item};
    std::unordered_set<ObjectId> deleting{item};
    // Runs by index because the list grows during the loop, which would invalidate iterators. For
    // folder A holding folder B holding composition C, the list becomes A, B, C.
    for (std::size_t i = 0; i < gathered.size(); ++i) {
        const ObjectId folder = gathered[i];
        for (const Item& other : project.items) {
            // The insertion reports true only for an id not seen before, which keeps the list free
            // of repeats.
            if (other.parent == folder && deleting.insert(other.id).second) gathered.push_back(other.id);
        }
    }

    // Layers elsewhere that show a deleted item go first, so their undo
    // runs after the items are back.
    std::int32_t removed = 0;
    // removeLayer edits the very layer lists being walked, so the loop goes over a copy of the
    // items.
    const std::vector<Item> snapshot = project.items;
    for (const Item& owner : snapshot) {
        const auto* comp = std::get_if<CompData>(&owner.data);
        if (!comp || deleting.contains(owner.id)) continue;
        for (const Layer& layer : comp->layers) {
            if (layer.source != ObjectId{} && deleting.contains(layer.source) && removeLayer(owner.id, layer.id))
                ++removed;
        }
    }

    for (const ObjectId id : gathered) {
        // Searched afresh on each turn, since every removal shifts the items behind it.
        const auto it =
            std::find_if(project.items.begin(), project.items.end(), [id](const Item& i) { return i.id == id; });
        if (it == project.items.end()) continue;
        // The position is the one after earlier removals, which suits undo in reverse order.
        // Deleting A and B from A, B, C stores index 0 for both; undo inserts B at 0, then A at 0,
        // giving A, B, C again.
        const std::size_t index = static_cast<std::size_t>(it - project.items.begin());
        const std::size_t bytes = document_detail::heldBytes(*it);
        record(Change{
            {},
            [id](Project& p) { std::erase_if(p.items, [id](const Item& i) { return i.id == id; }); },
            [saved = *it, index](Project& p) {
                // Inserting beyond the end of a vector is undefined, so a position past a shorter
                // list becomes its end.
                const std::size_t at = std::min(index, p.items.size());
                p.items.insert(p.items.begin() + static_cast<std::ptrdiff_t>(at), saved);
            },
            bytes,
        });
    }
    return removed;
}

ObjectId Document::importFootage(std::string name, FootageData data) {
    AutoTransaction transaction(*this, "Import");
    const ObjectId id{project.nextId++};
    return addItem(Item{id, std::move(name), ObjectId{}, std::move(data)});
}

// Describes the file as footage with neither video nor audio and a zero duration, then hands it to
// the other overload, which takes the id and opens the transaction.
ObjectId Document::importFootage(std::string name, std::string path, std::int32_t width, std::int32_t height) {
    FootageData data;
    data.path = std::move(path);
    data.width = width;
    data.height = height;
    data.video = false;
    data.rate = FrameRate{30, 1};
    data.duration = Time{};
    data.audio = false;
    data.audioOnly = false;
    data.legalRange = true;
    data.bitDepth = 8;
    return importFootage(std::move(name), std::move(data));
}

ObjectId Document::createSolid(std::string name, Color color, std::int32_t width, std::int32_t height) {
    AutoTransaction transaction(*this, "New Solid");
    const ObjectId id{project.nextId++};
    return addItem(Item{id, std::move(name), ObjectId{}, SolidData{color, width, height}});
}

ObjectId Document::createFolder(std::string name, ObjectId parent) {
    AutoTransaction transaction(*this, "New Folder");
    const Item* folder = project.item(parent);
    // A parent that is missing or not a folder does not fail the call; the new folder goes to the
    // top level.
    const ObjectId inside = folder && std::holds_alternative<FolderData>(folder->data) ? parent : ObjectId{};
    const ObjectId id{project.nextId++};
    return addItem(Item{id, std::move(name), inside, FolderData{}});
}

// True means the item now has the name, even if it had it already, in which case no step is
// recorded. False means there is no such item.
bool Document::renameItem(ObjectId item, std::string name) {
    const Item* current = project.item(item);
    if (!current) return false;
    if (current->name == name) return true;
    AutoTransaction transaction(*this, "Rename");
    record(Change{
        idKey("itemName", {item}),
        [item, name](Project& p) {
            if (Item* i = p.item(item)) i->name = name;
        },
        [item, old = current->name](Project& p) {
            if (Item* i = p.item(item)) i->name = old;
        },
    });
    return true;
}

// Returns the number of items actually moved. The zero id as folder means the top level; any other
// id that is not a folder moves nothing.
std::int32_t Document::moveItems(const std::vector<ObjectId>& items, ObjectId folder) {
    if (folder != ObjectId{}) {
        const Item* target = project.item(folder);
        if (!target || !std::holds_alternative<FolderData>(target->data)) return 0;
    }

    // The folders the target sits in, walking up through the parents; each
    // is visited once, so a parent loop in a damaged file ends the walk.
    std::unordered_set<ObjectId> ancestors;
    if (const Item* target = project.item(folder)) {
        for (ObjectId up = target->parent; up != ObjectId{} && !ancestors.contains(up);) {
            const Item* step = project.item(up);
            if (!step) break;
            ancestors.insert(up);
            up = step->parent;
        }
    }

    AutoTransaction transaction(*this, "Move to Folder");
    std::int32_t moved = 0;
    for (const ObjectId id : items) {
        const Item* current = project.item(id);
        // Moving a folder into itself or into something it contains would cut the branch off in a
        // loop. With A holding B holding C, moving A into C is skipped because A is among the
        // ancestors of C. As neither the target nor its ancestors ever move here, the set stays
        // valid throughout the loop.
        if (!current || current->parent == folder || id == folder || ancestors.contains(id)) continue;
        record(Change{
            {},
            [id, folder](Project& p) {
                if (Item* i = p.item(id)) i->parent = folder;
            },
            [id, previous = current->parent](Project& p) {
                if (Item* i = p.item(id)) i->parent = previous;
            },
        });
        ++moved;
    }
    return moved;
}

// Returns the zero id when the item is missing or not a composition. The copy keeps the original's
// parent and so lands in the same folder.
ObjectId Document::duplicateComp(ObjectId comp) {
    const Item* original = project.item(comp);
    if (!original || !std::holds_alternative<CompData>(original->data)) return {};

    AutoTransaction transaction(*this, "Duplicate Composition");
    Item copy = *original;
    copy.id = ObjectId{project.nextId++};
    copy.name = document_detail::duplicateCompName(project, original->name);
    auto& data = std::get<CompData>(copy.data);
    // The copy's references stay inside the copy: a layer of the original
    // composition is never a layer of the new one.
    remapCopies(project, data.layers, [](ObjectId) { return false; });
    return addItem(std::move(copy));
}

// Path and stamp change together: an empty path detaches the proxy and clears the stamp too. Only
// video footage is accepted, and setting what is already there succeeds without an undo step.
bool Document::setFootageProxy(ObjectId item, std::string proxy, std::string stamp) {
    const Item* current = project.item(item);
    const auto* footage = current ? std::get_if<FootageData>(&current->data) : nullptr;
    if (!footage || !footage->video) return false;
    if (proxy.empty()) stamp.clear();
    if (proxy == footage->proxy && stamp == footage->proxyStamp) return true;

    AutoTransaction transaction(*this, proxy.empty() ? "Detach Proxy" : "Attach Proxy");
    const auto store = [item](std::string path, std::string mark) {
        return [item, path = std::move(path), mark = std::move(mark)](Project& p) {
            Item* i = p.item(item);
            if (auto* f = i ? std::get_if<FootageData>(&i->data) : nullptr) {
                f->proxy = path;
                f->proxyStamp = mark;
            }
        };
    };
    // store takes its strings by value, so the undo closure holds the old proxy before the change
    // can overwrite it.
    record(Change{{}, store(std::move(proxy), std::move(stamp)), store(footage->proxy, footage->proxyStamp)});
    return true;
}

// Follows the same rules as setFootageProxy but writes straight to the project without recording a
// change, so it must call notify itself.
bool Document::attachFootageProxyQuietly(ObjectId item, std::string proxy, std::string stamp) {
    Item* current = project.item(item);
    auto* footage = current ? std::get_if<FootageData>(&current->data) : nullptr;
    if (!footage || !footage->video) return false;
    if (proxy.empty()) stamp.clear();
    if (proxy == footage->proxy && stamp == footage->proxyStamp) return true;
    // Comes after the equality check, so a proxy that is already attached returns true even at a
    // depth above zero.
    if (depth > 0) return false;
    footage->proxy = std::move(proxy);
    footage->proxyStamp = std::move(stamp);
    notify();
    return true;
}

// The item keeps its id, so layers that refer to it by id show the new footage without being
// edited. Proxy fields passed in by the caller are never used: they are cleared for a new path and
// taken from the current footage for the same one.
bool Document::replaceFootage(ObjectId item, FootageData data, std::string name) {
    const Item* current = project.item(item);
    const auto* footage = current ? std::get_if<FootageData>(&current->data) : nullptr;
    if (!footage) return false;
    if (data.path != footage->path) {
        // A proxy made from another file does not show this one.
        data.proxy.clear();
        data.proxyStamp.clear();
    } else {
        data.proxy = footage->proxy;
        data.proxyStamp = footage->proxyStamp;
    }
    if (name.empty()) name = current->name;
    // Compared only after the proxy fields and the name are settled, so differences there in the
    // caller's data do not create a step.
    if (data == *footage && name == current->name) return true;

    AutoTransaction transaction(*this, "Replace Footage");
    const auto store = [item](FootageData d, std::string n) {
        return [item, d = std::move(d), n = std::move(n)](Project& p) {
            Item* i = p.item(item);
            if (auto* f = i ? std::get_if<FootageData>(&i->data) : nullptr) {
                *f = d;
                i->name = n;
            }
        };
    };
    record(Change{{}, store(std::move(data), std::move(name)), store(*footage, current->name)});
    return true;
}

// Unlike the setters above, returns false when nothing would change.
bool Document::replaceItems(std::vector<Item> items, std::uint64_t nextId, std::string stepName) {
    // Ids are never handed out twice: the next free id stays above every id
    // the new items hold, whatever the caller passed.
    for (const Item& item : items) {
        const std::uint64_t highest = highestId(item);
        // With a highest id of 41 and a passed value of 30, the next id becomes 42. The largest
        // 64-bit value is excluded because adding one would wrap to zero.
        if (highest >= nextId && highest < std::numeric_limits<std::uint64_t>::max()) nextId = highest + 1;
    }
    if (nextId == project.nextId && items == project.items) return false;

    AutoTransaction transaction(*this, std::move(stepName));
    // Must be measured before the new list is moved into the closure below. Both lists count, as
    // the step holds the old and the new one in full.
    const std::size_t bytes = document_detail::heldBytes(items) + document_detail::heldBytes(project.items);
    record(Change{
        {},
        [items = std::move(items), nextId](Project& p) {
            // Copied, not moved, so that the closure can run again after an undo.
            p.items = items;
            p.nextId = nextId;
        },
        [previous = project.items, previousNext = project.nextId](Project& p) {
            p.items = previous;
            p.nextId = previousNext;
        },
        bytes,
    });
    return true;
}

}  // namespace oxle::core
