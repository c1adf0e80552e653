/*
 * Exercises the base Host without an application behind it. It keeps the view state it is given,
 * passes alerts on to log(), and refuses the services in the table with a fixed sentence, while
 * plain queries give a neutral answer.
 */
#include "script/api/host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace oxle::script {
namespace {

TEST(Host, KeepsViewStateUntilChanged) {
    Host host;
    EXPECT_EQ(host.activeComp(), core::ObjectId{});
    EXPECT_EQ(host.time(), core::Time{});
    EXPECT_TRUE(host.selection().empty());
    EXPECT_TRUE(host.selectedKeys().empty());

    host.setActiveComp(core::ObjectId{7});
    host.setTime(core::Time{1234});
    // The ids are deliberately out of numeric order, so the comparison below also fails if the
    // selection were sorted.
    host.setSelection({core::ObjectId{3}, core::ObjectId{1}});
    const std::vector<KeySelection> keys{
        {core::PropertyRef{core::ObjectId{7}, core::ObjectId{3}, {}, "transform.opacity"},
         {core::Time{0}, core::Time{10}}}};
    host.setSelectedKeys(keys);
    EXPECT_EQ(host.activeComp(), core::ObjectId{7});
    EXPECT_EQ(host.time(), core::Time{1234});
    EXPECT_EQ(host.selection(), (std::vector<core::ObjectId>{core::ObjectId{3}, core::ObjectId{1}}));
    EXPECT_EQ(host.selectedKeys(), keys);
}

TEST(Host, AlertReachesAnOverridingLog) {
    // Only log() is overridden, so a line arriving here shows that alert() reaches it through the
    // virtual call.
    struct Logging : Host {
        void log(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } host;
    host.alert("render finished");
    EXPECT_EQ(host.lines, std::vector<std::string>{"render finished"});
}

TEST(Host, DefaultsRefuseWithTheirSentenceReplacingAnyEarlierText) {
    Host host;
    const core::ObjectId id{1};
    // Each run turns its service's own sign of failure into false: importFile fails with id 0 and
    // relinkFootage with a count that isn't above 0, while the others already return a bool. One
    // loop can then check them all.
    const struct {
        const char* sentence;
        std::function<bool(std::string*)> run;
    } cases[] = {
        {"Saving isn't available here", [&](std::string* e) { return host.save(e); }},
        {"Opening projects isn't available here", [&](std::string* e) { return host.openProject("/a.oxle", e); }},
        {"Importing isn't available here", [&](std::string* e) { return host.importFile("/a.png", e).value != 0; }},
        {"Rendering isn't available here", [&](std::string* e) { return host.renderFrame(id, {}, "/a.png", e); }},
        {"Exporting isn't available here", [&](std::string* e) { return host.startExport(id, "{}", e); }},
        {"Replacing footage isn't available here", [&](std::string* e) { return host.replaceFootage(id, "/b", e); }},
        {"Relinking footage isn't available here", [&](std::string* e) { return host.relinkFootage(id, "/b", e) > 0; }},
        {"Proxies are made in the app", [&](std::string* e) { return host.createProxy(id, e); }},
        {"AI Captions run in the app", [&](std::string* e) { return host.startCaptions(id, id, e); }},
        {"Auto Cut runs in the app", [&](std::string* e) { return host.startAutoCut(id, id, e); }},
        {"AI Mask runs in the app",
         [&](std::string* e) {
             return host.aiMaskPoints(id, id, id, {}, {{0.5, 0.5, 1}}, e);
         }},
        {"AI Mask runs in the app", [&](std::string* e) { return host.aiMaskTrack(id, id, id, true, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Filled beforehand so that a service which appends its sentence, or leaves the text
        // alone, fails the comparison.
        std::string error = "an earlier message";
        EXPECT_FALSE(c.run(&error));
        EXPECT_EQ(error, c.sentence);
        EXPECT_FALSE(c.run(nullptr));  // a caller that wants no text
    }
    // These take no error text, so a caller can't tell a refusal from an ordinary answer: paths
    // and folders are empty, a proxy is "none" and footage doesn't count as missing.
    EXPECT_EQ(host.projectPath(), "");
    EXPECT_FALSE(host.footageMissing(id));
    EXPECT_EQ(host.proxyState(id), "none");
    EXPECT_EQ(host.looksFolder(), "");
    EXPECT_EQ(host.layerSetsFolder(), "");
    EXPECT_EQ(host.backgroundWork(), "nothing running");
}

}  // namespace
}  // namespace oxle::script
