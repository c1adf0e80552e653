// The project records: a Project holds items; a composition item holds
// layers; a layer holds properties and effect instances; a property holds
// keyframes and modifiers. Every record is a plain value with member-wise
// copy and equality (doubles compared exactly, so a NaN field never compares
// equal), so whole copies can be kept and compared before and after an edit.
// Lookups by match are linear searches that return the first match or null;
// items and layers are found by id through an IdIndex in constant time. The
// pointers they return stay valid until the list they point into changes.
// Reading is safe on any thread; changing is the owner's business.
#pragma once

#include "core/model/boxed.h"
#include "core/model/geometry.h"
#include "core/model/grade.h"
#include "core/model/layer_kinds.h"
#include "core/model/text_animator.h"
#include "core/model/value.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace oxle::core {

// Default ease handles of a keyframe: together they make a straight line.
constexpr EaseHandle kDefaultEaseIn{2.0 / 3.0, 2.0 / 3.0};
constexpr EaseHandle kDefaultEaseOut{1.0 / 3.0, 1.0 / 3.0};

// A key's interpolation towards the next key.
enum class Interpolation : std::int32_t {
    Linear = 0,
    Hold = 1,
    Bezier = 2,
};

struct Keyframe {
    Time t;
    Value v;
    Interpolation out = Interpolation::Linear;
    EaseHandle easeIn = kDefaultEaseIn;    // the handle arriving at this key
    EaseHandle easeOut = kDefaultEaseOut;  // the handle leaving this key

    bool operator==(const Keyframe&) const = default;
};

struct Item;
struct Layer;
struct Property;

// A cache from ids to positions in one list of records (items or layers),
// kept beside the list. It holds positions, never pointers, so a copy of
// the records carries a cache that is as good for the copied list. The list
// may change in any way behind its back: a list that got shorter, or longer
// other than at its end, rebuilds the cache; a found position is checked
// against the list before it is trusted; and an id the cache cannot place
// is searched for in the list, which rebuilds the cache when it is found.
// So the answer is what a search from the front gives, except where ids
// repeat within the list. Safe on any thread: a lock guards the cache, and
// a lookup that finds its id at the position of the latest answer (checked
// against the list) returns it without taking the lock.
class IdIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    IdIndex() = default;
    IdIndex(const IdIndex& other) noexcept { *this = other; }
    IdIndex(IdIndex&& other) noexcept { *this = std::move(other); }
    IdIndex& operator=(const IdIndex& other) noexcept;
    IdIndex& operator=(IdIndex&& other) noexcept;
    ~IdIndex() = default;
    // A cache never makes two records differ.
    bool operator==(const IdIndex&) const { return true; }

    // The position of the first record with the id in the list, or npos.
    std::size_t find(const std::vector<Item>& list, ObjectId id) const;
    std::size_t find(const std::vector<Layer>& list, ObjectId id) const;

private:
    template <typename List>
    std::size_t locate(const List& list, ObjectId id) const;
    template <typename List>
    std::size_t locateLocked(const List& list, ObjectId id) const;

    mutable std::mutex mutex_;
    mutable std::unordered_map<std::uint64_t, std::size_t> positions_;
    mutable std::size_t indexed_ = 0;                // entries of the list below this position were taken in
    mutable std::atomic<std::size_t> latest_{npos};  // the latest answer other than npos
};

// A procedural modifier on a property.
struct Modifier {
    std::string type;  // a built-in modifier type or a plug-in modifier's name
    bool enabled = true;
    std::vector<Property> settings;

    // The setting whose match equals the name, or null.
    const Property* setting(std::string_view match) const;
    Property* setting(std::string_view match);

    bool operator==(const Modifier&) const;
};

// An animatable parameter.
struct Property {
    std::string match;           // the id within its list, e.g. "transform.position"
    std::string name;            // the label shown to the user
    Value value;                 // the static value; its alternative is the value type
    std::vector<Keyframe> keys;  // kept sorted by time
    std::optional<double> min;
    std::optional<double> max;
    std::string expression;
    bool expressionEnabled = true;
    std::vector<Modifier> modifiers;  // applied in order on top of keys and expression

    // Keyframe evaluation (keyframes.cpp): the keyed value at t, with no
    // expression and no modifier; its rate of change per second, empty for
    // types that have none; the key at exactly t, or null.
    Value valueAt(Time t) const;
    std::optional<Value> velocityAt(Time t) const;
    const Keyframe* keyframeAt(Time t) const;
    // True when at least one modifier is enabled.
    bool hasModifiers() const;

    bool operator==(const Property&) const = default;
};

inline bool Modifier::operator==(const Modifier& o) const {
    return type == o.type && enabled == o.enabled && settings == o.settings;
}

