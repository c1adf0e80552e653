// The host suite: parameter getters behind a handle, messages and the worker
// pool of parallelFor.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oxp/console.h"
#include "oxp/detail.h"

namespace oxle::oxp {
namespace {

using detail::ParamsView;

// Builds an entry, its bundle and its parameter values by hand, so the host functions can be
// called without loading a plug-in. Values are keyed by entry id, a slash and the parameter name,
// while the tests pass the bare name: "up" has to find oxp.t.e/up (2.5) and not oxp.t.e2/up (9.0).
// The view points at the fixture's own members, so they must outlive the handles taken from it.
// Clearing the console first lets the message test count its lines from zero.
struct HostSuite : ::testing::Test {
    HostSuite() {
        clearConsole();
        bundle.name = "Bundle";
        entry.id = "oxp.t.e";
        entry.bundle = &bundle;
        entry.effect.name = "Effect";
        values = {
            {"oxp.t.e2/up", 9.0},  // another entry's parameter of the same name
            {"oxp.t.e/check", true},
            {"oxp.t.e/point", core::Vec2{100, 40}},
            {"oxp.t.e/up", 2.5},
            {"oxp.t.e/down", -2.5},
            {"oxp.t.e/menu", std::int64_t{3}},
            {"oxp.t.e/color", core::Color{0.5, 0.5, 0.5, 0.8}},
            {"oxp.t.e/red", core::Color{-0.2, 0, 1, 1}},
            {"oxp.t.e/text", std::string("hello")},
        };
        view.entry = &entry;
        view.values = &values;
        view.key = 42;
    }
    const OxleHostSuite& host = *detail::hostSuite();
    detail::Bundle bundle;
    detail::Entry entry;
    detail::Values values;
    ParamsView view;
};

TEST_F(HostSuite, GettersReadEachTypeAsThePluginAsks) {
    const OxleParams* p = view.handle();
    struct Case {
        const char* name;
        double number;
        std::int64_t integer;
    };
    // getInt rounds halves away from zero: 2.5 reads as 3 and -2.5 as -3, where cutting off would
    // give 2 and -2. Points, colours, texts, unknown names and a null name read as 0 from both
    // getters.
    const Case cases[] = {
        {"check", 1.0, 1}, {"point", 0, 0}, {"up", 2.5, 3},    {"down", -2.5, -3}, {"menu", 3, 3},
        {"color", 0, 0},   {"text", 0, 0},  {"missing", 0, 0}, {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.getNumber(p, c.name), c.number) << (c.name ? c.name : "null");
        EXPECT_EQ(host.getInt(p, c.name), c.integer) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(host.getNumber(nullptr, "up"), 0);

    float color[4];
    // The stored colour is display-encoded and the plug-in gets linear light: ((0.5 + 0.055) /
    // 1.055) ^ 2.4 is about 0.214. Alpha isn't converted and stays 0.8.
    host.getColor(p, "color", color);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(color[i], 0.214, 5e-4);
    EXPECT_FLOAT_EQ(color[3], 0.8f);
    host.getColor(p, "red", color);
    EXPECT_EQ(color[0], 0.0f);
    EXPECT_FLOAT_EQ(color[2], 1.0f);
    // A number read as a colour gives four zeros, alpha included. The array still holds 0, 0, 1, 1
    // from red, so a getter that returned without writing would fail here.
    host.getColor(p, "up", color);
    EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 0.0f);
    // With display set, colours arrive as stored, so the negative red that became 0 above now
    // comes through as -0.2.
    view.display = true;
    host.getColor(p, "color", color);
    EXPECT_FLOAT_EQ(color[0], 0.5f);
    EXPECT_FLOAT_EQ(color[3], 0.8f);
    host.getColor(p, "red", color);
    EXPECT_FLOAT_EQ(color[0], -0.2f);

    double values4[4] = {7, 7, 7, 7};
    host.getValues(p, "point", values4, 1);
    EXPECT_EQ(values4[0], 100);
    EXPECT_EQ(values4[1], 7);  // count 1 writes one value
    // Asking for more than the point's two components fills the rest with 0 and doesn't leave the
    // old 7 there.
    host.getValues(p, "point", values4, 3);
    EXPECT_EQ(values4[1], 40);
    EXPECT_EQ(values4[2], 0);
    host.getValues(p, "color", values4, 4);
    EXPECT_EQ(values4[0] + values4[1] + values4[2] + values4[3], 0);
    values4[0] = 7;
    host.getValues(p, "check", values4, 0);
    EXPECT_EQ(values4[0], 7);

    // A padding handle scales by the render scale and places nothing.
    ParamsView padding = view;
    // The matrix halves both axes and has no offset, so (100, 40) becomes (50, 20).
    const double half[6] = {0.5, 0, 0, 0.5, 0, 0};
    std::copy(half, half + 6, padding.transform);
    double point[2];
    host.getPoint(padding.handle(), "point", point);
    EXPECT_EQ(point[0], 50);
    EXPECT_EQ(point[1], 20);
    host.getPoint(padding.handle(), "up", point);
    EXPECT_EQ(point[0] + point[1], 0);
}

TEST_F(HostSuite, MessagesGoToTheConsoleWithTheHandlesNames) {
    // Five calls leave three lines: the warning without text and the log without a format add
    // none, which is why lines[1] is the error.
    host.report(view.handle(), 7, "seven");
    host.report(view.handle(), OXLE_REPORT_WARNING, nullptr);
    host.report(nullptr, OXLE_REPORT_ERROR, "no handle");
    host.log(view.handle(), "%s", std::string(3000, 'x').c_str());
    host.log(view.handle(), nullptr);
    const std::vector<ConsoleEntry> lines = console();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, "Message");
    EXPECT_EQ(lines[0].plugin, "Bundle");
    EXPECT_EQ(lines[0].entry, "Effect");
    EXPECT_EQ(lines[0].key, 42u);
    EXPECT_EQ(lines[1].level, "Error");
    EXPECT_EQ(lines[1].plugin, "");
    EXPECT_EQ(lines[1].key, 0u);
    EXPECT_EQ(lines[2].level, "Log");
    EXPECT_EQ(lines[2].text, std::string(2047, 'x'));
    EXPECT_EQ(persistentMessage(42).text, "seven");  // a log line never replaces it
    EXPECT_EQ(host.getProcAddress({"wgpuDeviceCreateBuffer", 22}), nullptr);
}

// Notes which thread ran which index. The lock is needed because several pool threads may call add
// at once; the tests read calls without it after run has returned, when no callback is running any
// more.
struct Record {
    std::mutex lock;
    std::vector<std::pair<std::int32_t, std::thread::id>> calls;
    static void add(std::int32_t index, void* user) {
        auto* r = static_cast<Record*>(user);
        std::lock_guard hold(r->lock);
        r->calls.emplace_back(index, std::this_thread::get_id());
    }
};

TEST(Pool, RunsEveryIndexOnceAndSmallCallsOnTheCaller) {
    detail::Pool pool(4);
    // The thread that calls run does its share of the work, so four threads mean three workers,
    // and one thread means none.
    EXPECT_EQ(pool.workerCount(), 3u);
    Record none;
    pool.run(0, Record::add, &none);
    pool.run(-3, Record::add, &none);
    pool.run(5, nullptr, &none);
    EXPECT_TRUE(none.calls.empty());

    Record one;
    pool.run(1, Record::add, &one);
    ASSERT_EQ(one.calls.size(), 1u);
    EXPECT_EQ(one.calls[0].second, std::this_thread::get_id());

    Record many;
    pool.run(2000, Record::add, &many);
    // Counting per index catches a skipped index and a repeated one, which could cancel out in a
    // plain count of the calls.
    std::vector<int> seen(2000, 0);
    for (const auto& [index, thread] : many.calls) ++seen[static_cast<std::size_t>(index)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2000);

    // Several callers at once share the workers.
    std::vector<std::thread> callers;
    std::atomic<int> total{0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            pool.run(
                500, [](std::int32_t, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }, &total);
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), 2000);
}

