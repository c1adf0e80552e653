/*
 * Holds the drawing data of the icons and hands it out by id. A constant table gives each icon's
 * name, fill flag and SVG path text, and iconInfo turns an id into its row, with the one range
 * check that both lookups rely on. iconPath goes through it, parses the text on the first request
 * and keeps the result in a slot with the same index. Later requests return that same object, so
 * only icons that are asked for cost a parse.
 */
#include "ui/icons.h"

#include <array>
#include <optional>

namespace oxle::ui {
namespace {

// Rows are found by position, so they must stand in the order of Icon: Play has the value 8 and is
// row 8. Fewer rows than kIconCount would compile and leave blank ones at the end; more would not
// compile. In the paths, capitals are absolute and small letters relative: M5 3v10l8-5Z runs
// (5,3), (5,13), (13,8) and back. Circles are two half arcs, because an SVG arc that ends where it
// starts draws nothing. Adjacent string pieces join, so a space at a break counts.
constexpr std::array<IconInfo, kIconCount> kIcons{{
    {"Pointer", false, "M4 2.5v10.5l3-3 2 4.5 2-1-2-4.5h4Z"},
    {"HandTool", false,
     "M5 8.5V4.5a1 1 0 0 1 2 0V8M7 7.5V3a1 1 0 0 1 2 0v4.5M9 7.5V4a1 1 0 0 1 2 0v4M11 6a1 1 0 0 1 2 0v4a4.5 4.5 0 0 "
     "1-4.5 "
     "4.5H8a4 4 0 0 1-3.4-1.9L2.7 9.7a1 1 0 0 1 1.6-1.2L5 9.5"},
    {"Zoom", false, "M7 2.5a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9ZM10.3 10.3L13.5 13.5"},
    {"Rotate", false, "M12.5 8A4.5 4.5 0 1 1 11.2 4.8M11.5 2v3h-3"},
    {"Rectangle", false, "M4 3h8a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Z"},
    {"Ellipse", false, "M8 3a6 5 0 1 0 0 10a6 5 0 1 0 0-10Z"},
    {"Pen", false, "M11 2.5l2.5 2.5L5.5 13H3v-2.5ZM9.5 4l2.5 2.5"},
    {"TextTool", false, "M3.5 3.5h9M8 3.5V13M6 13h4"},
    {"Play", true, "M5 3v10l8-5Z"},
    {"Pause", true, "M4 3h3v10H4ZM9 3h3v10H9Z"},
    {"ChevronLeft", false, "M10 3L5 8l5 5"},
    {"ChevronRight", false, "M6 3l5 5-5 5"},
    {"SkipBack", true, "M3 3h2v10H3ZM13 3v10L6 8Z"},
    {"SkipForward", true, "M11 3h2v10h-2ZM3 3v10l7-5Z"},
    {"BackArrow", false, "m10 3-5 5 5 5"},
    {"DisclosureClosed", false, "M6 3l5 5-5 5"},
    {"DisclosureOpen", false, "M3.5 6L8 10.5L12.5 6"},
    {"Eye", false,
     "M1.5 8C3.5 4.5 5.5 3.5 8 3.5S12.5 4.5 14.5 8C12.5 11.5 10.5 12.5 8 12.5S3.5 11.5 1.5 8ZM8 6a2 2 0 1 0 0 4a2 2 0 "
     "1 0 0-4Z"},
    {"Stopwatch", false, "M8 4.5a4.75 4.75 0 1 0 0 9.5a4.75 4.75 0 1 0 0-9.5ZM8 9.25V6.5M6.5 1.5h3M8 1.5v3M12 4.5l1-1"},
    {"Plus", false, "M8 3v10M3 8h10"},
    {"Folder", false, "M2 4.5A1 1 0 0 1 3 3.5h3l1.5 1.5H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1Z"},
    {"Film", false, "M2.5 3h11v10h-11ZM5 3v10M11 3v10"},
    {"Image", false, "M2.5 3h11v10h-11ZM2.5 11l3.5-3.5 3 3 2-2 2.5 2.5M11 5a1 1 0 1 0 0 2a1 1 0 1 0 0-2Z"},
    {"Solid", true, "M4 3h8a1.5 1.5 0 0 1 1.5 1.5v7A1.5 1.5 0 0 1 12 13H4a1.5 1.5 0 0 1-1.5-1.5v-7A1.5 1.5 0 0 1 4 3Z"},
    {"Search", false, "M7 2.5a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9ZM10.3 10.3L13.5 13.5"},
    {"Close", false, "M4 4l8 8M12 4l-8 8"},
    {"More", true,
     "M2.25 8a1.25 1.25 0 1 0 2.5 0a1.25 1.25 0 1 0-2.5 0ZM6.75 8a1.25 1.25 0 1 0 2.5 0a1.25 1.25 0 1 0-2.5 0ZM11.25 "
     "8a1.25 1.25 0 1 0 2.5 0a1.25 1.25 0 1 0-2.5 0Z"},
    {"TriangleLeft", true, "M11 3v10L4 8Z"},
    {"TriangleRight", true, "M5 3v10l7-5Z"},
    {"AddBox", false, "M3.5 2.5h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1ZM8 5v6M5 8h6"},
    {"Adjust", false, "M8 2.5a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11ZM8 2.5v11"},
    {"Camera", false, "M2 4.5h8v7H2ZM10 7l4-2.5v7L10 9"},
    {"Light", false, "M6 12.5h4M6.5 14.5h3M6 10.5C6 9 4 8 4 5.8a4 4 0 0 1 8 0C12 8 10 9 10 10.5Z"},
    {"Sphere", false, "M8 2a6 6 0 1 0 0 12a6 6 0 1 0 0-12ZM8 2a2.5 6 0 1 0 0 12a2.5 6 0 1 0 0-12ZM2 8h12"},
    {"Cube", false, "M8 1.5l5.5 3v7L8 14.5l-5.5-3v-7ZM2.5 4.5L8 7.5l5.5-3M8 7.5v7"},
    {"Scissors", false,
     "M4.5 9.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4ZM11.5 9.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4ZM5.8 10L12 2M10.2 10L4 2"},
    {"Duplicate", false, "M5.5 5.5h8v8h-8ZM10.5 5.5v-3h-8v8h3"},
    {"ArrowOutRight", false, "M7 2.5H3.5v11H7M7 8h7M11.5 5.5L14 8l-2.5 2.5"},
    {"ArrowOutLeft", false, "M9 2.5h3.5v11H9M9 8H2M4.5 5.5L2 8l2.5 2.5"},
    {"Magnet", false, "M3 2.5h3v6a2 2 0 0 0 4 0v-6h3v6a5 5 0 0 1-10 0ZM3 5.5h3M10 5.5h3"},
    {"Undo", false, "M5.5 3.5L2.5 6.5l3 3M2.5 6.5H10a3.5 3.5 0 0 1 0 7H7"},
    {"Redo", false, "M10.5 3.5l3 3-3 3M13.5 6.5H6a3.5 3.5 0 0 0 0 7h3"},
    {"FilmStrip", false, "M2.5 2.5h11v11h-11ZM5 2.5v11M11 2.5v11M2.5 5H5M2.5 8H5M2.5 11H5M11 5h2.5M11 8h2.5M11 11h2.5"},
    {"Speaker", false, "M2.5 6H5l3.5-3v10L5 10H2.5ZM11 5.5a3.5 3.5 0 0 1 0 5M12.8 3.5a6 6 0 0 1 0 9"},
    {"Link", false,
     "M6.5 9.5l3-3M7 4.5l1.2-1.2a2.5 2.5 0 0 1 3.5 3.5L10.5 8M9 11.5l-1.2 1.2a2.5 2.5 0 0 1-3.5-3.5L5.5 8"},
    {"Copy", false,
     "M6.5 5.5h6a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-6a1 1 0 0 1-1-1v-6a1 1 0 0 1 1-1ZM10.5 5.5v-2a1 1 0 0 0-1-1h-6a1 1 0 0 "
     "0-1 1v6a1 1 0 0 0 1 1h2"},
    {"Paste", false, "M5.5 3H4a1 1 0 0 0-1 1v9a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1V4a1 1 0 0 0-1-1h-1.5M6 2h4v2H6Z"},
    {"CopyPlus", false,
     "M6.5 5.5h6a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-6a1 1 0 0 1-1-1v-6a1 1 0 0 1 1-1ZM10.5 5.5v-2a1 1 0 0 0-1-1h-6a1 1 0 0 "
     "0-1 1v6a1 1 0 0 0 1 1h2M9.5 7.5v4M7.5 9.5h4"},
    {"Graph", false, "M2.5 2v11.5H14M4.5 11C7 11 7.5 4 13 4"},
    {"Chip", false,
     "M4.5 4.5h7v7h-7ZM6.5 2v2.5M9.5 2v2.5M6.5 11.5V14M9.5 11.5V14M2 6.5h2.5M2 9.5h2.5M11.5 6.5H14M11.5 9.5H14"},
    {"Sidebar", false, "M2.5 3h11v10h-11ZM6 3v10M10.5 6.5L9 8l1.5 1.5"},
    {"Marker", false, "M4 2.5h8v6L8 13 4 8.5Z"},
    {"Particles", true,
     "M2.9 4a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0ZM8.9 3a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0ZM11.4 8a1.1 1.1 "
     "0 1 "
     "0 2.2 0a1.1 1.1 0 1 0 -2.2 0ZM5.4 9a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0ZM8.4 12.5a1.1 1.1 0 1 0 2.2 0a1.1 "
     "1.1 "
     "0 1 0 -2.2 0ZM2.4 12.5a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0Z"},
    {"FontTool", false, "M4 11.5L8 2.5l4 9M5.5 8.5h5M2.5 14h11"},
    {"Brush", false, "M11.5 2.5a1.5 1.5 0 0 1 2 2L12 6l1 1-1 1-4-4 1-1 1 1ZM9.5 5.5l-6 6-.5 1.5 1.5-.5 6-6"},
    {"Star", false, "M8 2.4L9.53 6.5L13.9 6.68L10.47 9.4L11.64 13.62L8 11.2L4.36 13.62L5.53 9.4L2.1 6.68L6.47 6.5Z"},
    {"Wave", false, "M1.5 8C3 5 4.5 5 6 8S9 11 10.5 8 13.5 5 14.5 7"},
    {"Swap", false, "M1.5 5h4v6h-4ZM10.5 5h4v6h-4ZM7 8h2.5M8.3 6.7L9.5 8 8.3 9.3"},
    {"Waveform", false, "M2.5 6.5v3M5 4v8M7.5 2.5v11M10 5v6M12.5 7v2"},
    {"Slope", false, "M2 12.5L5.5 4h5L14 12.5"},
}};

}  // namespace

// An Icon can hold a number that has no enumerator, for instance after a cast, so the id is tested
// rather than assumed. The row belongs to a constant table, so the pointer stays good for the
// whole run.
const IconInfo* iconInfo(Icon icon) {
    const auto id = static_cast<std::int32_t>(icon);
    // The signed type lets -1 fail the first test; 59 is the last id that passes.
    if (id < 0 || id >= kIconCount) return nullptr;
    return &kIcons[static_cast<std::size_t>(id)];
}

const Path* iconPath(Icon icon) {
    // An empty optional means not parsed yet, which is distinct from a stored path with nothing in
    // it. Filling a slot takes no lock, hence the single-thread rule.
    static std::array<std::optional<Path>, kIconCount> cache;
    const IconInfo* info = iconInfo(icon);
    // This has to come before the slot is picked, since the array access below checks no range
    // itself.
    if (!info) return nullptr;
    auto& slot = cache[static_cast<std::size_t>(icon)];
    if (!slot) slot = parseSvgPath(info->path);
    // The array is static and a filled slot is not assigned again, so a caller may keep the
    // pointer between paints.
    return &*slot;
}

}  // namespace oxle::ui
