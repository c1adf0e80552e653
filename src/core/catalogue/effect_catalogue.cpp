#include "core/catalogue/effect_catalogue.h"

#include "core/catalogue/effect_registry.h"
#include "core/catalogue/option_names.h"
#include "core/model/project.h"
#include "core/catalogue/rig_pins.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace oxle::core {

namespace {

// Room kept after the built-in effects, so that the plug-in effects of a
// normal installation all land in the first block.
constexpr std::size_t kReservedRoom = 256;

// Descriptors live in blocks that are never moved or freed while the process
// runs: block b holds base << b descriptors, so the first block is exactly
// the built-ins plus the reserved room and later blocks double. Readers find
// an entry through the block table and a count that is published (release)
// only after the entry is complete, so a reader that sees the count (acquire)
// sees the whole entry.
constexpr std::size_t kBlocks = 40;

class Storage {
public:
    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Builds the catalogue on the first call from any thread; a build that
    // throws is tried again by the next call.
    void ensureBuilt() {
        std::call_once(built_, [this] {
            // The descriptor builders may ask for option names; while the
            // catalogue is being built those must not come from it.
            std::vector<EffectDesc> builtins;
            {
                const CatalogueBuildScope scope;
                builtins = registry();
            }
            base_ = builtins.size() + kReservedRoom;
            const std::lock_guard guard(writeLock_);
            for (EffectDesc& e : builtins) appendLocked(std::move(e));
        });
    }

    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    const EffectDesc& at(std::size_t i) const {
        const auto [block, offset] = place(i);
        return blocks_[block].load(std::memory_order_acquire)[offset];
    }

    // Appends the descriptor unless one with its id is already held.
    bool appendUnique(EffectDesc effect) {
        const std::lock_guard guard(writeLock_);
        const std::size_t n = count_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < n; ++i) {
            if (at(i).id == effect.id) return false;
        }
        appendLocked(std::move(effect));
        return true;
    }

private:
    // The block of entry i and its place in that block.
    std::pair<std::size_t, std::size_t> place(std::size_t i) const {
        const std::size_t block = static_cast<std::size_t>(std::bit_width(i / base_ + 1)) - 1;
        const std::size_t first = base_ * ((std::size_t{1} << block) - 1);
        return {block, i - first};
    }

    void appendLocked(EffectDesc effect) {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        const auto [block, offset] = place(n);
        if (block >= kBlocks) throw std::length_error("the effect catalogue is full");
        EffectDesc* storage = blocks_[block].load(std::memory_order_relaxed);
        if (!storage) {
            storage = std::allocator<EffectDesc>().allocate(base_ << block);
            blocks_[block].store(storage, std::memory_order_release);
        }
        std::construct_at(storage + offset, std::move(effect));
        count_.store(n + 1, std::memory_order_release);
    }

    std::once_flag built_;
    std::size_t base_ = kReservedRoom;
    std::array<std::atomic<EffectDesc*>, kBlocks> blocks_{};
    std::atomic<std::size_t> count_{0};
    std::mutex writeLock_;
};

// The catalogue is never torn down: threads still running while the process
// exits may hold descriptors, which are promised for the life of the process.
union LastingStorage {
    Storage storage;
    LastingStorage() : storage() {}
    ~LastingStorage() {}
};

// The registry must not look anything up in the catalogue: it runs inside
// the one-time build.
Storage& storage() {
    static LastingStorage lasting;
    lasting.storage.ensureBuilt();
    return lasting.storage;
}

ParamVisibilityHook& visibilityHook() {
    static ParamVisibilityHook hook;
    return hook;
}

ParamOptionsHook& optionsHook() {
    static ParamOptionsHook hook;
    return hook;
}

bool isFloat(const Value& v) { return std::holds_alternative<double>(v); }

const EffectParamDesc* findCatalogueParam(std::string_view id) {
    Storage& s = storage();
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (const EffectParamDesc& p : s.at(i).params) {
            if (p.id == id) return &p;
        }
    }
    return nullptr;
}

}  // namespace

const EffectDesc& EffectList::Iterator::operator*() const { return storage().at(index_); }

const EffectDesc& EffectList::operator[](std::size_t i) const { return storage().at(i); }

EffectList builtinEffects() { return EffectList(storage().size()); }

