// The Tracer effect ("oxle.tracer"): finds bright blobs in the layer's
// picture on a reduced grid read back from the device, follows them from
// frame to frame with stable track ids and draws over the footage, either
// on a CPU picture that is uploaded back or, by default, as a recording
// that the "tracer-draw" kernel replays. Also the process-wide label text
// hooks the font library answers.
//
// Thread rule: a Tracer may encode on several threads at once; instance
// states and the performance sums have their own locks. The label hooks are
// safe on any thread; setting them replaces both at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "gpu/context.h"
#include "effects/label_text.h"

namespace oxle::effects {

constexpr std::string_view kTracerId = "oxle.tracer";

// The two label hooks, both empty until installed: a line's width in
// pixels, and its coverage mask (true when a mask with area was made).
struct TextRaster {
    std::function<float(const TextFont& font, float pixelSize, std::string_view line)> measure;
    std::function<bool(const TextFont& font, float pixelSize, std::string_view line, TextMask& mask)> rasterise;
};
void setTextRaster(TextRaster raster);
TextRaster textRaster();

// The record of the "tracer-sample" kernel (32 bytes).
struct TracerSampleParams {
    std::int32_t ox = 0, oy = 0, cw = 1, ch = 1, lowW = 1, lowH = 1;
    float sx = 1, sy = 1;
};
static_assert(sizeof(TracerSampleParams) == 32);

// The canvas of a W x H texture for a layer box of size (bw, bh) at
// `scale`: its size, clamped to 1..W and 1..H, and its centred origin.
struct TracerCanvasBox {
    std::int32_t cw = 1, ch = 1, ox = 0, oy = 0;
};
TracerCanvasBox tracerCanvasBox(std::int32_t W, std::int32_t H, double bw, double bh, double scale);

namespace tracer {
struct TRParams;
}
// Whether a frame reads the whole picture back: with OXLE_TRACER_CPU, or
// for the "Depth Map" rectangles; otherwise only the detection grid.
bool tracerFullReadback(const tracer::TRParams& params, bool cpuPath);

// floor(layerTime x max(frameRate, 1) + 0.5).
std::int32_t tracerFrameIndex(double layerTime, double frameRate);

// One line of the performance log.
struct TracerPerfSums {
    double readback = 0, split = 0, detect = 0, draw = 0, other = 0, upload = 0;
    std::int32_t frames = 0;
};
std::string tracerPerfLine(std::int32_t W, std::int32_t H, const TracerPerfSums& sums);
// Appends the line to the file at `path` only when it is, or can be made
// as, a regular file of this user: links are not followed. False when not
// written.
bool appendPerfLine(const char* path, std::string_view line);

std::unique_ptr<Effect> makeTracer(gpu::Context& context);
std::span<const ParamSpec> tracerParams();

}  // namespace oxle::effects
