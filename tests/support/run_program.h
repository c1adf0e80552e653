// Runs an installed program (found on PATH, started without a shell) and
// collects its standard output, for tests that check files with FFmpeg's
// own tools.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oxle::testing {

// The program's standard output, or empty when it could not be started or
// did not exit with status 0.
std::optional<std::string> runProgram(const std::vector<std::string>& args);

// ffprobe's facts of every stream of a file, one key-value map per stream in
// stream order (codec_name, width, height, pix_fmt, sample_rate, channels,
// nb_read_frames, profile, codec_tag_string, duration, ...). Frames are
// counted by decoding. Empty when ffprobe fails.
std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path);

}  // namespace oxle::testing
