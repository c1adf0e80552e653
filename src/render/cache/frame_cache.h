// The preview's frames in main memory: the identity of a rendered preview
// frame, the frame record itself, and a least-recently-used cache of such
// frames within a byte budget.
// Thread rule: `FrameKey` and `CachedFrame` are plain values; a made
// `CachedFrame` is immutable and shared across threads as a pointer to const.
// `FrameCache` has no lock: its owner uses it from one thread only.
#pragma once

#include <compare>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace oxle::render {

// One rendered preview frame; ordered member by member.
struct FrameKey {
    std::uint64_t comp = 0;       // the composition's object id
    std::int32_t resolution = 0;  // 0 full, larger is coarser
    std::int64_t frame = 0;       // frame number in the composition
    std::uint64_t hash = 0;       // content hash of the evaluated frame

    auto operator<=>(const FrameKey&) const = default;
};

// A rendered frame: RGBA8, premultiplied alpha, sRGB, rows top to bottom of
// exactly width x 4 bytes, so `pixels` holds width x height x 4 bytes.
struct CachedFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A frame costs its pixel bytes plus this, so every entry costs something.
constexpr std::uint64_t kFrameEntryOverhead = 32;
constexpr std::uint64_t kDefaultFrameCacheBudget = 2'147'483'648;  // 2 GiB

class FrameCache {
public:
    // Stores the budget and trims to it.
    void setBudget(std::uint64_t bytes);
    // Drops least recently used entries while more than `limit` bytes are used.
    void trimTo(std::uint64_t limit);
    // The frame under the key, or null; a hit makes the key the most recently used.
    std::shared_ptr<const CachedFrame> find(const FrameKey& key);
    // Whether the key is held; the use order is not touched.
    bool contains(const FrameKey& key) const { return entries_.contains(key); }
    // Stores the frame as the most recently used, evicting the least recently
    // used until it fits. False for a null frame or one costing more than the
    // whole budget; the cache is then unchanged.
    bool put(const FrameKey& key, std::shared_ptr<const CachedFrame> frame);
    // Drops every entry; the budget stays.
    void clear();
    // (frame number, content hash) of every entry of the composition at that
    // resolution, in key order; the use order is not touched.
    std::vector<std::pair<std::int64_t, std::uint64_t>> framesOf(std::uint64_t comp, std::int32_t resolution) const;

    std::uint64_t used() const { return used_; }
    std::uint64_t budget() const { return budget_; }
    std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<const CachedFrame> frame;
        std::list<FrameKey>::iterator position;
    };

    void erase(std::map<FrameKey, Entry>::iterator it);

    std::map<FrameKey, Entry> entries_;
    std::list<FrameKey> order_;  // least recently used first
    std::uint64_t used_ = 0;
    std::uint64_t budget_ = kDefaultFrameCacheBudget;
};

}  // namespace oxle::render
