// What the script host, script run and file-answer tests share: the GPU
// fixture on a small composition (whose headless window and dialog fake the
// application-state fixture gives) and engines that run jobs when told to.
#pragma once

#include "app/gpu_app_fixture.h"
#include "app/state/engines.h"
#include "media/image.h"
#include "media/still_image.h"
#include "platform/folders.h"

#include <memory>
#include <string>
#include <vector>

namespace oxle::app::test {

// Engines whose jobs start unless a refusal is set, which they say instead.
class FakeEngines : public Engines {
public:
    explicit FakeEngines(AppState& app) : app_(app) {}

    void generateCaptions(core::ObjectId layer, core::ObjectId /*effect*/) override {
        if (refuse()) return;
        captionLayer = layer;
    }
    bool captionsRunning(core::ObjectId layer) const override { return layer.value != 0 && layer == captionLayer; }
    bool captionsRunningAny() const override { return captionLayer.value != 0; }
    double captionProgress() const override { return captionAt; }

    void runAutoCut(core::ObjectId /*layer*/) override { cutting = !refuse(); }
    bool autoCutRunning() const override { return cutting; }
    double autoCutProgress() const override { return cutAt; }

    void startMaskTrack(core::ObjectId /*layer*/, core::ObjectId effect, std::int32_t direction) override {
        directions.push_back(direction);
        if (!refuse() && tracks) trackedEffect = effect;
    }
    bool maskTracking(core::ObjectId effect) const override {
        return trackedEffect.value != 0 && effect == trackedEffect;
    }
    bool maskTrackingAny() const override { return trackedEffect.value != 0; }
    bool maskBusy() const override { return maskPicking || trackedEffect.value != 0; }
    double maskProgress() const override { return maskAt; }

    std::string refusal;  // said in place of starting a job
    core::ObjectId captionLayer;
    double captionAt = 0;
    bool cutting = false;
    double cutAt = 0;
    core::ObjectId trackedEffect;
    bool tracks = true;  // false: a track neither starts nor says why
    bool maskPicking = false;
    double maskAt = 0;
    std::vector<std::int32_t> directions;

private:
    bool refuse() {
        if (refusal.empty()) return false;
        app_.say(refusal);
        return true;
    }

    AppState& app_;
};

class ScriptingTest : public GpuAppTest {
protected:
    void SetUp() override {
        GpuAppTest::SetUp();
        auto fake = std::make_unique<FakeEngines>(*app);
        engines = fake.get();
        app->setEngines(std::move(fake));
    }
    void TearDown() override {
        app->window = nullptr;
        AppStateTest::TearDown();  // drops the dialog fake
        GpuAppTest::TearDown();
    }

    // A PNG of one colour.
    static std::string picture(const fs::path& path, std::uint8_t grey) {
        fs::create_directories(path.parent_path());
        media::Image image;
        image.width = 8;
        image.height = 6;
        image.pixels.assign(8 * 6 * 4, grey);
        std::string error;
        EXPECT_TRUE(media::writePng(path.string(), image, &error)) << error;
        return path.string();
    }

    FakeEngines* engines = nullptr;
};

}  // namespace oxle::app::test
