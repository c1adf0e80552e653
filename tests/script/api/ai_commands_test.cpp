/*
 * Drives the AI commands, from a script and by direct calls, and checks what reaches the host and
 * what comes back. A recording host takes the place of the app: it files each request, then
 * reports running work or refuses. The tests point api.host at it, issue commands and compare its
 * list with the arguments sent. Success, refusal by the host and refusal of bad arguments each
 * have a test.
 */
#include "added_commands_fixture.h"

namespace oxle::script::test {
namespace {

// A host whose AI tools take every request, keep it and report the work
// they have running, or refuse with the sentence the test sets.
class AiToolsHost : public FakeHost {
public:
    // The tools below fill this by position, so moving or inserting a member means changing their
    // brace lists too. Members left out keep their defaults: aiMaskPoints stops after points,
    // which leaves forward false.
    struct Request {
        std::string tool;
        core::ObjectId comp, layer, effect;
        core::Time time;
        std::vector<MaskPoint> points;
        bool forward = false;
    };

    bool startCaptions(core::ObjectId comp, core::ObjectId layer, std::string* error) override {
        return take({"captions", comp, layer, {}, {}, {}, false}, "AI Captions 0%", error);
    }
    bool startAutoCut(core::ObjectId comp, core::ObjectId layer, std::string* error) override {
        return take({"autoCut", comp, layer, {}, {}, {}, false}, "Auto Cut 0%", error);
    }
    bool aiMaskPoints(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, core::Time t,
                      const std::vector<MaskPoint>& points, std::string* error) override {
        return take({"maskPoints", comp, layer, effect, t, points}, "AI Mask 0%", error);
    }
    bool aiMaskTrack(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, bool forward,
                     std::string* error) override {
        return take({"maskTrack", comp, layer, effect, {}, {}, forward}, "AI Mask tracking 0%", error);
    }
    std::string backgroundWork() const override { return running; }

