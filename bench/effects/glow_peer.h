// FFmpeg's nearest chain to the Glow effect, as a filter graph text: the
// frame split, each copy blurred by gblur with the sigma of one of the
// glow's blurs (radius size x k^2 texels, k = 1 .. samples, no wider than the
// frame's diagonal; the glow's blur is a Gaussian of sigma R / 4.08), and the
// blurs screened onto the frame one after another by blend.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace oxle::bench {

inline std::string glowPeerGraph(double size, int samples, int width, int height) {
    constexpr double kSigmaPerRadius = 1 / 4.08;
    const double diagonal = std::sqrt(double(width) * width + double(height) * height);
    std::string graph = "split=" + std::to_string(samples + 1);
    char part[96];
    for (int k = 0; k <= samples; ++k) {
        std::snprintf(part, sizeof part, "[s%d]", k);
        graph += part;
    }
    for (int k = 1; k <= samples; ++k) {
        std::snprintf(part, sizeof part, ";[s%d]gblur=sigma=%.4f[b%d]", k,
                      std::min(size * k * k, diagonal) * kSigmaPerRadius, k);
        graph += part;
    }
    // Screened one after another onto the frame: [s0][b1] -> [m1], [m1][b2] -> [m2] ...
    for (int k = 1; k <= samples; ++k) {
        if (k == 1) {
            std::snprintf(part, sizeof part, ";[s0][b1]blend=all_mode=screen");
        } else {
            std::snprintf(part, sizeof part, ";[m%d][b%d]blend=all_mode=screen", k - 1, k);
        }
        graph += part;
        if (k < samples) {
            std::snprintf(part, sizeof part, "[m%d]", k);
            graph += part;
        }
    }
    return graph;
}

}  // namespace oxle::bench
