// Plug-ins that crash while loading, while computing a modifier, while
// rendering and in the callbacks of parallelFor, and plug-ins that never
// return from those calls. Each case runs in a forked child, so a crash the
// guard misses takes down the child and not the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "effect_files.h"
#include "oxp/console.h"
#include "oxp/detail.h"
#include "platform/in_child.h"
#include "plugin_files.h"

// The crash guard, not the sanitizers, handles the fatal signals here.
extern "C" const char* __asan_default_options() {
    // AddressSanitizer calls this function by its name at start-up, which is why it needs C
    // linkage. With its own handlers left on, it would end the process on a fault before the guard
    // could turn that into an error.
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace oxle::oxp {
namespace {

using platform::inChild;

// Checks made in a forked child do not reach the parent's test result, so failures travel as text.
// A match gives an empty string, and the pieces can simply be joined: an empty total means that
// everything held.
std::string expectEqual(const std::string& got, const std::string& wanted) {
    return got == wanted ? "" : "got \"" + got + "\", wanted \"" + wanted + "\"\n";
}

TEST(Crashes, WhileLoadingBecomeErrorsAndTheProcessGoesOn) {
    EXPECT_EQ(inChild([] {
                  std::string failures;
                  const BundleInfo entry =
                      loadOne(developmentCandidate(freshCopy(), "entry"), {{"OXP_TEST_MODE", "crash-entry"}});
                  // The error names the call that was running. The entry function comes before
                  // describe(), so the two modes stop the load at different stages.
                  failures += expectEqual(entry.error, "crashed in oxle_plugin_v1 (code 0x0000000B)");
                  const BundleInfo describe =
                      loadOne(developmentCandidate(freshCopy(), "describe"), {{"OXP_TEST_MODE", "crash-describe"}});
                  failures += expectEqual(describe.error, "crashed in describe() (code 0x0000000B)");
                  // Crashes while loading say nothing on the console.
                  if (!console().empty()) failures += "the console has lines\n";
                  // And the next plug-in loads.
                  const BundleInfo next =
                      loadOne(developmentCandidate(freshCopy(), "next"), {{"OXP_TEST_ID", "com.test.after"}});
                  // This is the third load in the same child, so it also shows that neither crash
                  // left the loader stuck.
                  failures += expectEqual(next.error, "");
                  return failures;
              }),
              "");
}

TEST(Crashes, InAModifierTurnTheBundleOffAndAreReportedOnce) {
    EXPECT_EQ(inChild([] {
                  std::string failures;
                  const BundleInfo info = loadOne(developmentCandidate(freshCopy(), "modify"),
                                                  {{"OXP_TEST_ID", "com.test.crash"}, {"OXP_TEST_MODIFY", "crash"}});
                  // The load itself must succeed here; the fault comes later, when modify() is
                  // called.
                  failures += expectEqual(info.error, "");
                  core::Modifier modifier;
                  modifier.type = "oxp.com.test.crash.probe";
                  core::Property property;
                  property.value = 2.0;
                  core::ModifierTime time;
                  // The first pass crashes inside modify(), the second finds the bundle turned
                  // off. Both must hand back the 2.0 that went in.
                  for (int i = 0; i < 2; ++i) {
                      const core::Value v = detail::modifyValue(modifier, property, 2.0, time);
                      if (v != core::Value(2.0)) failures += "the value changed\n";
                  }
                  const std::vector<ConsoleEntry> lines = console();
                  // Leaves before lines[0] is read, which would be out of bounds on an empty
                  // console.
                  if (lines.size() != 1) return failures + "console lines: " + std::to_string(lines.size());
                  failures += expectEqual(lines[0].text,
                                          "crashed (modify, code 0x0000000B) and is turned off until the next start");
                  failures += expectEqual(lines[0].plugin, "Test Plug-in");
                  failures += expectEqual(lines[0].entry, "Probe");
                  // An identical second report would merge into the first line and raise its
                  // count, so the number of lines alone would not reveal it.
                  if (lines[0].count != 1) failures += "the crash was counted again\n";
                  return failures;
              }),
              "");
}

std::string crashLine(const std::string& call) {
    return "crashed (" + call + ", code 0x0000000B) and is turned off until the next start";
}

// The picture came back unchanged, the bundle said one line (of a crash
// unless another is given) and no function of the bundle runs again.
std::string expectPassedThroughAfterOneCrash(const EffectPlugin& plugin, effects::Registry& registry,
                                             const gpu::Texture& source, const std::string& call,
                                             const std::string& line = {}) {
    // The caller must already have caused the one failure and must have cleared the console before
    // that, since the first check wants exactly one line.
    std::string failures;
    const effects::testing::Texels in = effects::testing::readTexels(source);
    const std::vector<ConsoleEntry> lines = console();
    if (lines.size() != 1) return "console lines: " + std::to_string(lines.size()) + "\n";
    failures += expectEqual(lines[0].text, line.empty() ? crashLine(call) : line);
    failures += expectEqual(lines[0].plugin, "Test Effects");
    // Read after the failure and before the loop, so a render call that still reaches the plug-in
    // shows up as a difference.
    const int rendered = plugin.counter("oxp_effect_rendered");
    // The crash and spin tests fail in an effect that is not among these three, so a pass here
    // shows that the whole bundle is off and not just the entry that failed.
    for (const char* effect : {"invert", "copy", "status"}) {
        core::SceneEffect e = sceneEffect(plugin.effect(effect));
        // A picture that passes through needs no border. The comparison below goes by index, so an
        // output of another size would pair up the wrong pixels.
        if (registry.find(e.effect)->padding(e, 1) != 0) failures += "padding after the crash\n";
        const effects::testing::Texels out = renderThrough(registry, e, source, {}, {9, 9, 9, 9});
        for (std::size_t i = 0; i < in.px.size(); ++i)
            if (out.px[i].x != in.px[i].x || out.px[i].w != in.px[i].w)
                return failures + std::string(effect) + " did not pass through\n";
    }
    if (plugin.counter("oxp_effect_rendered") != rendered) failures += "the bundle was called again\n";
    if (console().size() != 1) failures += "more console lines\n";
    return failures;
}

TEST(Crashes, InRenderPassEveryEffectOfTheBundleThrough) {
    EXPECT_EQ(inChild([] {
                  const EffectPlugin plugin = loadEffectPlugin("com.test.fx.crash");
                  // Loading comes first and clearing second, so that whatever the load may say is
                  // not counted as the crash line.
                  clearConsole();
                  effects::Registry registry(effects::testing::testContext());
                  const gpu::Texture source = fixturePicture();
                  // The result is dropped here; this call is just made to crash, and the helper
                  // then judges the console and the later renders.
                  renderThrough(registry, sceneEffect(plugin.effect("crash")), source);
                  return expectPassedThroughAfterOneCrash(plugin, registry, source, "render");
              }),
              "");
}

// Calls that never return are stopped at the time limit of plug-in calls,
// here one second, and turn the bundle off as a crash does.
constexpr double kLimit = 1;

TEST(Hangs, ARenderPastTheTimeLimitPassesEveryEffectOfTheBundleThrough) {
    EXPECT_EQ(inChild([] {
                  // Set inside the child, so the parent and the other tests keep their own limit.
                  platform::setForeignCallLimit(kLimit);
                  const EffectPlugin plugin = loadEffectPlugin("com.test.fx.spin");
                  clearConsole();
                  effects::Registry registry(effects::testing::testContext());
                  const gpu::Texture source = fixturePicture();
                  const effects::testing::Texels out =
                      renderThrough(registry, sceneEffect(plugin.effect("spin")), source, {}, {9, 9, 9, 9});
                  const effects::testing::Texels in = effects::testing::readTexels(source);
                  // The helper looks at later renders only, so the frame in which the call was
                  // stopped is compared here.
                  for (std::size_t i = 0; i < in.px.size(); ++i)
                      if (out.px[i].x != in.px[i].x) return std::string("the frame did not pass through\n");
                  // A stopped call has its own wording, with the entry's name and the limit in
                  // place of a crash code, so the line is passed in.
                  return expectPassedThroughAfterOneCrash(
                      plugin, registry, source, "render",
                      "Test Spin did not finish render within 1 s: the plug-in is turned off until the next start");
              }),
              "");
}

TEST(Hangs, AModifierPastTheTimeLimitLeavesTheValueAndTurnsTheBundleOff) {
    EXPECT_EQ(inChild([] {
                  platform::setForeignCallLimit(kLimit);
                  std::string failures;
                  const BundleInfo info = loadOne(developmentCandidate(freshCopy(), "modify"),
                                                  {{"OXP_TEST_ID", "com.test.spin"}, {"OXP_TEST_MODIFY", "spin"}});
                  failures += expectEqual(info.error, "");
                  core::Modifier modifier;
                  modifier.type = "oxp.com.test.spin.probe";
                  core::Property property;
                  property.value = 2.0;
                  // The first pass runs into the limit and the second finds the bundle turned off,
                  // so one console line is expected for the two.
                  for (int i = 0; i < 2; ++i) {
                      const core::Value v = detail::modifyValue(modifier, property, 2.0, core::ModifierTime{});
                      if (v != core::Value(2.0)) failures += "the value changed\n";
                  }
                  const std::vector<ConsoleEntry> lines = console();
                  if (lines.size() != 1) return failures + "console lines: " + std::to_string(lines.size());
                  failures += expectEqual(lines[0].text,
                                          "Probe did not finish modify within 1 s: the plug-in is turned off until the "
                                          "next start");
                  failures += expectEqual(lines[0].level, "Error");
                  return failures;
              }),
              "");
}

// A describe() that never returns is stopped and refuses the library, with
// nothing on the console, as a crash while loading does.
TEST(Hangs, WhileLoadingBecomeAnErrorAndTheNextPluginLoads) {
    EXPECT_EQ(inChild([] {
                  platform::setForeignCallLimit(kLimit);
                  std::string failures;
                  const BundleInfo describe =
                      loadOne(developmentCandidate(freshCopy(), "describe"), {{"OXP_TEST_MODE", "spin-describe"}});
                  // The text does not speak of turning off until the next start: the library is
                  // refused while loading, so there is no running bundle to turn off.
                  failures += expectEqual(describe.error, "did not return from describe() within 1 s");
                  if (!console().empty()) failures += "the console has lines\n";
                  const BundleInfo next =
                      loadOne(developmentCandidate(freshCopy(), "next"), {{"OXP_TEST_ID", "com.test.after"}});
                  failures += expectEqual(next.error, "");
                  return failures;
              }),
              "");
}

// Invert's row callback faults once, on a worker or on the calling thread,
// among 1000 rows.
class ParallelForFault : public ::testing::TestWithParam<const char*> {};

TEST_P(ParallelForFault, StopsTheLoopAndPassesTheFrameThrough) {
    // The "worker" case needs a second thread to fault on. With a single hardware thread both
    // cases are skipped.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the pool has no workers here";
    const char* where = GetParam();
    EXPECT_EQ(inChild([where] {
                  // The parameter goes into the bundle id, which keeps the two cases apart, and is
                  // also passed on its own to choose the thread that faults.
                  const EffectPlugin plugin = loadEffectPlugin(std::string("com.test.fx.fault.") + where, where);
                  clearConsole();
                  effects::Registry registry(effects::testing::testContext());
                  const gpu::Texture source = fixturePicture(64, 1000);
                  const effects::testing::Texels out =
                      renderThrough(registry, sceneEffect(plugin.effect("invert")), source, {}, {9, 9, 9, 9});
                  const effects::testing::Texels in = effects::testing::readTexels(source);
                  for (std::size_t i = 0; i < in.px.size(); ++i)
                      if (out.px[i].x != in.px[i].x) return std::string("the frame did not pass through\n");
                  // The counter is read right after the render returned and again 50 ms later. A
                  // row that still ran on a worker would raise it, and such a row would be working
                  // on a frame its caller already considers finished. The pause makes a late row
                  // likely to show, but cannot rule one out.
                  const int callbacks = plugin.counter("oxp_effect_callbacks");
                  std::string failures;
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  if (plugin.counter("oxp_effect_callbacks") != callbacks) failures += "rows ran after the return\n";
                  // The fault happened in a row callback, perhaps on another thread, yet it must
                  // be reported once and under "render", the call that started the loop.
                  return failures + expectPassedThroughAfterOneCrash(plugin, registry, source, "render");
              }),
              "");
}

// These strings are handed to the test plug-in as they are, so they must stay spelled the way it
// expects them.
INSTANTIATE_TEST_SUITE_P(OnEitherThread, ParallelForFault, ::testing::Values("worker", "caller"));

}  // namespace
}  // namespace oxle::oxp