// The address of one property. `layer` 0 addresses a setting of the
// composition's renderer list; `effect` 0 a property of the layer itself.
// `name` is the match name, or a modifier-setting reference: the property's
// match, "#", the modifier's index in decimal, "/" and the setting's match.
struct PropertyRef {
    ObjectId comp;
    ObjectId layer;
    ObjectId effect;
    std::string name;

    bool operator==(const PropertyRef&) const = default;
};

// One effect on a layer.
struct EffectInstance {
    ObjectId id;
    std::string effect;  // the catalogue id, e.g. "oxle.gaussianBlur"
    std::string name;    // the user's name; empty shows the effect's own name
    bool enabled = true;
    std::vector<Property> params;
    std::string label;  // the display name remembered when saved

    const Property* param(std::string_view match) const;
    Property* param(std::string_view match);

    bool operator==(const EffectInstance&) const = default;
};

// A fade of a layer's picture or sound. All 0 means no fade.
struct LayerFade {
    double inLength = 0;   // seconds
    double outLength = 0;  // seconds
    double inCurve = 0;    // -1..1
    double outCurve = 0;   // -1..1

    bool operator==(const LayerFade&) const = default;
};

// Per-character text styling; an absent attribute leaves the layer's own
// text setting in force.
struct CharStyle {
    std::optional<std::string> font;
    std::optional<std::string> style;
    std::optional<double> size;
    std::optional<double> tracking;
    std::optional<double> baselineShift;
    std::optional<Color> color;

    bool operator==(const CharStyle&) const = default;
};

// A style over the byte range [begin, end) of a layer's UTF-8 text.
struct StyleRun {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    CharStyle charStyle;

    bool operator==(const StyleRun&) const = default;
};

// Which streams of its source a layer uses.
enum LayerStreams : std::uint8_t {
    StreamsAll = 0,
    StreamsPicture = 1,
    StreamsSound = 2,
};

// A layer of a composition. The two large blocks that only some layers carry,
// the text animator and the grade, are held out of line, so a long
// composition's list of layers stays compact.
struct Layer {
    ObjectId id;
    std::string name;
    LayerKind kind = LayerKind::Footage;
    ObjectId source;  // the item shown; 0 for kinds without a source
    Time in;          // first active composition time (inclusive)
    Time out;         // end of the active span (exclusive)
    Time start;       // composition time of the source's own time 0
    bool adjustment = false;
    bool audio = true;  // the layer's sound switch
    std::uint8_t streams = StreamsAll;
    ObjectId link;  // the other layer of a linked pair
    bool visible = true;
    BlendMode mode = BlendMode::Normal;
    ObjectId parent;
    bool threeD = false;
    bool physics = false;
    ObjectId lineOf;                 // for a joint's line: the layer holding the joint effect
    ObjectId lineEffect;             // the joint effect instance on that layer
    ObjectId matte;                  // the track-matte layer
    std::optional<Mat3> bakedPlace;  // the flat placement the layer had when switched to 3D
    MatteMode matteMode = MatteMode::Alpha;
    std::vector<Property> contents;
    std::vector<Property> transform;
    std::vector<Property> material;
    std::vector<EffectInstance> effects;  // in stack order
    Time sourceIn;                        // retimed layer: the source time played at `in`
    Time sourceOut;                       // retimed layer: the source time played at `out`
    std::vector<Time> spokenWords;        // caption word times, measured from `start`
    OptionalBox<oxta::Setup> textAnimator;
    OptionalBox<grade::Grade> grade;
    std::vector<StyleRun> charStyles;
    std::array<EaseHandle, 2> retimeCurve{{{1.0 / 3.0, 1.0 / 3.0}, {2.0 / 3.0, 2.0 / 3.0}}};
    LayerFade pictureFade;
    LayerFade soundFade;

    const Property* transformProperty(std::string_view match) const;
    Property* transformProperty(std::string_view match);
    const Property* contentsProperty(std::string_view match) const;
    Property* contentsProperty(std::string_view match);
    const Property* materialProperty(std::string_view match) const;
    const EffectInstance* effect(ObjectId id) const;
    EffectInstance* effect(ObjectId id);
    // Retiming (retime.cpp): the first enabled "oxle.retime" instance, or
    // null; and its parameter with exactly that id, or null.
    const EffectInstance* retimeEffect() const;
    const Property* timeProperty(std::string_view id) const;

    bool operator==(const Layer&) const = default;
};

struct Marker {
    Time t;
    Color color{1, 1, 1, 1};
    ObjectId source;        // the layer whose analysis created it; 0 when placed by hand
    std::int32_t kind = 0;  // 0 plain; sound analysis stores its own kind number

