// Buffers for key material that wipe themselves when they go, on every path
// out of a function, error paths and exceptions included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oxle::script::pkg {

// Overwrites memory with zeros in a way the compiler may not drop.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);                 // wipes the bytes, then empties the text
void wipe(std::vector<std::uint8_t>& bytes);  // wipes the bytes, then empties the vector

template <std::size_t N>
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(bytes_.data(), N); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

// A byte buffer of any length with the same rule.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size = 0) : bytes_(size) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(bytes_); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace oxle::script::pkg
