// Plug-ins that crash or throw in their entry points, their setHost and the
// binary's exports, and plug-ins whose render never returns. Each case runs
// in a forked child, so a crash the guard misses, or a thread lost inside a
// plug-in, takes down the child and not the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ofx/loading.h"
#include "platform/call_watch.h"
#include "platform/in_child.h"
#include "plugin_files.h"

// The crash guard, not the sanitizers, handles the fatal signals here.
extern "C" const char* __asan_default_options() {
    // AddressSanitizer calls this function by name while it starts up. With its own handlers left
    // on, it would end the process with a report before the guard could turn the signal into a
    // status.
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
// The same hook for ThreadSanitizer, which looks for its own function name.
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace oxle::ofx::detail {
namespace {

using platform::inChild;

// Returns nothing on a match and one line of text on a mismatch, so a case can append its checks
// to one string and hand it to the parent. A failed EXPECT inside the forked child would be
// recorded in the child's memory and never reach the parent's test result.
std::string expectEqual(const std::string& got, const std::string& wanted, const char* what) {
    return got == wanted ? "" : std::string(what) + ": got \"" + got + "\", wanted \"" + wanted + "\"\n";
}

// Sends the standard error stream to a file while it lives and hands back
// what was written.
class CapturedErrors {
public:
    // The redirection works on descriptor 2 itself, so text written past the stdio stream is
    // caught too. The process id in the file name keeps children that run at the same time apart.
    CapturedErrors() : path_(testing::processTempFolder("ofx_stderr_") / std::to_string(::getpid())) {
        // Text still buffered belongs to the old stream and has to leave before the descriptor
        // changes.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~CapturedErrors() { restore(); }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    // Ends the capture before reading, so the file is complete. Several cases call this just to
    // get the real error stream back and ignore the text.
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    void restore() {
        // Makes a second call harmless: text() restores first and the destructor runs restore()
        // again.
        if (saved_ < 0) return;
        // Flushed while descriptor 2 still points to the file, or buffered text would come out on
        // the real stream and be missing from the capture.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path path_;
    // A duplicate of the original descriptor 2, or -1 once that has been put back.
    int saved_ = -1;
};

// The wording shared by the trace, the queued message, the persistent message and the error of a
// refused load. The action and code are the parts that vary.
std::string crashText(const char* action, const char* code) {
    return std::string("crashed (") + action + ", code " + code + ") and is turned off until the next start";
}

// A ready instance of plug-in index of a fresh bundle, with the key given.
struct Ready {
    std::string path;
    LoadedPlugin* plugin = nullptr;
    // Its address is the handle passed to the plug-in, so a Ready has to stay in place while calls
    // on it run.
    Effect instance;
};

// Returns an empty string when the instance is ready and a failure text otherwise, which each case
// passes straight back to the parent. Any environment variable that steers the plug-in is set
// before this call, as loading already runs plug-in code.
std::string prepare(Ready& ready, int index, std::uint64_t key, const char* library = OFX_TEST_PLUGIN) {
    ready.path = freshBundle(library);
    std::string error;
    ready.plugin = loadPlugin(ready.path, index, &error);
    if (!ready.plugin) return "not loaded: " + error + "\n";
    // The instance starts as a copy of the descriptor the plug-in filled in for its context. The
    // key is set after the copy, so the copy cannot replace it.
    ready.instance.copyFrom(*ready.plugin->contextDescriptor);
    ready.instance.instanceKey = key;
    prepareInstance(ready.instance, *ready.plugin, 64, 32, 1, 25);
    return "";
}

TEST(OfxCrashes, ASegfaultInRenderTurnsThePluginOffAndIsReportedOnce) {
    EXPECT_EQ(
        inChild([] {
            // Has to stay alive for the whole case, as the plug-in is entered several times while
            // it lasts.
            const testing::ScopedEnv env({{"OFX_TEST_CRASH_ON", "OfxImageEffectActionRender"}});
            Ready ready;
            std::string f = prepare(ready, 1, 42);
            if (!f.empty()) return f;
            // Something a plug-in asked for and the host lacks shows in the trace.
            int value = 0;
            // Asks for an unknown property through the same suite a plug-in would use, so that its
            // name gets onto the host's list. The instance doubles as a property set handle here.
            const auto* props = static_cast<const OfxPropertySuiteV1*>(fetchSuite(nullptr, "OfxPropertySuite", 1));
            props->propGetInt(reinterpret_cast<OfxPropertySetHandle>(&ready.instance), "OfxTestLacking", 0, &value);
            // Drops whatever loading queued, so the count further down covers this crash alone.
            takePluginMessages();
            // Loading and describing have already entered the plug-in, so the later check compares
            // against this count and not against zero.
            const int before = actionsReceived(ready.path, 1);

            CapturedErrors errors;
            const int status =
                callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
            const std::string trace = errors.text();
            // The call that crashes returns 2, while calls refused afterwards return 1. The checks
            // below use this to tell the two apart.
            f += expectEqual(std::to_string(status), "2", "status");
            f += expectEqual(ready.plugin->crashed.load() ? "crashed" : "running", "crashed", "flag");
            const std::string text = crashText("OfxImageEffectActionRender", "0x0000000B");
            // The whole trace is compared, so a second report or a stray line would fail too. It
            // names the plug-in, the faulting address with the kind of access, and the properties
            // the host lacks.
            f += expectEqual(trace,
                             "[OFX] Test 1 " + text + "\n[OFX] at (nil), reading 0x0\n" +
                                 "[OFX] properties asked for that this host lacks (all plug-ins so far): "
                                 "OfxTestLacking\n",
                             "trace");

            const std::vector<PluginMessage> messages = takePluginMessages();
            // Returning here also protects the reads of messages[0] below from an empty list.
            if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
            f += expectEqual(std::to_string(messages[0].key), "42", "key");
            f += expectEqual(messages[0].plugin, "Test 1", "plug-in");
            f += expectEqual(messages[0].level, "Error", "level");
            f += expectEqual(messages[0].text, text, "text");
            // The persistent message is filed under the instance's key, 42, and has the same text
            // as the queued one.
            f += expectEqual(persistentMessage(42).text, text, "persistent");

            // Every later call fails without entering the plug-in.
            const int again =
                callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
            // The refusal has to hold on every route: an action on the instance, an action on the
            // plug-in's own descriptor, and a direct call of the entry point. Each returns 1, so
            // the joined statuses read 111.
            const int describe =
                callAction(*ready.plugin, "OfxActionDescribe", ready.plugin->descriptor.get(), nullptr, nullptr);
            const int draw = callEntry(*ready.plugin, ready.plugin->record->mainEntry, "OfxInteractActionDraw", nullptr,
                                       nullptr, nullptr);
            f += expectEqual(std::to_string(again) + std::to_string(describe) + std::to_string(draw), "111",
                             "later statuses");
            // One more action than before is the render that crashed. The three refused calls must
            // not show up in the plug-in's own count.
            f += expectEqual(std::to_string(actionsReceived(ready.path, 1)), std::to_string(before + 1),
                             "actions entered");
            f += expectEqual(std::to_string(takePluginMessages().size()), "0", "reported again");
            return f;
        }),
        "");
}

// The fault happens on a thread other than the one that called the action. It must still come back
// as that action's status, with the key of the instance being rendered and the action's name in
// the message.
TEST(OfxCrashes, AFaultOnAWorkerThreadTurnsThePluginOffOnce) {
    EXPECT_EQ(inChild([] {
                  const testing::ScopedEnv env({{"OFX_TEST_THREAD_CRASH_ON", "OfxImageEffectActionRender"}});
                  Ready ready;
                  std::string f = prepare(ready, 1, 77);
                  if (!f.empty()) return f;
                  takePluginMessages();
                  CapturedErrors errors;
                  const int status =
                      callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                  // Puts the error stream back. The trace is not compared in this case.
                  errors.text();
                  f += expectEqual(std::to_string(status), "2", "status");
                  f += expectEqual(ready.plugin->crashed.load() ? "crashed" : "running", "crashed", "flag");
                  const std::vector<PluginMessage> messages = takePluginMessages();
                  if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
                  f += expectEqual(std::to_string(messages[0].key), "77", "key");
                  f += expectEqual(messages[0].text, crashText("OfxImageEffectActionRender", "0x0000000B"), "text");
                  const int again =
                      callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                  f += expectEqual(std::to_string(again), "1", "later status");
                  return f;
              }),
              "");
}

TEST(OfxCrashes, AnEscapingExceptionHasItsOwnCode) {
    EXPECT_EQ(inChild([] {
                  // This variable makes the plug-in throw out of its entry point instead of
                  // faulting, so no signal is involved.
                  const testing::ScopedEnv env({{"OFX_TEST_THROW_ON", "OfxImageEffectActionRender"}});
                  Ready ready;
                  std::string f = prepare(ready, 2, 5);
                  if (!f.empty()) return f;
                  CapturedErrors errors;
                  const int status =
                      callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                  const std::string trace = errors.text();
                  f += expectEqual(std::to_string(status), "2", "status");
                  const std::string text = crashText("OfxImageEffectActionRender", "0xE06D7363");
                  f += expectEqual(persistentMessage(5).text, text, "persistent");
                  // No faulting address for an exception.
                  f += expectEqual(trace, "[OFX] Test 2 " + text + "\n[OFX] at (nil)\n", "trace");
                  return f;
              }),
              "");
}

TEST(OfxCrashes, AnInteractCrashKeepsNoPersistentMessage) {
    EXPECT_EQ(inChild([] {
                  const testing::ScopedEnv env({{"OFX_TEST_CRASH_ON", "OfxInteractActionDraw"}});
                  Ready ready;
                  std::string f = prepare(ready, 1, 9);
                  if (!f.empty()) return f;
                  takePluginMessages();
                  CapturedErrors errors;
                  // Goes through callEntry with the entry point named explicitly, the route for
                  // interact actions, though the handle is an instance with key 9.
                  const int status = callEntry(*ready.plugin, ready.plugin->record->mainEntry, "OfxInteractActionDraw",
                                               &ready.instance, nullptr, nullptr);
                  errors.text();
                  f += expectEqual(std::to_string(status), "2", "status");
                  const std::vector<PluginMessage> messages = takePluginMessages();
                  if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
                  // The message carries key 0 and not 9: a crash in an interact is reported for
                  // the plug-in, not for the effect it was drawn for. That is why nothing is filed
                  // under key 9 below.
                  f += expectEqual(std::to_string(messages[0].key), "0", "key");
                  f += expectEqual(messages[0].text, crashText("OfxInteractActionDraw", "0x0000000B"), "text");
                  f += expectEqual(persistentMessage(9).text, "", "persistent");
                  return f;
              }),
              "");
}

TEST(OfxCrashes, ACrashInSetHostIsACrashOfTheLoadAction) {
    EXPECT_EQ(inChild([] {
                  // Set before the bundle is loaded, because setHost is called during loading.
                  const testing::ScopedEnv env({{"OFX_TEST_CRASH_ON", "setHost"}});
                  const std::string path = freshBundle();
                  std::string f;
                  std::string error;
                  CapturedErrors errors;
                  // Every later attempt is refused with the crash report, not a bare status.
                  const std::string crash = crashText("OfxActionLoad", "0x0000000B");
                  // The condition runs loadPlugin first, and error is read after that, so it holds
                  // the text of this very attempt.
                  f += expectEqual(loadPlugin(path, 1, &error) ? "loaded" : error, crash, "first");
                  f += expectEqual(loadPlugin(path, 1, &error) ? "loaded" : error, crash, "second");
                  errors.text();
                  const std::vector<PluginMessage> messages = takePluginMessages();
                  // Two attempts failed, but the crash itself may be reported just once.
                  if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
                  // Not described yet: the message names the plug-in by its identifier.
                  f += expectEqual(messages[0].plugin, "com.test.crash", "plug-in");
                  f += expectEqual(messages[0].text, crashText("OfxActionLoad", "0x0000000B"), "text");
                  // setHost comes before the first action, so the entry point has not been reached
                  // at all.
                  f += expectEqual(std::to_string(actionsReceived(path, 1)), "0", "actions");
                  // The other plug-ins of the binary are not affected.
                  f += expectEqual(loadPlugin(path, 0, &error) ? "loaded" : error, "loaded", "neighbour");
                  return f;
              }),
              "");
}

TEST(OfxCrashes, ACrashInTheExportsLeavesTheBinaryUnusable) {
    // Each export gets a child of its own, since a binary that crashed once stays unusable for the
    // rest of the process.
    for (const char* where : {"OfxGetNumberOfPlugins", "OfxGetPlugin"}) {
        EXPECT_EQ(inChild([where] {
                      const testing::ScopedEnv env({{"OFX_TEST_CRASH_ON", where}});
                      const std::string path = freshBundle();
                      // A failed open still returns a Binary, with the reason in error and an
                      // empty plug-in list.
                      const Binary& binary = openBinary(path);
                      std::string f = expectEqual(binary.error, "cannot load (crashed, code 0x0000000B)", "error");
                      if (!binary.plugins.empty()) f += "plug-ins listed\n";
                      std::string error;
                      // Loading by index has to pass on the binary's error unchanged, even for a
                      // plug-in that was never listed.
                      f += expectEqual(loadPlugin(path, 0, &error) ? "loaded" : error,
                                       "cannot load (crashed, code 0x0000000B)", "load");
                      return f;
                  }),
                  "")
            << where;
    }
}

// The hang plug-ins under a limit of one second.
constexpr double kLimit = 1;
// The text spells out the limit, so it has to change together with kLimit.
constexpr const char* kHangText =
    "did not finish OfxImageEffectActionRender within 1 s and is turned off until the next start";

int hangCount(const std::string& path, const char* name) {
    // RTLD_NOLOAD finds the library only if it is already loaded. The counter is therefore read
    // from the very copy the host is running, and asking never loads a second one.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto count = library ? reinterpret_cast<int (*)()>(::dlsym(library, name)) : nullptr;
    // -1 stands for a library that is not loaded or lacks the function, a value no real count has.
    const int n = count ? count() : -1;
    // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
    if (library) ::dlclose(library);
    return n;
}

// The steady clock does not jump when the system time is set, so waits are measured correctly.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A render that spins in the plug-in's code is stopped at the limit and the
// one that polls the abort query stops by itself; either way the plug-in is
// turned off and reported once, naming the effect, and its later actions
// fail without entering it.
TEST(OfxHangs, ARenderPastTheTimeLimitTurnsThePluginOffOnce) {
    struct Case {
        int index;
        const char* label;
        int left;  // renders that came back by themselves
    };
    // The two cases differ in the last number: the spinning render is cut off and never returns
    // normally (0), while the polling one sees the abort and leaves by itself (1).
    for (const Case& c : {Case{0, "Endless Spin", 0}, Case{2, "Polite Spin", 1}}) {
        EXPECT_EQ(inChild([c] {
                      // Set inside the child, so the short limit ends with it and does not reach
                      // other tests.
                      platform::setForeignCallLimit(kLimit);
                      Ready ready;
                      std::string f = prepare(ready, c.index, 31, OFX_HANG_PLUGIN);
                      if (!f.empty()) return f;
                      takePluginMessages();
                      CapturedErrors errors;
                      const auto start = std::chrono::steady_clock::now();
                      const int status =
                          callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                      const double took = secondsSince(start);
                      const std::string trace = errors.text();
                      f += expectEqual(std::to_string(status), "2", "status");
                      // Returning before the limit would mean the render was never waited for.
                      // After it, the host may take up to the grace period to stop the render.
                      if (took < kLimit || took > kLimit + platform::kStopGraceSeconds)
                          f += "returned after " + std::to_string(took) + " s\n";
                      // Status and messages are the same for both plug-ins, so this counter is
                      // what shows how the render ended.
                      f += expectEqual(std::to_string(hangCount(ready.path, "ofx_hang_left")), std::to_string(c.left),
                                       "came back by themselves");
                      f += expectEqual(trace, std::string("[OFX] ") + c.label + " " + kHangText + "\n", "trace");
                      const std::vector<PluginMessage> messages = takePluginMessages();
                      if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
                      f += expectEqual(messages[0].plugin, c.label, "plug-in");
                      f += expectEqual(messages[0].level, "Error", "level");
                      f += expectEqual(messages[0].text, kHangText, "text");
                      f += expectEqual(persistentMessage(31).text, kHangText, "persistent");
                      const int again =
                          callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                      f += expectEqual(std::to_string(again), "1", "later status");
                      // Still 1 after the second call, which shows that the refused render was not
                      // entered.
                      f += expectEqual(std::to_string(hangCount(ready.path, "ofx_hang_renders")), "1", "renders");
                      f += expectEqual(std::to_string(takePluginMessages().size()), "0", "reported again");
                      return f;
                  }),
                  "")
            << c.label;
    }
}

// A render waiting in a system call cannot be stopped: its thread is stuck
// for good, holding the plug-in's lock, and every other use of the plug-in
// gives up instead of waiting for it.
TEST(OfxHangs, ARenderThatCannotBeStoppedLeavesItsThreadStuckAndThePluginOff) {
    EXPECT_EQ(inChild([] {
                  platform::setForeignCallLimit(kLimit);
                  Ready ready;
                  std::string f = prepare(ready, 1, 32, OFX_HANG_PLUGIN);
                  if (!f.empty()) return f;
                  takePluginMessages();
                  CapturedErrors errors;
                  std::thread renderer([&ready] {
                      // The lock is held across the call, as in a real render, so the stuck thread
                      // keeps it for good.
                      const std::unique_lock lock = lockUnlessOff(*ready.plugin);
                      callAction(*ready.plugin, "OfxImageEffectActionRender", &ready.instance, nullptr, nullptr);
                  });
                  // Read before detaching, because a detached std::thread gives back an empty id.
                  const std::thread::id id = renderer.get_id();
                  renderer.detach();  // it never comes back
                  const auto start = std::chrono::steady_clock::now();
                  // Polls for at most 10 s, well past the 1 s limit, so a host that never marks
                  // the thread as stuck fails the case instead of hanging it.
                  while (!platform::stuckInForeignCode(id) && secondsSince(start) < 10)
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  errors.text();
                  // The loop also ends on its own timeout, so the state is checked again to tell
                  // the two apart.
                  if (!platform::stuckInForeignCode(id)) return f + "not stuck\n";
                  f += expectEqual(ready.plugin->crashed.load() ? "off" : "on", "off", "plug-in");
                  const std::vector<PluginMessage> messages = takePluginMessages();
                  if (messages.size() != 1) return f + "messages: " + std::to_string(messages.size()) + "\n";
                  f += expectEqual(messages[0].plugin + ": " + messages[0].text,
                                   std::string("Endless Wait: ") + kHangText, "message");
                  // The lock comes back without ownership. Waiting for the mutex here would block
                  // forever, as its holder never returns.
                  f +=
                      expectEqual(lockUnlessOff(*ready.plugin).owns_lock() ? "locked" : "given up", "given up", "lock");
                  std::string error;
                  // Loading is refused with the hang text, so the caller learns the reason and not
                  // just that the plug-in is off.
                  f += expectEqual(loadPlugin(ready.path, 1, &error) ? "loaded" : error, kHangText, "load");
                  return f;
              }),
              "");
}

}  // namespace
}  // namespace oxle::ofx::detail
