// The AI mask store: the per-frame object masks that a mask producer computed
// for runs of an AI Mask effect, one compressed "OMSK" file per run key in
// the store folder, with a cache of recently decoded frames.
// Thread rule: every function is safe on any thread. One process-wide mutex
// serialises all store operations (file reads of has and get and the whole
// write of finish included); put compresses before taking it. MaskFrames are
// immutable once made and stay valid for as long as a caller holds them.
#pragma once

#include "core/model/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core::aimask {

// One decoded mask.
struct MaskFrame {
    // 256 rows of 256 cells, row 0 first; a value / 8 is the cell's logit,
    // above 0 inside the object.
    std::vector<std::int8_t> logits;
    float score = 0;                       // 0 or less: no mask
    std::array<std::uint8_t, 1024> aux{};  // kept and returned unchanged
};

// A key is "am" and 16 lowercase hexadecimal digits; it names a run and its
// file. Any other text is no key: nothing is read or written for it.
bool isKey(std::string_view key);

// A fresh random key.
std::string newKey();
// The distinct keys that occur anywhere in the text, sorted.
std::vector<std::string> keysIn(std::string_view text);

// The store folder; empty (the start) means nothing is read or written.
void setStoreDir(const std::string& dir);
std::string storeDir();

// Producer side. put keeps the frame pending until finish writes the run's
// file (through a ".part" file renamed into place, carrying over the frames
// already in the file). finish is true when nothing needed writing or the
// file was written; on false the pending frames are kept.
void put(const std::string& key, std::int64_t frame, MaskFrame mask);
bool finish(const std::string& key);
// Removes the files of keys that are neither live nor have pending frames,
// and partial files of keys without pending frames.
void collectGarbage(std::span<const std::string> liveKeys);

// Reader side.
bool has(const std::string& key, std::int64_t frame);
std::shared_ptr<const MaskFrame> get(const std::string& key, std::int64_t frame);

// The AI Mask effect instance whose mask the user is editing (0 for none).
void setEditing(ObjectId id);
ObjectId editing();

}  // namespace oxle::core::aimask
