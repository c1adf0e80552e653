// The two texts of an AI Mask effect: "aiMask.prompts", the points placed on
// frames of the footage, and "aiMask.ops", the list of computed mask runs;
// and the choice of the run that serves a frame.
// Pure functions, safe on any thread (lookup asks the mask store). Numbers
// are written and read by the C locale's rules whatever the process locale.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core::aimask {

// One prompt point, in fractions of the source image's width and height.
struct Point {
    double x = 0;
    double y = 0;
    std::int32_t label = 0;  // 0 outside, 1 on the object, 2 and 3 the corners of a box
};

using Prompts = std::map<std::int64_t, std::vector<Point>>;

// One mask run: its store key and the source frames first to last it covers.
struct Op {
    std::string key;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

std::string encodePrompts(const Prompts& prompts);
Prompts decodePrompts(std::string_view text);
std::string encodeOps(const std::vector<Op>& ops);
// Entries whose key is not a store key are dropped, so a project's text can
// never name a file outside the store folder.
std::vector<Op> decodeOps(std::string_view text);

// The latest run covering the frame whose mask of that frame is stored.
std::optional<Op> lookup(const std::vector<Op>& ops, std::int64_t frame);

}  // namespace oxle::core::aimask