TEST(Pool, OneHardwareThreadRunsInIndexOrderOnTheCaller) {
    detail::Pool pool(1);
    EXPECT_EQ(pool.workerCount(), 0u);
    Record r;
    pool.run(50, Record::add, &r);
    ASSERT_EQ(r.calls.size(), 50u);
    for (std::int32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(r.calls[static_cast<std::size_t>(i)].first, i);
        EXPECT_EQ(r.calls[static_cast<std::size_t>(i)].second, std::this_thread::get_id());
    }
}

// Each outer index runs a nested loop, which must stay on the outer call's
// thread.
struct Nested {
    detail::Pool* pool = nullptr;
    std::atomic<int> inner{0};
    std::atomic<int> elsewhere{0};
    std::thread::id outer;
};

void nestedInner(std::int32_t, void* user) {
    auto* n = static_cast<Nested*>(user);
    n->inner.fetch_add(1);
}

void nestedOuter(std::int32_t, void* user) {
    auto* n = static_cast<Nested*>(user);
    // Lives on the stack of this callback and is handed on by address, which works because run
    // returns only after its 20 calls are done.
    struct Inner {
        Nested* nested;
        std::thread::id thread;
    } inner{n, std::this_thread::get_id()};
    n->pool->run(
        20,
        [](std::int32_t i, void* u) {
            auto* in = static_cast<Inner*>(u);
            if (std::this_thread::get_id() != in->thread) in->nested->elsewhere.fetch_add(1);
            nestedInner(i, in->nested);
        },
        &inner);
}

TEST(Pool, ANestedCallCompletesOnTheThreadOfItsCallback) {
    detail::Pool pool(4);
    Nested n;
    n.pool = &pool;
    pool.run(64, nestedOuter, &n);
    // 64 outer calls times 20 inner ones make 1280; a nested loop that was cut short would lower
    // the sum.
    EXPECT_EQ(n.inner.load(), 64 * 20);
    EXPECT_EQ(n.elsewhere.load(), 0);
}

}  // namespace
}  // namespace oxle::oxp
