// Holders that keep a large block of a record out of line, so a record whose
// kind never uses the block stays small and a long list of such records
// stays dense in memory. Both copy their block with the record (plain value
// semantics, no sharing between copies) and are as safe across threads as
// the block itself: const reads never change them.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace oxle::core {

// A block that may be absent, as std::optional<T> is, held out of line.
// Moving leaves the source empty. Two boxes compare equal when both are
// empty or both hold equal blocks, as two optionals do.
template <class T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(const OptionalBox& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this == &other) return *this;
        if (!other.p_) {
            p_.reset();
        } else {
            *this = *other.p_;
        }
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    // Writes into the block already held, else into a new one.
    OptionalBox& operator=(T value) {
        if (p_) {
            *p_ = std::move(value);
        } else {
            p_ = std::make_unique<T>(std::move(value));
        }
        return *this;
    }
    OptionalBox& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    ~OptionalBox() = default;

    bool has_value() const { return p_ != nullptr; }  // NOLINT: spelled as std::optional spells it
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    T& operator*() { return *p_; }
    T* operator->() { return p_.get(); }
    void reset() { p_.reset(); }
    // A new block made from the arguments, in place of any block held.
    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    // A copy of the block, or the fallback when there is none.
    template <class U>
    T value_or(U&& fallback) const {  // NOLINT: spelled as std::optional spells it
        return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return *a.p_ == *b.p_;
    }
    friend bool operator==(const OptionalBox& a, const T& b) { return a.p_ && *a.p_ == b; }

private:
    std::unique_ptr<T> p_;
};

// A block that always has a value. Until written it holds nothing and reads
// give the block's defaults, without allocating; `edit()` makes room for a
// writable copy of those defaults.
template <class T>
class Boxed {
public:
    Boxed& operator=(T value) {
        box_ = std::move(value);
        return *this;
    }

    const T& get() const { return box_ ? *box_ : defaults(); }
    operator const T&() const { return get(); }  // NOLINT: reads pass the block on as it is
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // The block to write, allocated with its defaults on first use.
    T& edit() {
        if (!box_) box_ = T{};
        return *box_;
    }
    // Back to the defaults, holding nothing.
    void reset() { box_.reset(); }

private:
    static const T& defaults() {
        static const T kDefaults{};
        return kDefaults;
    }

    OptionalBox<T> box_;
};

}  // namespace oxle::core
