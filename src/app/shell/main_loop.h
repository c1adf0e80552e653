// The program's main loop as a turn object: one turn does the housekeeping,
// logs the statistics of each second, hands on the files named on the
// command line, forwards plug-in messages and edits, dispatches the window's
// events, ends at the system's request (SIGTERM) keeping unsaved work,
// keeps the action journal, advances the application state and
// paints and presents the whole window once.
//
// The loop reaches the window, the swap chain and the clock only through
// TurnHost, so its turns run headless in tests (a fake host whose sleep
// moves a fake clock) and for real in the program.
// Thread rule: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace oxle::ofx {
struct PluginEdit;
}
namespace oxle::oxp {
struct PluginMessage;
}
namespace oxle::platform {
struct Event;
}
namespace oxle::ui {
class Root;
}

namespace oxle::app {

class AppState;

// One acquired swap-chain image: rows of premultiplied BGRA to paint into.
struct TurnImage {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
};

// What a turn needs of the world outside the application state.
class TurnHost {
public:
    virtual ~TurnHost() = default;
    virtual double now() = 0;  // seconds of a steady clock
    virtual void sleep(std::int64_t microseconds) = 0;
    virtual bool poll(platform::Event& event) = 0;  // false when no event is left
    virtual void pixelSize(int* width, int* height) = 0;
    virtual float pixelDensity() = 0;
    virtual float refreshRate() = 0;  // Hz, 60 when the display says 1 Hz or less
    virtual bool mailbox() = 0;       // the swap chain presents in mailbox mode
    virtual void configure(int width, int height) = 0;
    // False when the swap chain has no image this turn.
    virtual bool acquire(TurnImage& image) = 0;
    // Called after the image was painted and released.
    virtual void present() = 0;
};

// The queues a turn empties; each starts as the plug-in hosts' own.
struct TurnSources {
    std::function<std::vector<oxp::PluginMessage>()> openFxMessages;
    std::function<std::vector<oxp::PluginMessage>()> nativeMessages;
    std::function<std::vector<std::string>()> changedLibraries;
    std::function<std::vector<ofx::PluginEdit>()> pluginEdits;
    TurnSources();
};

// What one "slow: " line reports.
struct SlowFacts {
    bool playing = false;
    bool editing = false;
    double shownPerSecond = 0;
    double compRate = 30;
    double livePerSecond = 0;
    double renderMs = 0;
    double cacheMs = 0;
    double turnMax = 0, tickMax = 0, paintMax = 0, presentMax = 0;
    bool cacheOn = false;
    bool autoResolution = false;
    int resolution = 0;
    bool adaptive = false;
    int viewWidth = 1, viewHeight = 1;
    int layers = 0, threeD = 0, lights = 0, shapes3D = 0, particles = 0, models = 0, withEffects = 0;
    double ramMB = 0, gpuMB = 0, gpuBudgetMB = 0, gpuSpilledMB = 0;
};
// The line, formatted into 800 bytes.
std::string slowLine(const SlowFacts& facts);

class MainLoop {
public:
    static constexpr int kSlowLineLimit = 600;
    static constexpr int kHandOnTurn = 3;

    MainLoop(AppState& state, ui::Root& root, TurnHost& host);

    // The loop's start: clocks at now, the journal's remembered counters, the
    // project path and change serial taken from the state, the window's size.
    void begin();
    // One turn; false once the quit flag was read set (that turn finished).
    bool turn();
    // Turns until the quit flag ends the loop.
    void run();

    // Files named on the command line, handed on during the third turn.
    std::string pendingPackage;
    std::string pendingLayerSet;
    TurnSources sources;
    // The counter of pictures the viewer has shown; none gives 0.
    std::function<std::int64_t()> shownCounter;

    // ---- Loop state, readable by tests ----
    double lastRelease = 0;
    bool released = false;
    double previousMark = 0;
    double lastStatistics = 0;
    double turnMax = 0, tickMax = 0, paintMax = 0, presentMax = 0;
    std::int64_t lastShown = 0;
    std::int64_t lastPictures = 0;
    int slowLines = 0;
    int handOnTurns = 0;
    double scheduled = 0;
    std::uint64_t stepCount = 0;
    std::uint64_t undoCount = 0;
    std::uint64_t changeSerial = 0;
    std::string projectPath;
    std::set<std::string> announced;
    double lastRebuildLook = 0;
    bool looked = false;
    int pixelWidth = 0, pixelHeight = 0;
    double lastTickTime = 0;  // the time the last tick was given
    std::int64_t turns = 0;

private:
    void statistics(double mark);
    void handOn();
    void openFxMessages();
    void nativeMessages();
    void rebuiltLibraries(double now);
    void pluginEdits();
    void events(std::vector<std::string>& imports);
    void journal();
    void picture();

    AppState& state_;
    ui::Root& root_;
    TurnHost& host_;
};

}  // namespace oxle::app
