// Decoded pictures as the media layer hands them out: RGBA in 8 or 16 bits,
// or YUV planes that the renderer converts on the GPU.
// Thread rule: plain values. A YuvPlanes is only read while it is shared, so
// a shared pointer to it may cross threads freely; the video reader refills a
// set it handed out only after every other holder has let go of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace oxle::media {

// The samples of one plane: a vector of its own, or memory borrowed from an
// owner (a decoded frame) that stays alive while any store points at it. A
// borrowed plane is read-only: the first call that could change it makes the
// store copy the samples into a vector of its own, so the owner never sees a
// write.
template <typename T>
class PlaneStore {
public:
    PlaneStore() = default;
    PlaneStore(std::vector<T> samples) : own_(std::move(samples)) {}  // NOLINT: a plane is its samples
    PlaneStore(std::initializer_list<T> samples) : own_(samples) {}
    PlaneStore& operator=(std::vector<T> samples) {
        drop();
        own_ = std::move(samples);
        return *this;
    }
    PlaneStore& operator=(std::initializer_list<T> samples) {
        drop();
        own_ = std::vector<T>(samples);  // `= {}` releases the samples
        return *this;
    }

    // Points the store at `count` samples that `owner` keeps alive; any
    // samples of its own are released.
    void borrow(const T* samples, std::size_t count, std::shared_ptr<const void> owner) {
        std::vector<T>().swap(own_);
        borrowed_ = samples;
        count_ = count;
        owner_ = std::move(owner);
    }
    bool borrowed() const { return owner_ != nullptr; }

    const T* data() const { return owner_ ? borrowed_ : own_.data(); }
    std::size_t size() const { return owner_ ? count_ : own_.size(); }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    T* data() { return owned().data(); }
    T& operator[](std::size_t i) { return owned()[i]; }
    T* begin() { return owned().data(); }
    T* end() {
        std::vector<T>& samples = owned();
        return samples.data() + samples.size();
    }
    void assign(std::size_t count, const T& value) {
        drop();
        own_.assign(count, value);
    }
    void resize(std::size_t count) { owned().resize(count); }
    void push_back(const T& value) { owned().push_back(value); }
    void pop_back() { owned().pop_back(); }
    void clear() {
        drop();
        own_.clear();
    }

    friend bool operator==(const PlaneStore& a, const PlaneStore& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Lets go of borrowed samples without copying them.
    void drop() {
        owner_.reset();
        borrowed_ = nullptr;
        count_ = 0;
    }
    // The samples as a vector of the store's own, copied out of a borrowed
    // owner first.
    std::vector<T>& owned() {
        if (owner_) {
            own_.assign(borrowed_, borrowed_ + count_);
            drop();
        }
        return own_;
    }

    std::vector<T> own_;
    const T* borrowed_ = nullptr;
    std::size_t count_ = 0;
    std::shared_ptr<const void> owner_;
};

// A decoded video frame kept as planes. Y and A are width x height; U and V
// are ceil(width / 2^shiftW) x ceil(height / 2^shiftH). Rows are packed.
// The planes may borrow the decoded frame's own memory.
struct YuvPlanes {
    int width = 0;
    int height = 0;
    int shiftW = 0;
    int shiftH = 0;
    int bitDepth = 8;  // 8, 10 or 12
    bool alpha = false;
    int matrix = 709;  // 601, 709 or 2020
    bool fullRange = false;
    std::array<PlaneStore<std::uint8_t>, 4> planes8;    // Y, U, V, A when bitDepth is 8
    std::array<PlaneStore<std::uint16_t>, 4> planes16;  // Y, U, V, A above 8 bits, at that depth
};

// A picture uses at most one of its three stores; the others are empty.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;     // RGBA8, width x height x 4
    std::vector<std::uint16_t> pixels16;  // RGBA16, width x height x 4
    std::shared_ptr<const YuvPlanes> planes;
};

}  // namespace oxle::media
