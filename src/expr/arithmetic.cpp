/*
 * Compiles a small arithmetic text over numbers, time and value into postfix steps, then evaluates
 * them on a fixed stack without parsing again. The parser's methods follow precedence, from
 * additive through multiplicative and unary to primary, and each pushes its step after its
 * operands. While pushing, the parser also tracks how many operands evaluation will hold at once.
 * parse() refuses a text whose count exceeds the stack, and run() relies on that check.
 */
#include "expr/arithmetic.h"

#include <charconv>
#include <cmath>

namespace oxle::expr {

namespace {

// Deeper texts go to the script engine.
constexpr int kMaxDepth = 32;

// Only ASCII spaces are skipped; a space beyond ASCII counts as a name part and fails the parse.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Anything that could continue a name: ASCII letters, digits, _ and $, an
// escape, or any byte of a character beyond ASCII.
bool isNamePart(char c) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' || c == '\\' ||
           u >= 0x80;
}

}  // namespace

// Recursive descent over the text, writing the program in postfix order.
// Anything it does not know fails the parse.
class ArithmeticParser {
public:
    ArithmeticParser(std::string_view text, Arithmetic& out) : text_(text), out_(out) {}

    // Accepts one expression and at most one closing semicolon. Text left over, as in "1;2" or
    // "time.x", fails here because the cursor has not reached the end.
    bool program() {
        if (!additive(0)) return false;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ';') {
            ++at_;
            skipSpace();
        }
        return at_ == text_.size();
    }

private:
    using Op = Arithmetic::Op;

    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }

    // The operator character at the cursor, after spaces; 0 at the end.
    char peek() {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    // "++" and "--" are other operators in the language.
    bool doubled() const { return at_ + 1 < text_.size() && text_[at_ + 1] == text_[at_]; }

    // held_ follows the stack height run() will have: an operand adds one, a binary operator turns
    // two into one, and negation changes nothing. "1+2*3" becomes 1 2 3 Mul Add, with a depth of
    // 3. A new operation must be counted here just as run() treats it.
    void push(Op op, double number = 0) {
        out_.steps_.push_back({op, number});
        if (op == Op::Number || op == Op::Time || op == Op::Value) {
            ++held_;
            if (held_ > out_.depth_) out_.depth_ = held_;
        } else if (op != Op::Neg) {
            --held_;
        }
    }

    // The loop makes operators of equal rank group to the left: "8-3-2" becomes 8 3 Sub 2 Sub,
    // which is 3.
    bool additive(int nesting) {
        if (!multiplicative(nesting)) return false;
        for (;;) {
            const char c = peek();
            if (c != '+' && c != '-') return true;
            // "1--2" fails, while "1 - -2" and "1+-2" pass, since only the same sign directly
            // after itself is refused.
            if (doubled()) return false;
            ++at_;
            if (!multiplicative(nesting)) return false;
            push(c == '+' ? Op::Add : Op::Sub);
        }
    }

    bool multiplicative(int nesting) {
        if (!unary(nesting)) return false;
        for (;;) {
            const char c = peek();
            if (c != '*' && c != '/' && c != '%') return true;
            // "**", "/*" and "//" are other operators or comments.
            if (at_ + 1 < text_.size() && (text_[at_ + 1] == '*' || text_[at_ + 1] == '/')) return false;
            ++at_;
            if (!unary(nesting)) return false;
            push(c == '*' ? Op::Mul : c == '/' ? Op::Div : Op::Mod);
        }
    }

    bool unary(int nesting) {
        const char c = peek();
        if (c == '+' || c == '-') {
            // Signs and parentheses share the nesting count, which bounds the recursion: 32 of
            // them may nest and the next fails.
            if (doubled() || nesting >= kMaxDepth) return false;
            ++at_;
            if (!unary(nesting + 1)) return false;
            if (c == '-') push(Op::Neg);
            return true;
        }
        return primary(nesting);
    }

    bool primary(int nesting) {
        const char c = peek();
        if (c == '(') {
            if (nesting >= kMaxDepth) return false;
            ++at_;
            if (!additive(nesting + 1) || peek() != ')') return false;
            ++at_;
            return true;
        }
        if (isDigit(c) || c == '.') return number();
        // The whole word is read before comparing, so "times" is not taken for time followed by
        // more text. A character that starts no name gives an empty word and fails.
        const std::size_t start = at_;
        while (at_ < text_.size() && isNamePart(text_[at_])) ++at_;
        const std::string_view name = text_.substr(start, at_ - start);
        if (name == "time") {
            push(Op::Time);
            return true;
        }
        if (name == "value") {
            push(Op::Value);
            out_.readsValue_ = true;
            return true;
        }
        return false;
    }

    // A decimal literal: digits with an optional fraction and exponent, or a
    // fraction alone. A leading zero before a digit is an old octal form.
    bool number() {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
            return at_ - from;
        };
        const std::size_t whole = digits();
        // "010" fails here, but "0" and "0.5" pass.
        if (whole > 1 && text_[start] == '0') return false;
        std::size_t fraction = 0;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            fraction = digits();
        }
        if (whole == 0 && fraction == 0) return false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) return false;
        }
        // Refuses a literal that runs into something else, such as "2px" or "1.2.3".
        if (at_ < text_.size() && (isNamePart(text_[at_]) || text_[at_] == '.')) return false;
        double v = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        const auto r = std::from_chars(first, last, v);
        // A value out of range for a double, such as 1e400, also fails the parse instead of
        // becoming infinity.
        if (r.ec != std::errc() || r.ptr != last) return false;
        push(Op::Number, v);
        return true;
    }

    std::string_view text_;
    Arithmetic& out_;
    std::size_t at_ = 0;
    int held_ = 0;
};

std::optional<Arithmetic> Arithmetic::parse(std::string_view text) {
    Arithmetic a;
    ArithmeticParser parser(text, a);
    // The nesting limit alone does not bound the operands: each level of "1+1*(" holds two more,
    // so sixteen levels around a 1 need 33 places and are refused.
    if (!parser.program() || a.depth_ > kMaxDepth) return std::nullopt;
    return a;
}

double Arithmetic::run(double time, double value) const {
    // Has no bounds checks of its own; its size matches the limit parse() enforces on depth_.
    double stack[kMaxDepth];
    int n = 0;
    for (const Step& s : steps_) {
        if (s.op == Op::Number || s.op == Op::Time || s.op == Op::Value) {
            stack[n++] = s.op == Op::Number ? s.number : s.op == Op::Time ? time : value;
            continue;
        }
        if (s.op == Op::Neg) {
            stack[n - 1] = -stack[n - 1];
            continue;
        }
        // The right operand is on top. The left one stays in place and takes the result, so 8 3
        // Sub leaves 5.
        const double b = stack[--n];
        double& a = stack[n - 1];
        switch (s.op) {
            case Op::Add: a += b; break;
            case Op::Sub: a -= b; break;
            case Op::Mul: a *= b; break;
            // Division by zero follows floating-point rules and gives an infinity or NaN, not an
            // error.
            case Op::Div: a /= b; break;
            // Only Mod is left here. fmod keeps the sign of the left operand: -5 % 3 is -2.
            default: a = std::fmod(a, b); break;
        }
    }
    // Each complete expression leaves one operand, so the result is at the bottom of the stack.
    return stack[0];
}

}  // namespace oxle::expr
