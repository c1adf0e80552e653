/*
 * Builds and checks URL text without any network access. fileUrl makes a path absolute and passes
 * it through percentEncodePath, while isWebAddress is a separate syntax test that looks up no
 * host.
 */
#include "platform/url.h"

#include "base/ascii.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace oxle::platform {

namespace {

// The parameter is unsigned because std::isalnum is undefined for negative char values.
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::string percentEncodePath(std::string_view path) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || c == '/') {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes %20 and the byte 0xC3 becomes %C3.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return encoded;
}

std::string fileUrl(std::string_view path) {
    if (path.empty()) return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return {};
    // The absolute path brings its own leading slash, so "/tmp/x/../a b" gives the prefix followed
    // by /tmp/a%20b.
    return "file://" + percentEncodePath(absolute.lexically_normal().string());
}

bool isWebAddress(std::string_view address) {
    std::size_t schemeLength = 0;
    if (base::startsWithIgnoringAsciiCase(address, "https://")) {
        schemeLength = 8;
    } else if (base::startsWithIgnoringAsciiCase(address, "http://")) {
        schemeLength = 7;
    } else {
        return false;
    }
    constexpr std::string_view kAllowedMarks = "-._~:/?#[]@!$&'()*+,;=%";
    for (char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && kAllowedMarks.find(ch) == std::string_view::npos) return false;
    }
    const std::string_view rest = address.substr(schemeLength);
    // Without a path, query or fragment this is npos, and substr then takes everything to the end.
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, hostEnd);
    // The host follows the last "@": "user@host:80" leaves "host:80".
    const std::size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A leading colon means a port without a host, as in ":80".
    return !host.empty() && host.front() != ':';
}

}  // namespace oxle::platform
