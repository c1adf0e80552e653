// Process-wide media switches (GPU conversion of video planes, hardware
// decoding, simulated hardware failure) and the test of a video file by its
// extension.
// Thread rule: safe on any thread; the switches are atomics. An
// environment-backed switch reads its variable on first use unless a setter
// ran before.
#pragma once

#include <string_view>

namespace oxle::media {

// OXLE_GPU_YUV: video frames may leave the reader as YUV planes.
bool gpuVideoConversion();
void setGpuVideoConversion(bool on);

// OXLE_HW_DECODE: hardware decoding may be tried.
bool hwDecode();
void setHwDecode(bool on);

// A testing aid: every hardware-decoded frame counts as a hardware failure.
void simulateHwDecodeFailure(bool on);
bool hwDecodeFailureSimulated();

// How an environment-backed switch reads its variable (null when unset):
// on unless the first character is '0'.
bool switchFromEnvironment(const char* value);

bool videoImportSupported();

// The text after the last '.' (the whole path without one), in any case, is
// a video extension.
bool isVideoFile(std::string_view path);

}  // namespace oxle::media
