// The frame renderer under its start-up switches. The switches are read once
// per program, so every test here sets its own before it renders and CTest
// runs each in a process of its own.
#include "ox3d/render_scene.h"

#include "ox3d/camera.h"
#include "ox3d/raster_build.h"
#include "ox3d/raster_work.h"
#include "ox3d/render_switches.h"
#include "ox3d/shadow_map.h"
#include "render_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ox3d {
namespace {

// Sets the process's switches for one test and puts them back after it.
class Switched : public ::testing::Test {
protected:
    void TearDown() override {
        renderSwitches() = saved_;
        setRasterBackend({});
    }
    RenderSwitches& switches() { return renderSwitches(); }
    // Installs a backend that counts its calls and the shadow maps handed
    // over with their depth already drawn.
    void countingBackend() {
        setRasterBackend([this](const RasterWork& w, float* colour, float*) {
            ++calls_;
            drawnMaps_ += static_cast<int>(
                std::count_if(w.shadows.begin(), w.shadows.end(), [](const auto& s) { return s.depth != nullptr; }));
            if (colour) std::fill(colour, colour + 4 * w.outWidth * w.outHeight, 0.5f);
            return true;
        });
    }
    int calls_ = 0;
    int drawnMaps_ = 0;

private:
    RenderSwitches saved_ = renderSwitches();
};

constexpr int kW = 64, kH = 48;

RenderOptions options() {
    RenderOptions o;
    o.width = kW;
    o.height = kH;
    o.supersample = 1;
    o.draft = true;
    return o;
}

TEST_F(Switched, CpuSwitchKeepsFrameAndMapsOffTheBackend) {
    switches().cpuOnly = true;
    countingBackend();
    clearShadowCache();
    const size_t planned = plannedShadowMapCount();
    std::vector<float> out(4 * kW * kH);
    RenderStats stats;
    ASSERT_TRUE(renderScene(test::cubeScene(), options(), out.data(), &stats));
    EXPECT_EQ(stats.note, "OX3D_CPU set -> CPU");
    EXPECT_FALSE(stats.onGpu);
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(cachedShadowMapCount(), 1u) << "the map was drawn on the CPU";
    EXPECT_EQ(plannedShadowMapCount(), planned);
}

TEST_F(Switched, CpuShadowsSwitchDrawsMapsForTheBackend) {
    switches().cpuShadows = true;
    countingBackend();
    clearShadowCache();
    std::vector<float> out(4 * kW * kH);
    RenderStats stats;
    ASSERT_TRUE(renderScene(test::cubeScene(), options(), out.data(), &stats));
    EXPECT_EQ(stats.note, "WebGPU");
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(drawnMaps_, 1) << "the backend gets the map already drawn";
    EXPECT_EQ(cachedShadowMapCount(), 1u);
}

TEST_F(Switched, DepthViewShowsDepthAroundTheFocus) {
    switches().debugDepth = true;
    Scene s = test::cubeScene();
    s.camera.dof = true;
    s.camera.focusDistance = 5;
    std::vector<float> out(4 * kW * kH), depth(kW * kH);
    RenderOptions o = options();
    o.depthOut = depth.data();
    RenderStats stats;
    ASSERT_TRUE(renderScene(s, o, out.data(), &stats));
    EXPECT_EQ(stats.totalMs, 0) << "the depth view ends the frame early";
    const auto [x, y] = test::pixelOf(s, kW, kH, {1.8f, 0, 1.5f});
    const CameraSetup cam = setupCamera(s.camera, AABB{}, kW, kH, {0, 0, 0});
    const float d = -transformPoint(cam.view, {1.8f, 0, 1.5f}).z;
    const float* p = out.data() + 4 * (y * kW + x);
    EXPECT_NEAR(p[0], std::clamp((d + 1.5f - 5) / 3, 0.0f, 1.0f), 0.03f);
    EXPECT_FLOAT_EQ(p[3], 1);
    const float* sky = out.data() + 4 * ((kH - 2) * kW + 1);
    EXPECT_FLOAT_EQ(sky[3], 0);
    EXPECT_FLOAT_EQ(sky[0], 0);
}

}  // namespace
}  // namespace ox3d
