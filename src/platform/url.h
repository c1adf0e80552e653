// The few URL forms the desktop services hand to other programs.
// Thread rule: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace oxle::platform {

// Percent-encodes every byte of a path except letters, digits, "-._~" and
// "/", so the result holds no space, quote, backslash or control character.
std::string percentEncodePath(std::string_view path);

// "file://" and the percent-encoded absolute form of `path` (relative paths
// are taken from the working folder); empty when there is no such form.
std::string fileUrl(std::string_view path);

// True for an http or https address with a host and only characters that an
// address may hold.
bool isWebAddress(std::string_view address);

}  // namespace oxle::platform
