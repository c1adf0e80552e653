/*
 * Keeps the process-wide media switches in atomics and tells video files by their extension. The
 * two switches backed by the environment hold a number that starts as unread and is settled to 0
 * or 1 by readSwitch or by a setter, whichever comes first; the simulated failure is a plain flag
 * that starts off.
 */
#include "media/switches.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace oxle::media {

namespace {

constexpr std::int32_t kNotRead = -1;

std::atomic<std::int32_t> g_gpuYuv{kNotRead};
std::atomic<std::int32_t> g_hwDecode{kNotRead};
std::atomic<bool> g_hwDecodeFails{false};

// Once 0 or 1 is stored the variable is no longer consulted, so changing it later in the process
// has no effect.
bool readSwitch(std::atomic<std::int32_t>& state, const char* variable) {
    std::int32_t v = state.load();
    if (v < 0) {
        v = switchFromEnvironment(std::getenv(variable)) ? 1 : 0;
        state.store(v);
    }
    return v != 0;
}

// Must stay lower-case, as the extension is lower-cased before the comparison.
constexpr std::array<std::string_view, 14> kVideoExtensions = {"mp4", "mov",  "m4v", "mkv",  "webm", "avi", "mxf",
                                                               "mts", "m2ts", "mpg", "mpeg", "wmv",  "flv", "3gp"};

}  // namespace

// Only the first character counts: "0" and "01" switch off, while "false" leaves the switch on.
bool switchFromEnvironment(const char* value) { return value == nullptr || value[0] != '0'; }

bool gpuVideoConversion() { return readSwitch(g_gpuYuv, "OXLE_GPU_YUV"); }
void setGpuVideoConversion(bool on) { g_gpuYuv.store(on ? 1 : 0); }

bool hwDecode() { return readSwitch(g_hwDecode, "OXLE_HW_DECODE"); }
void setHwDecode(bool on) { g_hwDecode.store(on ? 1 : 0); }

void simulateHwDecodeFailure(bool on) { g_hwDecodeFails.store(on); }
bool hwDecodeFailureSimulated() { return g_hwDecodeFails.load(); }

bool videoImportSupported() { return true; }

bool isVideoFile(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string ext = base::lowerAscii(dot == std::string_view::npos ? path : path.substr(dot + 1));
    return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), ext) != kVideoExtensions.end();
}

}  // namespace oxle::media
