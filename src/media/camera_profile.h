// The camera log colour profile of a QuickTime/MP4 file, read from the
// capture metadata that cameras write into its top-level boxes.
// Thread rule: no shared state; safe on any thread.
#pragma once

#include <istream>
#include <string>

namespace oxle::media {

// "slog2-sgamut", "slog3-sgamut3", "slog3-sgamut3cine", or empty when the
// file cannot be read, its boxes are broken or it has no such metadata.
std::string cameraColorProfile(const std::string& path);

// The same for the bytes of a seekable stream.
std::string cameraColorProfile(std::istream& in);

}  // namespace oxle::media
