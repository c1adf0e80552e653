#include "expr/convert.h"

#include "core/eval/option_tables.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace oxle::expr {

namespace {

constexpr const char* kRefusal = "Expression result must be ";

// A number or boolean with a finite value.
std::optional<double> finiteNumber(const js::Value& v) {
    if (v.isBoolean()) return v.asBoolean() ? 1.0 : 0.0;
    if (v.isNumber() && std::isfinite(v.asNumber())) return v.asNumber();
    return std::nullopt;
}

std::optional<core::Value> refuse(std::string* error, const std::string& phrase) {
    if (error) *error = kRefusal + phrase;
    return std::nullopt;
}

}  // namespace

js::Value toJs(const js::Realm& realm, const core::Value& value) {
    struct Visit {
        const js::Realm& realm;
        js::Value operator()(double v) const { return js::Value::number(v); }
        js::Value operator()(const core::Vec2& v) const {
            const double e[] = {v.x, v.y};
            return realm.array(std::span<const double>(e));
        }
        js::Value operator()(const core::Color& v) const {
            const double e[] = {v.r, v.g, v.b, v.a};
            return realm.array(std::span<const double>(e));
        }
        js::Value operator()(bool v) const { return js::Value::number(v ? 1 : 0); }
        // Menus count from 1 in expressions; in double so that no index overflows.
        js::Value operator()(std::int64_t v) const { return js::Value::number(static_cast<double>(v) + 1); }
        js::Value operator()(const std::string& v) const { return realm.text(v); }
        js::Value operator()(const core::Path&) const { return js::Value::null(); }
    };
    return std::visit(Visit{realm}, value);
}

void returnValue(js::Call& call, const core::Value& value) {
    if (const auto* d = std::get_if<double>(&value)) return call.setResult(*d);
    if (const auto* p = std::get_if<core::Vec2>(&value)) {
        const double e[] = {p->x, p->y};
        return call.setResult(std::span<const double>(e));
    }
    if (const auto* c = std::get_if<core::Color>(&value)) {
        const double e[] = {c->r, c->g, c->b, c->a};
        return call.setResult(std::span<const double>(e));
    }
    call.setResult(toJs(call.realm(), value));
}

namespace {

// The elements as `numbers` gives them, into out.
bool readNumbers(const js::Value& value, std::vector<double>& out) {
    if (!value.numberElements(out)) return false;
    return std::all_of(out.begin(), out.end(), [](double d) { return std::isfinite(d); });
}

// A buffer for an array's numbers, kept between conversions on the thread
// so that reading one allocates nothing once warm. Reading runs script (a
// getter may evaluate another expression), so a nested conversion finds the
// spare taken and uses a fresh buffer.
struct Scratch {
    Scratch() : numbers(std::move(spare())) {}
    ~Scratch() {
        numbers.clear();
        spare() = std::move(numbers);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    static std::vector<double>& spare() {
        thread_local std::vector<double> buffer;
        return buffer;
    }
    std::vector<double> numbers;
};

}  // namespace

std::optional<std::vector<double>> numbers(const js::Value& value) {
    std::vector<double> out;
    if (!readNumbers(value, out)) return std::nullopt;
    return out;
}

std::optional<core::Value> fromJs(const js::Value& value, const core::Property& property, std::string* error) {
    // The array's elements as `numbers` gives them, or null; the buffer is
    // taken only for a value that may be an array.
    std::optional<Scratch> scratch;
    const auto elements = [&]() -> const std::vector<double>* {
        scratch.emplace();
        return readNumbers(value, scratch->numbers) ? &scratch->numbers : nullptr;
    };
    switch (static_cast<core::ValueType>(property.value.index())) {
        case core::ValueType::Float: {
            if (std::optional<double> d = finiteNumber(value)) return core::Value{*d};
            const std::vector<double>* a = elements();
            if (a && a->size() == 1) return core::Value{a->front()};
            return refuse(error, "a number (of dimension 1)");
        }
        case core::ValueType::Vec2: {
            const std::vector<double>* a = elements();
            if (a && a->size() >= 2) return core::Value{core::Vec2{(*a)[0], (*a)[1]}};
            return refuse(error, "of dimension 2, not " + std::to_string(a ? a->size() : 1));
        }
        case core::ValueType::Color: {
            const std::vector<double>* a = elements();
            if (a && a->size() >= 3)
                return core::Value{core::Color{(*a)[0], (*a)[1], (*a)[2], a->size() > 3 ? (*a)[3] : 1.0}};
            return refuse(error, "a colour of dimension 4");
        }
        case core::ValueType::Bool:
            if (std::optional<double> d = finiteNumber(value)) return core::Value{*d != 0};
            return refuse(error, "a number (0 or 1)");
        case core::ValueType::Enum: {
            std::optional<double> d = finiteNumber(value);
            if (!d) return refuse(error, "a menu index");
            const std::size_t count = core::enumOptions(property.match).size();
            if (count < 2) return core::Value{std::int64_t{0}};
            // Clamped as a double first: the number may lie far outside any integer type.
            const double index = std::clamp(std::round(*d) - 1, 0.0, static_cast<double>(count - 1));
            return core::Value{static_cast<std::int64_t>(index)};
        }
        case core::ValueType::String:
            if (value.isUndefined()) return refuse(error, "text");
            return core::Value{value.toText()};
        case core::ValueType::Path: break;
    }
    // The engine refuses expressions on paths before they run.
    if (error) *error = "Expressions on paths aren't supported yet";
    return std::nullopt;
}

}  // namespace oxle::expr
