// What the footage intake and relinking tests share: small real media files
// written by the media writers into the test's home, the session log of one
// piece of work, and a headless window whose dialogs the recording fake
// answers.
#pragma once

#include "app/app_state_fixture.h"
#include "media/image.h"
#include "media/sound_writer.h"
#include "media/still_image.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "support/test_movie.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

namespace oxle::app::test {

class FootageTest : public AppStateTest {
protected:
    void TearDown() override {
        if (dialogs) platform::setDialogBackend(nullptr);
        app.reset();
    }

    // A movie of one frame; odd sizes are written as 4:4:4.
    static std::string movie(const fs::path& path, int width, int height) {
        testing::TestMovie spec;
        spec.width = width;
        spec.height = height;
        spec.frames = 2;
        if (width % 2 != 0 || height % 2 != 0) spec.pixelFormat = AV_PIX_FMT_YUV444P;
        fs::create_directories(path.parent_path());
        std::string error;
        EXPECT_TRUE(testing::writeTestMovie(path.string(), spec, &error)) << error;
        return path.string();
    }

    // A WAV file of this many stereo sample frames at 48,000 Hz.
    static std::string sound(const fs::path& path, std::int64_t frames) {
        fs::create_directories(path.parent_path());
        std::string error;
        auto writer = media::AudioWriter::create(path.string(), media::AudioCodec::Wav, &error);
        EXPECT_TRUE(writer) << error;
        if (!writer) return path.string();
        const std::vector<float> samples(static_cast<std::size_t>(frames * 2), 0.25f);
        EXPECT_TRUE(writer->addAudio(samples.data(), frames, &error)) << error;
        EXPECT_TRUE(writer->finish(&error)) << error;
        return path.string();
    }

    static std::string picture(const fs::path& path, int width, int height) {
        fs::create_directories(path.parent_path());
        media::Image image;
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<std::size_t>(width * height * 4), 200);
        std::string error;
        EXPECT_TRUE(media::writePng(path.string(), image, &error)) << error;
        return path.string();
    }

    // A glTF text of one triangle, its buffer inside as a data address.
    static constexpr const char* kTriangleGltf =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
        R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)"
        R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";
    static std::string model(const fs::path& path) {
        write(path, kTriangleGltf);
        return path.string();
    }

    // A footage item for a path that need not exist.
    core::ObjectId footage(const std::string& path, bool audioOnly = false) {
        core::FootageData data;
        data.path = path;
        data.width = audioOnly ? 0 : 64;
        data.height = audioOnly ? 0 : 48;
        data.video = !audioOnly;
        data.audio = audioOnly;
        data.audioOnly = audioOnly;
        return app->importFootage(fileName(path), data);
    }

    // Runs the ticks' check step until no check runs or is asked for.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            app->checkMissingFootage();
            if (!app->missingCheck && !app->missingCheckPending) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "the missing-footage check did not finish";
    }

    const core::FootageData& data(core::ObjectId id) {
        return std::get<core::FootageData>(app->project.item(id)->data);
    }
};

}  // namespace oxle::app::test