    bool operator==(const Marker&) const = default;
};

// Five seconds, the default and the least automatic duration of a composition.
constexpr Time kDefaultCompDuration{5 * kTicksPerSecond};

struct CompData {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    FrameRate frameRate;
    Time duration = kDefaultCompDuration;
    bool autoDuration = false;
    Color background{0, 0, 0, 1};
    std::pair<Time, Time> workArea;  // (in, out); read it through `workArea()` below
    std::vector<Marker> markers;     // sorted by time
    std::vector<Layer> layers;       // index 0 is the top of the stack
    std::vector<Property> renderer;  // renderer and physics settings

    IdIndex layerIndex;  // finds layers by id

    // The first renderer setting with that id, or null (renderer_settings.cpp).
    const Property* rendererProperty(std::string_view id) const;
    Property* rendererProperty(std::string_view id);
    // The first layer with that id, or null.
    const Layer* layer(ObjectId id) const;
    Layer* layer(ObjectId id);

    bool operator==(const CompData&) const = default;
};

struct FootageData {
    std::string path;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool video = false;  // a picture stream (video or still)
    FrameRate rate;
    Time duration;
    bool audio = false;
    bool audioOnly = false;  // sound and no picture
    bool legalRange = true;  // limited-range levels
    std::int32_t bitDepth = 8;
    std::string colorProfile;
    std::string proxy;       // path of a proxy movie, empty when none
    std::string proxyStamp;  // stamp of the source the proxy was made from

    // Frames of the footage: 1 for a still, else its duration times its rate
    // rounded half away from zero, at least 1 (comp_helpers.cpp).
    std::int64_t frameCount() const;
    // The frame shown at a time of the footage's own timeline, 0 .. frameCount - 1.
    std::int64_t frameAt(Time t) const;

    bool operator==(const FootageData&) const = default;
};

struct SolidData {
    Color color;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const SolidData&) const = default;
};

// Items name their folder through Item::parent; all folders' data are equal.
struct FolderData {
    bool operator==(const FolderData&) const = default;
};

using ItemData = std::variant<CompData, FootageData, SolidData, FolderData>;

struct Item {
    ObjectId id;
    std::string name;
    ObjectId parent;  // the folder item; 0 at the top level
    ItemData data;

    bool operator==(const Item&) const = default;
};

// The model root.
struct Project {
    std::vector<Item> items;
    std::uint64_t nextId = 1;    // the next free id
    std::uint64_t revision = 0;  // the document's change counter; not compared, not stored
    IdIndex itemIndex;           // finds items by id

    const Item* item(ObjectId id) const;
    Item* item(ObjectId id);
    // The composition of the first item with that id; null when it is not a composition.
    const CompData* comp(ObjectId id) const;
    CompData* comp(ObjectId id);
    // The footage of the first item with that id; null when it is not footage.
    const FootageData* footage(ObjectId id) const;
    // The layer in the first item with the composition id; null when that
    // item is not a composition or has no such layer.
    const Layer* layer(ObjectId comp, ObjectId layer) const;
    Layer* layer(ObjectId comp, ObjectId layer);
    // The layer's index in its composition (0 = top), or -1.
    std::int32_t layerIndex(ObjectId comp, ObjectId layer) const;

    // Compares items and nextId; the revision is ignored.
    bool operator==(const Project& o) const { return items == o.items && nextId == o.nextId; }
};

// A property with no keys, no expression and no modifiers: the form of every
// default setting the model's tables start with.
Property makeProperty(std::string match, std::string_view label, Value value, std::optional<double> min = {},
                      std::optional<double> max = {});

// The property a reference names, or null when anything is missing.
const Property* resolve(const Project& project, const PropertyRef& ref);

// Whether the layer plays sound only: its streams are set to sound, or it
// shows footage that holds sound alone.
bool isSoundLayer(const Project& project, const Layer& layer);
// The footage a footage layer shows; null for other kinds of layer.
const FootageData* layerFootage(const Project& project, const Layer& layer);
Property* resolve(Project& project, const PropertyRef& ref);

// The rendered and played span of a composition: the stored work area within
// 0..duration (a duration below 1 tick counts as 1 tick), the whole
// composition when the stored out is 0 or below, or when the span is empty.
std::pair<Time, Time> workArea(const CompData& comp);

// The largest out point of all layers other than cameras and lights; 0 when none.
Time contentEnd(const CompData& comp);

// The duration that follows the content: the content end, at least 5 s,
// rounded up to a whole frame of the composition's rate. An invalid rate gives 0.
Time autoDurationOf(const CompData& comp);

}  // namespace oxle::core
