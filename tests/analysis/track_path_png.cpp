// track_path_png OUT.png: tracks a textured square moving on a curve while it
// turns and grows, through noise and a passing occluder, and writes the last
// frame with the true path (green), the tracked path (red) and the tracked
// box (yellow) drawn over it, to look at.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "analysis/region_tracker.h"
#include "synthetic_frames.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using oxle::core::Vec2;
using oxle::core::track::RegionTracker;
using oxle::core::track::Sample;

constexpr int kW = 480, kH = 320, kFrames = 48;

// The true pose at frame f. Over 48 frames the centre goes from x 120 to 360 while y rises from
// 170 to 80 halfway and returns; the square ends turned by 38.4 degrees and about 1.21 times as
// large.
oxle::test::Pose pose(int f) {
    const double t = f / static_cast<double>(kFrames);
    return {{120 + 240 * t, 170 - 90 * std::sin(t * std::numbers::pi)}, 0.8 * f, std::pow(1.004, f)};
}

oxle::test::FrameLook look(int f) {
    oxle::test::FrameLook l;
    l.noise = 0.02;
    // A new seed per frame makes the noise change; with one seed it would be a fixed pattern
    // standing still over the moving square.
    l.noiseSeed = static_cast<std::uint32_t>(f);
    // The bar moves 9 pixels a frame and the square 5, so it starts near the square's left edge
    // and crosses its centre around frame 18.
    const double x = 40 + 9 * f;
    l.occluder[0] = x;
    l.occluder[1] = 60;
    l.occluder[2] = x + 14;
    l.occluder[3] = 260;
    return l;
}

struct Canvas {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(kW * kH * 3);
    void dot(double x, double y, unsigned char r, unsigned char g, unsigned char b) {
        const auto ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
        // Dots outside the picture are dropped, so callers may draw lines that leave it.
        if (ix < 0 || iy < 0 || ix >= kW || iy >= kH) return;
        unsigned char* p = &rgb[static_cast<std::size_t>((iy * kW + ix) * 3)];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    void line(Vec2 a, Vec2 b, unsigned char r, unsigned char g, unsigned char bl) {
        // Two steps per pixel of length leave no gaps. The added 1 keeps the division below valid
        // when both ends coincide.
        const int steps = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) * 2) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = i / static_cast<double>(steps);
            dot(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, r, g, bl);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: track_path_png OUT.png\n");
        return 2;
    }
    RegionTracker tracker;
    tracker.options.mode = 1;
    // Smaller than the 120 pixel square, so the tracked box holds texture and no background at the
    // start.
    tracker.options.size = {64, 64};
    tracker.options.search = 24;
    Sample start;
    start.position = pose(0).centre;
    tracker.start(oxle::test::squareFrame(kW, kH, pose(0), look(0)), start);
    // Holding the start sample first makes the index equal the frame number, which the drawing
    // below relies on.
    std::vector<Sample> tracked{start};
    oxle::core::track::Gray last;
    double worst = 0;
    for (int f = 1; f <= kFrames; ++f) {
        last = oxle::test::squareFrame(kW, kH, pose(f), look(f));
        tracked.push_back(tracker.step(last));
        const Vec2 p = tracked.back().position, want = pose(f).centre;
        worst = std::max(worst, std::hypot(p.x - want.x, p.y - want.y));
    }
    Canvas c;
    // Noise can push a pixel slightly outside 0..1, so it is clamped before the cast; adding 0.5
    // rounds to the nearest value.
    for (std::size_t i = 0; i < last.pixels.size(); ++i)
        for (int k = 0; k < 3; ++k)
            c.rgb[i * 3 + static_cast<std::size_t>(k)] =
                static_cast<unsigned char>(std::clamp(last.pixels[i], 0.0f, 1.0f) * 255 + 0.5f);
    for (int f = 1; f <= kFrames; ++f) {
        c.line(pose(f - 1).centre, pose(f).centre, 40, 220, 60);
        const Sample& a = tracked[static_cast<std::size_t>(f - 1)];
        const Sample& b = tracked[static_cast<std::size_t>(f)];
        // Drawn 3 pixels lower so that a good track does not hide the true path. A segment with an
        // invalid end is left out.
        if (a.valid && b.valid) c.line({a.position.x, a.position.y + 3}, {b.position.x, b.position.y + 3}, 230, 40, 40);
    }
    const Sample& end = tracked.back();
    // 32 is half the tracked size set above and must change with it. Rotation is in degrees.
    const double t = end.rotation * std::numbers::pi / 180, h = 32 * end.scale;
    Vec2 corner[4];
    for (int k = 0; k < 4; ++k) {
        // The corners go round the box in order, (-h, -h), (h, -h), (h, h), (-h, h), so joining
        // neighbours draws its sides and not its diagonals.
        const double u = (k == 0 || k == 3) ? -h : h, v = k < 2 ? -h : h;
        corner[k] = {end.position.x + std::cos(t) * u - std::sin(t) * v,
                     end.position.y + std::sin(t) * u + std::cos(t) * v};
    }
    for (int k = 0; k < 4; ++k) c.line(corner[k], corner[(k + 1) % 4], 250, 220, 30);
    std::printf("worst position error %.3f px, last rotation %.2f (true %.2f), scale %.4f (true %.4f)\n", worst,
                end.rotation, pose(kFrames).degrees, end.scale, pose(kFrames).scale);
    // The exit code tells only whether the picture was written; the tracking error is printed, not
    // judged.
    return stbi_write_png(argv[1], kW, kH, 3, c.rgb.data(), kW * 3) ? 0 : 1;
}
