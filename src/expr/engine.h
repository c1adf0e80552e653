// The expression engine: evaluates the JavaScript expression of a property
// at a time and keeps the last error of every property.
//
// Threads: every thread that evaluates gets its own engine on its first
// evaluation and keeps it until the thread ends; nothing in an engine is
// shared or locked. The error record is the one process-wide state, guarded
// by one mutex. Evaluation may re-enter on one thread (an expression that
// reads another property's expression).
#pragma once

#include "core/model/project.h"

#include <cstddef>
#include <optional>
#include <string>

namespace oxle::expr {

// The outcome of one evaluation.
struct Result {
    // The expression's value in the property's value type; empty on failure
    // or when there is nothing to evaluate.
    std::optional<core::Value> value;
    // The user-facing failure text; empty when there is a value or nothing to evaluate.
    std::string error;
};

// Installs the engine as the core's expression evaluator. Call once at
// start-up, before any evaluation.
void install();

// Evaluates the referenced property's expression at the time on the calling
// thread and records the outcome for lastError. Never throws.
Result evaluate(const core::Project& project, const core::PropertyRef& ref, core::Time t);

// The error recorded for the property by its latest evaluation; "" when it
// succeeded or never failed. Any thread.
std::string lastError(const core::PropertyRef& ref);

// The time an outermost evaluation on the calling thread may run before it
// is stopped; 2 s unless changed. Nested evaluations share the outermost
// one's limit. For tests and fuzzing, which need short limits.
void setThreadTimeLimit(double seconds);

// The number of compiled expressions the calling thread's engine keeps; 0
// before its first evaluation.
std::size_t compiledExpressionCount();

}  // namespace oxle::expr
