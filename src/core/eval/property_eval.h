// The full value of a property at a time: its keyed value, replaced by its
// expression's result when it has an active one, then passed through its
// enabled modifiers. Also the hook through which the expression engine is
// plugged in, the per-thread current project that lets deep model code
// evaluate a bare Property, the reverse lookup from a property to its
// address, the z offset a point's modifiers give its z companion, and the
// expression text that links one property to another.
//
// Threads: evaluation is safe on any thread. The evaluator hook is installed
// once at start-up, before any evaluation, and read without a lock. The
// current project of an ExpressionScope belongs to the calling thread.
#pragma once

#include "core/model/modifiers.h"
#include "core/model/project.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oxle::core {

// Evaluates a property's expression; an empty result means the expression
// failed (the engine keeps its message).
using ExpressionEvaluator =
    std::function<std::optional<Value>(const Project&, const PropertyRef&, const Property&, Time)>;

// Replaces the process-wide evaluator. Call before any evaluation starts.
void setExpressionEvaluator(ExpressionEvaluator evaluator);

// The keyed value, the expression's result when it is enabled, not empty and
// of the property's own type, then the modifiers.
Value propertyValue(const Project& project, const PropertyRef& ref, const Property& property, Time t);
// The same for the property the reference names; the double 0 when it names none.
Value propertyValue(const Project& project, const PropertyRef& ref, Time t);

// The value through the property's enabled modifiers (unchanged when it has none).
Value withModifiers(const Project& project, const PropertyRef& ref, const Property& property, Time t, Value v);

// Makes a project this thread's current project until the scope ends; scopes nest.
class ExpressionScope {
public:
    explicit ExpressionScope(const Project& project);
    ~ExpressionScope();
    ExpressionScope(const ExpressionScope&) = delete;
    ExpressionScope& operator=(const ExpressionScope&) = delete;

private:
    const Project* previous_;
};

// A number that stays the same while this thread's current project stays
// the same, and changes whenever a scope makes another project (or none)
// current; 0 outside any scope. What is worked out from a project under one
// number holds until the number changes, as the project is only read then.
std::uint64_t scopeSerial();

// propertyValue in the thread's current project when the property has an
// active expression or modifiers and lives in that project; the keyed value
// otherwise (outside any scope, or for a copy of a property).
Value scopedValue(const Property& property, Time t);

// Where this very object lives in the project (by address, not by content);
// nothing for a copy, a modifier setting or a property outside the project.
std::optional<PropertyRef> findPropertyRef(const Project& project, const Property& property);

// The z offset that the modifiers of the matching point property give the
// z companion; 0 when there is none or no current project.
double zFromModifiers(const Layer& layer, const Property& zProperty, Time t);

// A string literal of the expression language: backslashes, quotes and line
// breaks escaped, so that any name gives a valid expression.
std::string quoted(std::string_view s);

// The expression text that makes the target read the source (component 1
// picks y when a number reads a point). Empty on refusal, with the reason in
// `error` when one is given.
std::string expressionLink(const Project& project, const PropertyRef& target, const PropertyRef& source,
                           std::int32_t component, std::string* error = nullptr);

}  // namespace oxle::core
