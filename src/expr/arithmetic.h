// Plain arithmetic: expressions made only of decimal numbers, `time`,
// `value`, the operators + - * / % (unary + and - too) and parentheses. The
// engine evaluates these without entering JavaScript, with the same double
// arithmetic the runtime's operators do on numbers; every other text goes to
// the script engine.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace oxle::expr {

class Arithmetic {
public:
    // The program of the text, or empty when the text is more than plain
    // arithmetic (or not valid as such: the script engine then says why).
    static std::optional<Arithmetic> parse(std::string_view text);

    // Whether the program reads `value`.
    bool readsValue() const { return readsValue_; }

    // The result with `time` and `value` bound; value is read only when the
    // program reads it.
    double run(double time, double value) const;

private:
    enum class Op : unsigned char { Number, Time, Value, Add, Sub, Mul, Div, Mod, Neg };
    struct Step {
        Op op;
        double number = 0;  // of Number
    };
    std::vector<Step> steps_;  // postfix order
    int depth_ = 0;            // the most operands held at once
    bool readsValue_ = false;

    friend class ArithmeticParser;
};

}  // namespace oxle::expr
