// Plug-ins that crash while loading and while computing a modifier. Each
// case runs in a forked child, so a crash the guard misses takes down the
// child and not the test.
#include <gtest/gtest.h>

#include "oxp/console.h"
#include "oxp/detail.h"
#include "platform/in_child.h"
#include "plugin_files.h"

// The crash guard, not the sanitizers, handles the fatal signals here.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace oxle::oxp {
namespace {

using platform::inChild;

std::string expectEqual(const std::string& got, const std::string& wanted) {
    return got == wanted ? "" : "got \"" + got + "\", wanted \"" + wanted + "\"\n";
}

TEST(Crashes, WhileLoadingBecomeErrorsAndTheProcessGoesOn) {
    EXPECT_EQ(inChild([] {
                  std::string failures;
                  const BundleInfo entry =
                      loadOne(developmentCandidate(freshCopy(), "entry"), {{"OXP_TEST_MODE", "crash-entry"}});
                  failures += expectEqual(entry.error, "crashed in oxle_plugin_v1 (code 0x0000000B)");
                  const BundleInfo describe =
                      loadOne(developmentCandidate(freshCopy(), "describe"), {{"OXP_TEST_MODE", "crash-describe"}});
                  failures += expectEqual(describe.error, "crashed in describe() (code 0x0000000B)");
                  // Crashes while loading say nothing on the console.
                  if (!console().empty()) failures += "the console has lines\n";
                  // And the next plug-in loads.
                  const BundleInfo next =
                      loadOne(developmentCandidate(freshCopy(), "next"), {{"OXP_TEST_ID", "com.test.after"}});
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
                  failures += expectEqual(info.error, "");
                  core::Modifier modifier;
                  modifier.type = "oxp.com.test.crash.probe";
                  core::Property property;
                  property.value = 2.0;
                  core::ModifierTime time;
                  for (int i = 0; i < 2; ++i) {
                      const core::Value v = detail::modifyValue(modifier, property, 2.0, time);
                      if (v != core::Value(2.0)) failures += "the value changed\n";
                  }
                  const std::vector<ConsoleEntry> lines = console();
                  if (lines.size() != 1) return failures + "console lines: " + std::to_string(lines.size());
                  failures += expectEqual(lines[0].text,
                                          "crashed (modify, code 0x0000000B) and is turned off until the next start");
                  failures += expectEqual(lines[0].plugin, "Test Plug-in");
                  failures += expectEqual(lines[0].entry, "Probe");
                  if (lines[0].count != 1) failures += "the crash was counted again\n";
                  return failures;
              }),
              "");
}

}  // namespace
}  // namespace oxle::oxp
