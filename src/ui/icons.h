// The toolkit's 60 built-in vector icons: each an SVG path on a 16 x 16 grid,
// filled or stroked (width 1.4, round caps and joins).
// Thread rule: the tables are immutable; iconPath's cache is UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/svg_path.h"

namespace oxle::ui {

enum class Icon : std::int32_t {
    Pointer,
    HandTool,
    Zoom,
    Rotate,
    Rectangle,
    Ellipse,
    Pen,
    TextTool,
    Play,
    Pause,
    ChevronLeft,
    ChevronRight,
    SkipBack,
    SkipForward,
    BackArrow,
    DisclosureClosed,
    DisclosureOpen,
    Eye,
    Stopwatch,
    Plus,
    Folder,
    Film,
    Image,
    Solid,
    Search,
    Close,
    More,
    TriangleLeft,
    TriangleRight,
    AddBox,
    Adjust,
    Camera,
    Light,
    Sphere,
    Cube,
    Scissors,
    Duplicate,
    ArrowOutRight,
    ArrowOutLeft,
    Magnet,
    Undo,
    Redo,
    FilmStrip,
    Speaker,
    Link,
    Copy,
    Paste,
    CopyPlus,
    Graph,
    Chip,
    Sidebar,
    Marker,
    Particles,
    FontTool,
    Brush,
    Star,
    Wave,
    Swap,
    Waveform,
    Slope,
};
constexpr int kIconCount = 60;

struct IconInfo {
    std::string_view name;
    bool filled = false;
    std::string_view path;  // SVG path text on the 16-unit grid
};

// The row of the icon; null for an id outside 0..59.
const IconInfo* iconInfo(Icon icon);

// The parsed path, made on first use and kept for the process (a path that
// fails to parse stays empty); null for an id outside 0..59. UI thread only.
const Path* iconPath(Icon icon);

}  // namespace oxle::ui
