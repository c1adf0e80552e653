#include "ui/ink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/parallel.h"

namespace oxle::ui {
namespace {

// The first and one past the last inked pixel of a row; first == width for
// an empty row. Eight pixels are or-ed at a time, so empty stretches, which
// are most of a layer, are passed over quickly.
void inkedSpan(const std::uint32_t* row, int width, int* first, int* last) {
    constexpr int kStep = 8;
    int x = 0;
    for (; x + kStep <= width; x += kStep) {
        std::uint32_t any = 0;
        for (int i = 0; i < kStep; ++i) any |= row[x + i];
        if (any) break;
    }
    while (x < width && row[x] == 0) ++x;
    *first = x;
    if (x == width) {
        *last = x;
        return;
    }
    int end = width;
    while (end > x && row[end - 1] == 0) --end;
    *last = end;
}

}  // namespace

InkBox inkedBox(const std::uint8_t* pixels, int width, int height, int rowBytes) {
    if (!pixels || width <= 0 || height <= 0) return {};
    // One span per row, kept between calls so a warm layer allocates nothing.
    thread_local std::vector<int> firsts, lasts;
    const auto rows = static_cast<std::size_t>(height);
    if (firsts.size() < rows) {
        firsts.resize(rows);
        lasts.resize(rows);
    }
    int* first = firsts.data();
    int* last = lasts.data();
    base::parallelFor({0, height}, 32, [&](base::IndexRange range) {
        std::vector<std::uint32_t> unaligned;  // only for rows not 4-byte aligned, which Cairo never makes
        for (std::int64_t y = range.begin; y < range.end; ++y) {
            const std::uint8_t* bytes = pixels + y * rowBytes;
            const auto* row = reinterpret_cast<const std::uint32_t*>(bytes);
            if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::uint32_t) != 0) {
                unaligned.resize(static_cast<std::size_t>(width));
                std::memcpy(unaligned.data(), bytes, static_cast<std::size_t>(width) * 4);
                row = unaligned.data();
            }
            inkedSpan(row, width, &first[y], &last[y]);
        }
    });
    InkBox box{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        if (first[y] >= last[y]) continue;
        box.x0 = std::min(box.x0, first[y]);
        box.x1 = std::max(box.x1, last[y]);
        box.y0 = std::min(box.y0, y);
        box.y1 = y + 1;
    }
    return box.empty() ? InkBox{} : box;
}

}  // namespace oxle::ui
