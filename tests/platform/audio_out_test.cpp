#include "platform/audio_out_fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::platform {
namespace {

// A source that answers each ask with the next `share` of the asked frames,
// counting up from 1 on both channels.
struct CountingSource {
    AudioOut* out = nullptr;
    double share = 1.0;
    float next = 1;
    std::vector<std::pair<int, int>> asks;
    void operator()(int additional, int total) {
        asks.push_back({additional, total});
        const int frames = static_cast<int>(additional / kAudioFrameBytes * share);
        std::vector<float> s;
        for (int i = 0; i < frames; ++i, ++next) s.insert(s.end(), {next, next});
        out->put(s.data(), s.size() * sizeof(float));
    }
};

TEST(AudioOut, DeviceTakesTheQueueInOrderAndPadsWithSilence) {
    CountingSource source;
    FakeAudioOut out([&](int a, int t) { source(a, t); });
    source.out = &out;
    EXPECT_TRUE(out.paused());
    EXPECT_EQ(out.play(4), std::vector<float>(8, 0.0f));  // paused: silence, nothing asked
    EXPECT_TRUE(source.asks.empty());

    out.resume();
    out.feed(5);  // five frames handed out ahead
    EXPECT_EQ(out.queuedBytes(), 5u * kAudioFrameBytes);
    const auto first = out.play(3);  // all from the queue, nothing asked
    EXPECT_EQ(first, (std::vector<float>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(source.asks.size(), 1u);
    const auto second = out.play(6);  // two queued, four asked for
    EXPECT_EQ(second, (std::vector<float>{4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}));
    ASSERT_EQ(source.asks.size(), 2u);
    EXPECT_EQ(source.asks[1], std::make_pair(4 * kAudioFrameBytes, 6 * kAudioFrameBytes));
    EXPECT_EQ(out.queuedBytes(), 0u);

    source.share = 0.5;  // a source that falls short leaves silence at the end
    EXPECT_EQ(out.play(4), (std::vector<float>{10, 10, 11, 11, 0, 0, 0, 0}));

    out.feed(3);
    out.clear();
    EXPECT_EQ(out.queuedFrames(), 0u);
    out.advanceClock(0.25);
    EXPECT_DOUBLE_EQ(out.now(), 0.25);
}

TEST(AudioOut, HeadlessVariantHasNoOutput) {
    std::string error;
    EXPECT_EQ(openAudioOut([](int, int) {}, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace oxle::platform
