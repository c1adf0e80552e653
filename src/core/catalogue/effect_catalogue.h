// The effect catalogue: the process-wide list of effect descriptors (the
// built-in effects first, then the effects that plug-in hosts register), the
// lookups over it, the menus of choice parameters, the two hooks through which
// a plug-in host answers for its own parameters, and the interning of texts
// that descriptors hold as plain character pointers.
//
// Threads: lookups are safe on any thread. The catalogue is built once, on
// first use, under a one-time initialisation; afterwards it only grows, by
// registerEffects. A descriptor never moves and never changes once it is in
// the catalogue, so a reference handed out stays valid for the life of the
// process, also while another thread registers more effects. The hooks are set
// on the UI thread and read without a lock; the functions that consult them
// (effectParamMenu, pluginParamOptions, textMenuLabel, effectParamShown) are
// for the UI thread. keepString is safe on any thread.
#pragma once

#include "core/model/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

struct EffectInstance;

// What an effect applies to.
enum class EffectKind : std::int32_t {
    Effect = 0,      // a picture effect, a time effect or a control
    LayerStyle = 1,  // a style of the layer's shape
    ThreeD = 2,      // fits only layers whose 3D switch is on
    Sound = 3,       // fits only sound layers; applied by the sound mix
    Physics = 4,     // a physics joint or force
    Text = 5,        // fits only text layers
};

// One parameter of an effect. Character pointers point to text that lives for
// the whole process (a literal or a keepString text); a copy shares them.
struct EffectParamDesc {
    std::string id;      // the match name of the property it becomes
    std::string label;   // the row label
    Value defaultValue;  // its alternative is the parameter's value type
    std::optional<double> min;
    std::optional<double> max;
    std::vector<std::string> options;  // menu labels; option i has the value i
    std::int32_t decimals = -1;        // -1: no number format given
    double dragStep = 0;               // 0: none
    bool layerPicker = false;          // an "enum" holding a layer id, 0 for none
    bool point = false;                // a "vec2" in layer space, default a fraction of the layer's size
    const char* group = nullptr;       // row heading; "/" separates a subgroup
    const char* condition = nullptr;   // visibility condition; null: always shown
    bool layerKindSwitchDefault = false;
    std::int32_t layerKindMenuDefault = -1;
    std::int32_t fontPicker = 0;        // 1 font family, 2 font style
    const char* fontParam = nullptr;    // a style picker's family parameter; null: "text.font"
    bool gradient = false;              // a "string" holding gradient stops
    const char* pairPartner = nullptr;  // on the first of a range pair: the second's id
    const char* pairLabel = nullptr;    // on the first of a range pair: the row label
    bool pairSecond = false;            // the second of a range pair: no row of its own
    bool button = false;
    std::vector<std::string> optionValues;  // texts stored for the options of a "string" menu
    std::vector<std::int32_t> optionOrder;  // display sort keys of the options
    const char* companion = nullptr;        // a further parameter shown at the end of this row
    bool isCompanion = false;
    const char* unit = nullptr;  // suffix printed after the number
    bool exponentialScrub = false;
    bool angle = false;
    std::int32_t layerSizeMode = 0;         // 1 times width and height, 2 times the shorter side
    bool compPoint = false;                 // a "vec2" in composition space
    const char* extraEntryLabel = nullptr;  // a layer picker's entry for 0; null: "None"
    bool extraEntry = false;                // a layer picker listing only physics layers
};

struct EffectDesc {
    std::string id;                       // "oxle.gaussianBlur"; plug-in hosts choose theirs
    std::string name;                     // display name
    std::string category;                 // effects-browser category
    std::vector<EffectParamDesc> params;  // in row order
    bool isFilter = false;                // processes the layer's content
    EffectKind kind = EffectKind::Effect;
};

// The menu of a choice parameter, ready to show.
struct ParamMenu {
    std::vector<std::string> names;   // entry i has value i
    std::vector<std::string> values;  // for a "string" parameter: the text of entry i
    std::vector<std::int32_t> order;  // display sort keys; empty: value order
};

// A slider range a plug-in host knows for one parameter.
struct ExternalParamRange {
    std::string id;
    double min = 0;
    double max = 0;
};

// A view of the whole catalogue as it stands when the view is made. Its
// entries stay valid forever; entries registered later are not in it.
class EffectList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EffectDesc;
        using difference_type = std::ptrdiff_t;
        using pointer = const EffectDesc*;
        using reference = const EffectDesc&;

        Iterator() = default;
        explicit Iterator(std::size_t index) : index_(index) {}
        reference operator*() const;
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++index_;
            return old;
        }
        bool operator==(const Iterator&) const = default;

    private:
        std::size_t index_ = 0;
    };

    explicit EffectList(std::size_t count) : count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const EffectDesc& operator[](std::size_t i) const;  // i below size()
    Iterator begin() const { return Iterator(0); }
    Iterator end() const { return Iterator(count_); }

private:
    std::size_t count_ = 0;
};

// The whole catalogue, built-in and registered effects, in catalogue order.
EffectList builtinEffects();

// Adds plug-in effects: each gets a drag step from the external ranges or its
// own range where it has none, and the effect-mask parameters when it is a
// filter; one whose id is already in the catalogue is dropped.
void registerEffects(std::vector<EffectDesc> effects, const std::vector<ExternalParamRange>& ranges);

// The first descriptor with exactly this id, or null.
const EffectDesc* findEffect(std::string_view id);

// A rig pin's template for its setting ids, else the first catalogue
// parameter with exactly this id, or null.
const EffectParamDesc* findEffectParam(std::string_view id);

// The group of a parameter: the rig pin group, the pin template's group,
// else the first catalogue parameter's group; null when none.
const char* effectParamGroup(std::string_view id);

// The menu of a parameter: the plug-in menu hook's answer first, then the
// descriptor's options; no menu when it has none.
std::optional<ParamMenu> effectParamMenu(std::uint64_t effectInstanceId, std::string_view paramId);

// The menu hook's answer alone; never looks at the catalogue.
std::optional<ParamMenu> pluginParamOptions(std::uint64_t effectInstanceId, std::string_view paramId);

// Entry indices in display order: stably sorted by ascending order key when
// the menu has one key per name, else in index order.
std::vector<std::uint64_t> menuDisplayOrder(const ParamMenu& menu);

// The label of a stored menu text: the name of the first entry whose value
// text equals it, else the value itself.
std::string textMenuLabel(std::uint64_t effectInstanceId, std::string_view paramId, std::string_view value);

// The user's name of an instance, else its effect's display name, else the
// stored label, else the effect id.
std::string effectDisplayName(const EffectInstance& instance);

// The default of a layer-sized parameter on a layer of that size; (0, 0) when
// the default is not a "vec2".
Vec2 layerSizeDefault(const EffectParamDesc& param, Vec2 layerSize);

// A pointer to an interned copy of the text, valid until the process ends;
// equal texts give the same pointer.
const char* keepString(std::string_view text);

using ParamVisibilityHook = std::function<std::optional<bool>(const EffectInstance&, std::string_view)>;
using ParamOptionsHook = std::function<std::optional<ParamMenu>(std::uint64_t, std::string_view)>;

// Replace a hook; an empty function removes it. UI thread.
void setParamVisibilityHook(ParamVisibilityHook hook);
void setParamOptionsHook(ParamOptionsHook hook);

// The visibility hook as set, for the row-visibility rules.
const ParamVisibilityHook& paramVisibilityHook();

}  // namespace oxle::core