    std::vector<Request> requests;
    std::string refusal;  // when set, every tool refuses with it
    std::string running = "nothing running";

private:
    // Records the request before looking at refusal, so requests also lists refused calls. A
    // refusal leaves running as it was and writes through error, which must then point to a
    // string.
    bool take(Request request, const char* report, std::string* error) {
        requests.push_back(std::move(request));
        if (!refusal.empty()) {
            *error = refusal;
            return false;
        }
        running = report;
        return true;
    }
};

class AiCommandsTest : public AddedCommandsTest {
protected:
    void SetUp() override {
        AddedCommandsTest::SetUp();
        // effect.add answers the new effect's id as a number. The base SetUp has to run first,
        // because it prepares what this call works on.
        mask = core::ObjectId{call("effect.add", on(kClip, {{"effect", "oxle.aiMask"}})).get<std::uint64_t>()};
    }
    core::ObjectId mask;
};

// attempt turns an exception into an answer, so one refusal doesn't stop the calls after it and
// the list always has five entries.
constexpr const char* kAllFour = R"(
    const clip = oxle.project.comp("Main").layer("clip.mp4");
    const mask = clip.effect("AI Mask");
    const answers = [];
    const attempt = (fn) => { try { answers.push(fn()); } catch (e) { answers.push("refused: " + e.message); } };
    attempt(() => clip.generateCaptions());
    attempt(() => clip.autoCut());
    attempt(() => mask.maskPoints([{ x: 0.25, y: 0.5, include: true }, { x: 1, y: 0, include: 0 }, { x: 0.5, y: 0.5 }], 2));
    attempt(() => mask.trackMask());
    attempt(() => mask.trackMask("Backward"));
    return answers;
)";

TEST_F(AiCommandsTest, TheFourReachTheHostAndAnswerItsReport) {
    AiToolsHost tools;
    // The current time is 1 s while the script passes 2 to maskPoints, so mixing up the given and
    // the current time would show.
    tools.setTime(core::Time{core::kTicksPerSecond});
    api.host = &tools;
    EXPECT_EQ(script(kAllFour), json::parse(R"(["AI Captions 0%", "Auto Cut 0%", "AI Mask 0%",
                                                "AI Mask tracking 0%", "AI Mask tracking 0%"])"));
    // Ends the test on a wrong count, because the indexes 2 to 4 below could otherwise run past
    // the end.
    ASSERT_EQ(tools.requests.size(), 5u);
    for (const AiToolsHost::Request& request : tools.requests) {
        SCOPED_TRACE(request.tool);
        EXPECT_EQ(request.comp, kComp);
        EXPECT_EQ(request.layer, kClip);
    }
    // This refers into the vector. The later ai.maskPoints call appends a sixth request and may
    // move the storage, so points must not be read after it.
    const AiToolsHost::Request& points = tools.requests[2];
    EXPECT_EQ(points.effect, mask);
    EXPECT_EQ(points.time, core::Time{2 * core::kTicksPerSecond});
    // An include of true is expected as 1 and 0 as 0; the third point leaves it out and counts as
    // included.
    EXPECT_EQ(points.points, (std::vector<MaskPoint>{{0.25, 0.5, 1}, {1, 0, 0}, {0.5, 0.5, 1}}));
    // Without an argument trackMask goes forward, and "Backward" is accepted despite its capital.
    EXPECT_TRUE(tools.requests[3].forward);
    EXPECT_FALSE(tools.requests[4].forward);

    // Without a time the points go on the current frame; an empty list clears it.
    call("ai.maskPoints", on(kClip, {{"effect", mask.value}, {"points", json::array()}}));
    EXPECT_EQ(tools.requests.back().time, core::Time{core::kTicksPerSecond});
    EXPECT_TRUE(tools.requests.back().points.empty());
}

TEST_F(AiCommandsTest, TheHostsRefusalIsTheScriptsError) {
    // The base host runs no AI tool.
    EXPECT_EQ(script(kAllFour), json::parse(R"([
        "refused: AI Captions run in the app", "refused: Auto Cut runs in the app",
        "refused: AI Mask runs in the app", "refused: AI Mask runs in the app", "refused: AI Mask runs in the app"])"));
    AiToolsHost tools;
    tools.refusal = "the layer doesn't show its footage at that time";
    api.host = &tools;
    // The host's sentence comes back unchanged, without the command's name in front.
    EXPECT_EQ(refusalWith("ai.maskPoints", on(kClip, {{"effect", mask.value}, {"points", json::array()}})),
              tools.refusal);
    EXPECT_EQ(refusalWith("ai.autoCut", on(kClip)), tools.refusal);
}

TEST_F(AiCommandsTest, RefusesBeforeReachingTheHost) {
    AiToolsHost tools;
    api.host = &tools;
    // A real effect on the same layer, so ai.maskTrack must refuse it for its kind and not for an
    // unknown id.
    const core::ObjectId blur{call("effect.add", on(kClip, {{"effect", "oxle.gaussianBlur"}})).get<std::uint64_t>()};
    // Adds the mask's id to its own copy of the arguments. An empty {} arrives as JSON null, which
    // the first assignment by key turns into an object.
    const auto onMask = [&](json more) {
        more["effect"] = mask.value;
        return on(kClip, std::move(more));
    };
    // Shared by four cases: x of 1.5 lies above 1, y is absent, bare numbers replace the object,
    // and include is text, though the number 0 passes in kAllFour.
    const std::string pointForm = "a mask point is {x, y, include} with x and y 0..1 of the picture";
    const struct {
        const char* command;
        json args;
        std::string refusal;
    } cases[] = {
        {"ai.captions", on(core::ObjectId{99}), "no layer 99 in comp 1"},
        {"ai.autoCut", {{"comp", 5}, {"layer", kClip.value}}, "no comp 5"},
        {"ai.maskTrack", on(kClip, {{"effect", blur.value}}), "\"Gaussian Blur\" is no AI Mask effect"},
        {"ai.maskTrack", onMask({{"direction", "sideways"}}), "unknown direction \"sideways\" (forward, backward)"},
        {"ai.maskPoints", onMask({}), "'points' must be a list of {x, y, include}"},
        {"ai.maskPoints", onMask({{"points", {{{"x", 1.5}, {"y", 0}}}}}), pointForm},
        {"ai.maskPoints", onMask({{"points", {{{"x", 0.5}}}}}), pointForm},
        {"ai.maskPoints", onMask({{"points", {{0.5, 0.5}}}}), pointForm},
        {"ai.maskPoints", onMask({{"points", {{{"x", 0.5}, {"y", 0.5}, {"include", "yes"}}}}}), pointForm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(refusalWith(c.command, c.args), c.refusal);
    }
    // take records even what it refuses, so an empty list proves that no case got as far as a
    // tool.
    EXPECT_TRUE(tools.requests.empty());
}

}  // namespace
}  // namespace oxle::script::test
