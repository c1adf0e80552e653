// Values between the model and an expression's JavaScript, without going
// through text: model values handed to scripts (booleans as 1 and 0, menus
// counted from 1) and results converted to a property's value type.
// Thread rule: JavaScript values belong to the calling thread's engine.
#pragma once

#include "core/model/project.h"
#include "js/realm.h"

#include <optional>
#include <string>
#include <vector>

namespace oxle::expr {

js::Value toJs(const js::Realm& realm, const core::Value& value);
// toJs straight into a native's result.
void returnValue(js::Call& call, const core::Value& value);

// The elements of a JavaScript array whose every element is a number or a
// boolean with a finite value; nothing for any other value.
std::optional<std::vector<double>> numbers(const js::Value& value);

// The result converted to the type of the property's current value. A value
// of the wrong kind gives nothing and the refusal in `error`
// ("Expression result must be ...").
std::optional<core::Value> fromJs(const js::Value& value, const core::Property& property, std::string* error);

}  // namespace oxle::expr
