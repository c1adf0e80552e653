// Expression texts from project files: any text evaluates to a value of the
// property's type or fails with a message, within a short time limit, and
// the message is what lastError keeps. The first byte picks the property's
// value type, the rest is the expression.
#include "fuzz_main.h"

#include "expr/engine.h"

#include <string>
#include <variant>

namespace {

using namespace oxle;

struct Setup {
    core::Project project;
    Setup() {
        core::CompData comp;
        core::Layer layer;
        layer.id = core::ObjectId{2};
        layer.name = "Top";
        layer.out = core::fromSeconds(10);
        const core::Value types[] = {0.0,           core::Vec2{}, core::Color{}, false, std::int64_t{0},
                                     std::string(), core::Path{}};
        for (std::size_t i = 0; i < std::size(types); ++i) {
            core::Property p;
            p.match = "fuzz." + std::to_string(i);
            p.value = types[i];
            p.keys = {core::Keyframe{core::Time{}, types[i]}, core::Keyframe{core::fromSeconds(1), types[i]}};
            layer.contents.push_back(p);
        }
        comp.layers.push_back(layer);
        project.items.push_back(core::Item{core::ObjectId{1}, "Main", {}, comp});
        expr::setThreadTimeLimit(0.05);
        expr::install();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const std::size_t type = data[0] % 7;
    core::PropertyRef ref{core::ObjectId{1}, core::ObjectId{2}, {}, "fuzz." + std::to_string(type)};
    core::Property& p = *core::resolve(setup.project, ref);
    p.expression = std::string(oxle::fuzz::text(data + 1, size - 1));
    expr::Result r = expr::evaluate(setup.project, ref, core::fromSeconds(0.5));
    oxle::fuzz::check(!(r.value && !r.error.empty()));
    oxle::fuzz::check(!r.value || r.value->index() == p.value.index());
    oxle::fuzz::check(p.expression.empty() || r.value || !r.error.empty());
    oxle::fuzz::check(expr::lastError(ref) == r.error);
    return 0;
}
