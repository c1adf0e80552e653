// The colour grade effect: a layer's grade applied per pixel on straight
// display values. The input profile takes the picture to scene-linear AP1
// (a camera curve and gamut, or Rec.709 through the inverse tone mapping);
// exposure, white balance, the wheels and contrast work in ACEScct; the look
// (hue, saturation, Color Warper) works in the JMh space of the ACES 2.0
// model; the ACES 2.0 output transform or the Classic curve maps the scene to
// Rec.709, encoded with a 2.4 power and soft black and white points. Alpha
// passes through.
//
// A grade whose settings hold from frame to frame is applied through a table
// baked from the per-pixel grade (grade_table.h); small pictures with new
// settings are graded per pixel.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// pool textures and tables are reused by each encode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "color/grade.h"
#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/grade_kernel.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"
#include "gpu/texel.h"

namespace oxle::effects {

class GradeTables;

constexpr std::string_view kGradeId = "oxle.grade";

std::unique_ptr<Effect> makeGrade(gpu::Context& context);
// Empty: the grade is put in front of a layer's effects by scene evaluation
// and is not a catalogue effect.
std::span<const ParamSpec> gradeParams();

class Grade final : public Effect {
public:
    // The kernel's uniform block (1,104 bytes, uniform layout). Rows and
    // triples fill x, y, z of a vec4 with w = 0.
    struct Params {
        float inRow[3][4]{};  // input gamut to AP1
        float lift[4]{};
        float gammaInv[4]{};
        float gain[4]{};
        float offset[4]{};
        float ap1to0[3][4]{};
        float ap0to1[3][4]{};
        float ap0toDwg[3][4]{};
        float dwgTo709[3][4]{};
        float rec709toDwg[3][4]{};
        float dwgToAp0[3][4]{};
        float warp[36][4]{};  // point i in floats 2i (degrees) and 2i + 1 (factor)
        float exposure = 1;   // 2 to the power of the stops
        float contrast = 1;
        float pivot = 0;
        float saturation = 1;
        std::int32_t curve = 0;
        std::int32_t legal = 0;
        std::int32_t bitDepth = 10;
        float ap1Upper = 0;
        float hue = 0;
        std::int32_t toneMapping = 0;
        std::int32_t look = 0;
        float blackPoint = 0;
        float classic[4]{};  // m, s, g, t
        std::int32_t warpHues = 6;
        std::int32_t warpRings = 4;
        float whitePoint = 1;
        float pad2 = 0;
        float ringSat[8]{};
        float balance[4]{};
    };

    explicit Grade(gpu::Context& context);
    ~Grade() override;

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    // Frees the tables unused since then.
    void releaseUnusedSince(double time) override;

    // The grade values of the scene effect (into `values`, whose warp points
    // keep their storage between calls) and the uniform block made of them.
    static Params params(const core::SceneEffect& effect, color::GradeValues& values);
    static Params params(const core::SceneEffect& effect);
    // One straight display-encoded texel through the grade; `table` is the
    // ACES table of color::aces2::gpuTable().
    static gpu::Float4 gradeTexel(const Params& p, const float* table, gpu::Float4 px);
    // gradeTexel in its two steps: the colour's linear Rec.709 display light
    // (not yet clamped), then one channel of that light as shown (clamped,
    // encoded with the 2.4 power, black and white points moved).
    static gradefx::Vec3 displayLight(const Params& p, const float* table, gpu::Float4 px);
    static float shownValue(const Params& p, float light);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel kernel_;
    gpu::Buffer table_;
    std::uint64_t tableBytes_ = 0;
    color::GradeValues values_;
    std::unique_ptr<GradeTables> tables_;
};

}  // namespace oxle::effects
