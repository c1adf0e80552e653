// A small project behind an Api with a fake host, and helpers that call
// commands with JSON arguments and read back results or refusals.
#pragma once

#include "core/document/document.h"
#include "script/api/api.h"
#include "script/api/host.h"

#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script::test {

using nlohmann::json;

constexpr core::ObjectId kComp{1};
constexpr core::ObjectId kLayer{2};
constexpr core::ObjectId kEffect{3};
constexpr core::ObjectId kVideo{4};
constexpr core::ObjectId kStill{5};
constexpr core::ObjectId kSound{6};
constexpr core::ObjectId kSolid{7};
constexpr core::ObjectId kFolder{8};
constexpr core::ObjectId kLitComp{9};

using platform::TempFolder;

// The path of a name inside a temporary folder, as text.
std::string inside(const TempFolder& temp, std::string_view name);
// Writes a file inside a temporary folder, making its folders; returns its path.
std::string writeFile(const TempFolder& temp, std::string_view name, std::string_view bytes);

// Answers what the tests set and records what the commands hand it.
class FakeHost : public Host {
public:
    void log(const std::string& text) override { logged.push_back(text); }
    std::string projectPath() const override { return "/projects/film.oxle"; }
    core::ObjectId importFile(const std::string& path, std::string* error) override {
        imported.push_back(path);
        if (importAnswer.value == 0 && error) *error = importError;
        return importAnswer;
    }
    int relinkFootage(core::ObjectId, const std::string& path, std::string* error) override {
        relinked.push_back(path);
        if (relinkAnswer < 1 && error) *error = "nothing was found at that place";
        return relinkAnswer;
    }
    bool replaceFootage(core::ObjectId, const std::string& path, std::string*) override {
        replaced.push_back(path);
        return true;
    }
    bool footageMissing(core::ObjectId item) const override { return missing.count(item.value) != 0; }
    std::string proxyState(core::ObjectId) const override { return "making"; }

    std::vector<std::string> logged;
    std::vector<std::string> imported;
    std::vector<std::string> relinked;
    std::vector<std::string> replaced;
    std::map<std::uint64_t, bool> missing;
    core::ObjectId importAnswer;
    std::string importError;
    int relinkAnswer = 2;
};

// One 10 s composition holding a null layer (opacity 0..100, position,
// rotation, an effect with an "amount" 0..50), a second composition with a
// light, footage of each kind, a solid and a folder.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs the command and parses its result.
    json call(const std::string& command, const json& args = json::object());
    // The refusal the command gives for the argument text (or JSON); empty when it succeeds.
    std::string refusal(const std::string& command, const std::string& args);
    std::string refusalWith(const std::string& command, const json& args) { return refusal(command, args.dump()); }

    // {"comp", "layer", "match"} of a property of the null layer, plus more arguments.
    static json prop(const std::string& match, json more = json::object());
    const core::Property& property(const std::string& match) const;
    std::vector<std::string> stepNames() const;

    core::Document document;
    FakeHost host;
    Api api;
};

}  // namespace oxle::script::test