void registerEffects(std::vector<EffectDesc> effects, const std::vector<ExternalParamRange>& ranges) {
    Storage& s = storage();
    for (EffectDesc& effect : effects) {
        for (EffectParamDesc& p : effect.params) {
            if (p.dragStep > 0 || !isFloat(p.defaultValue)) continue;
            for (const ExternalParamRange& r : ranges) {
                if (r.id == p.id && r.min < r.max) p.dragStep = effectDragStep(r.max - r.min, p.decimals);
            }
            if (p.dragStep <= 0 && p.min && p.max && *p.max - *p.min < 1'000'000) {
                p.dragStep = effectDragStep(*p.max - *p.min, p.decimals);
            }
        }
        addEffectMask(effect);
        s.appendUnique(std::move(effect));
    }
}

const EffectDesc* findEffect(std::string_view id) {
    Storage& s = storage();
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (s.at(i).id == id) return &s.at(i);
    }
    return nullptr;
}

const EffectParamDesc* findEffectParam(std::string_view id) {
    if (const EffectParamDesc* t = rig::pinTemplate(id)) return t;
    return findCatalogueParam(id);
}

const char* effectParamGroup(std::string_view id) {
    if (const char* group = rig::pinGroup(id)) return group;
    if (const EffectParamDesc* t = rig::pinTemplate(id)) return t->group;
    if (const EffectParamDesc* p = findCatalogueParam(id)) return p->group;
    return nullptr;
}

std::optional<ParamMenu> effectParamMenu(std::uint64_t effectInstanceId, std::string_view paramId) {
    if (std::optional<ParamMenu> menu = pluginParamOptions(effectInstanceId, paramId)) return menu;
    const EffectParamDesc* p = findEffectParam(paramId);
    if (!p || p->options.empty()) return std::nullopt;
    return ParamMenu{p->options, p->optionValues, p->optionOrder};
}

std::optional<ParamMenu> pluginParamOptions(std::uint64_t effectInstanceId, std::string_view paramId) {
    const ParamOptionsHook& hook = optionsHook();
    if (!hook) return std::nullopt;
    return hook(effectInstanceId, paramId);
}

std::vector<std::uint64_t> menuDisplayOrder(const ParamMenu& menu) {
    std::vector<std::uint64_t> indices(menu.names.size());
    std::iota(indices.begin(), indices.end(), std::uint64_t{0});
    if (menu.order.size() == menu.names.size()) {
        std::stable_sort(indices.begin(), indices.end(),
                         [&](std::uint64_t a, std::uint64_t b) { return menu.order[a] < menu.order[b]; });
    }
    return indices;
}

std::string textMenuLabel(std::uint64_t effectInstanceId, std::string_view paramId, std::string_view value) {
    const std::optional<ParamMenu> menu = effectParamMenu(effectInstanceId, paramId);
    if (menu && !menu->values.empty()) {
        const std::size_t n = std::min(menu->values.size(), menu->names.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (menu->values[i] == value) return menu->names[i];
        }
    }
    return std::string(value);
}

std::string effectDisplayName(const EffectInstance& instance) {
    if (!instance.name.empty()) return instance.name;
    if (const EffectDesc* e = findEffect(instance.effect)) return e->name;
    if (!instance.label.empty()) return instance.label;
    return instance.effect;
}

Vec2 layerSizeDefault(const EffectParamDesc& param, Vec2 layerSize) {
    const auto* d = std::get_if<Vec2>(&param.defaultValue);
    if (!d) return {};
    if (param.layerSizeMode == 2) {
        const double s = layerSize.y < layerSize.x ? layerSize.y : layerSize.x;
        return {d->x * s, d->y * s};
    }
    return {d->x * layerSize.x, d->y * layerSize.y};
}

const char* keepString(std::string_view text) {
    static std::mutex lock;
    static std::unordered_set<std::string> texts;  // nodes never move, so c_str() stays valid
    const std::lock_guard guard(lock);
    return texts.emplace(text).first->c_str();
}

void setParamVisibilityHook(ParamVisibilityHook hook) { visibilityHook() = std::move(hook); }

void setParamOptionsHook(ParamOptionsHook hook) { optionsHook() = std::move(hook); }

const ParamVisibilityHook& paramVisibilityHook() { return visibilityHook(); }

}  // namespace oxle::core
