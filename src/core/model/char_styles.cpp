/*
 * Edits and relocates style runs held as half-open byte ranges. A range edit splits runs at its
 * borders, fills uncovered stretches with empty runs, applies the edit and tidies the result. A
 * text change first finds the replaced middle part between the common prefix and suffix, shifts
 * the runs around it, then uses the same range edit to style the inserted bytes. The functions
 * expect runs that are sorted and don't overlap.
 */
#include "core/model/char_styles.h"

#include "base/utf8.h"

#include <algorithm>

namespace oxle::core {

namespace {

// Splits the run that strictly contains i into two runs that meet at i.
void splitAt(std::vector<StyleRun>& runs, std::uint64_t i) {
    // An offset on a run's border, or outside every run, changes nothing. At most one run can
    // contain the offset as runs don't overlap, so the search stops after the split.
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].begin < i && i < runs[k].end) {
            StyleRun tail = runs[k];
            tail.begin = i;
            runs[k].end = i;
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(tail));
            return;
        }
    }
}

void sortByBegin(std::vector<StyleRun>& runs) {
    std::sort(runs.begin(), runs.end(), [](const StyleRun& x, const StyleRun& y) { return x.begin < y.begin; });
}

}  // namespace

bool setsAnything(const CharStyle& s) {
    return s.font || s.style || s.size || s.tracking || s.baselineShift || s.color;
}

CharStyle charStyleAt(const std::vector<StyleRun>& runs, std::uint64_t i) {
    for (const StyleRun& run : runs) {
        if (run.begin <= i && i < run.end) return run.charStyle;
    }
    return {};
}

void changeCharStyle(std::vector<StyleRun>& runs, std::uint64_t a, std::uint64_t b,
                     const std::function<void(CharStyle&)>& edit) {
    if (a >= b) return;
    // After both splits each run lies either wholly inside [a, b) or wholly outside it, so the
    // edit can't leak past the range.
    splitAt(runs, a);
    splitAt(runs, b);

    std::vector<StyleRun> next;
    next.reserve(runs.size() + 2);
    // The first offset in the range not yet covered. For [2, 10) and a single run [4, 6), the loop
    // adds an empty run [2, 4) and the line after it adds [6, 10).
    std::uint64_t c = a;
    for (StyleRun& run : runs) {
        if (run.end > a && run.begin < b) {
            if (run.begin > c) next.push_back(StyleRun{c, run.begin, {}});
            c = run.end;
        }
        next.push_back(std::move(run));
    }
    if (c < b) next.push_back(StyleRun{c, b, {}});
    // The closing gap run is appended after runs that lie beyond b, so order has to be restored
    // before tidying.
    sortByBegin(next);

    for (StyleRun& run : next) {
        if (run.begin >= a && run.end <= b) edit(run.charStyle);
    }
    runs = std::move(next);
    tidyCharStyles(runs);
}

void tidyCharStyles(std::vector<StyleRun>& runs, std::uint64_t length) {
    std::vector<StyleRun> out;
    out.reserve(runs.size());
    for (StyleRun& run : runs) {
        run.end = std::min(run.end, length);
        if (run.begin >= run.end || !setsAnything(run.charStyle)) continue;
        // Only neighbours that touch are joined: [0, 3) and [3, 5) with equal styles become [0,
        // 5), while a gap keeps them apart.
        if (!out.empty() && out.back().end == run.begin && out.back().charStyle == run.charStyle) {
            out.back().end = run.end;
        } else {
            out.push_back(std::move(run));
        }
    }
    runs = std::move(out);
}

void remapCharStyles(std::vector<StyleRun>& runs, std::string_view oldText, std::string_view newText) {
    if (runs.empty() || oldText == newText) return;
    const std::uint64_t oldLen = oldText.size();
    const std::uint64_t newLen = newText.size();
    const std::uint64_t shorter = std::min(oldLen, newLen);

    // The common prefix ends on the first byte of a character of both texts
    // (the second check only matters for text that is not valid UTF-8).
    std::uint64_t p = 0;
    while (p < shorter && oldText[p] == newText[p]) ++p;
    // Two characters can share their first bytes: "é" and "è" differ only in the second. Stepping
    // back to the first byte keeps a run border from falling inside a character.
    while (p > 0 && ((p < oldLen && base::isUtf8Continuation(oldText[p])) ||
                     (p < newLen && base::isUtf8Continuation(newText[p]))))
        --p;

    // The suffix is limited to what the prefix left over, so the two can't overlap: "aa" to "aaa"
    // has prefix 2 and suffix 0, an insertion of one byte at the end.
    std::uint64_t n = 0;
    while (n < shorter - p && oldText[oldLen - 1 - n] == newText[newLen - 1 - n]) ++n;
    while (n > 0 && base::isUtf8Continuation(oldText[oldLen - n])) --n;

    const std::uint64_t L = oldLen - n;  // end of the replaced part of the old text
    const std::uint64_t E = newLen - n;  // end of the inserted part of the new text

    // Chosen before the runs move, because the lookups use old offsets. A replacement takes the
    // style of its first replaced character, an insertion that of the character before it, and one
    // at the very start that of the first character.
    CharStyle insertion;
    if (L > p) {
        insertion = charStyleAt(runs, p);
    } else if (p > 0) {
        std::uint64_t before = p - 1;
        while (before > 0 && base::isUtf8Continuation(oldText[before])) --before;
        insertion = charStyleAt(runs, before);
    } else {
        insertion = charStyleAt(runs, 0);
    }

    // x >= L moves to x + (E - L); computed as x - L + E so nothing wraps.
    auto map = [&](std::uint64_t x) -> std::uint64_t {
        if (x <= p) return x;
        // Offsets inside the replaced part collapse to p, so a run lying wholly within it becomes
        // empty and is dropped below.
        if (x < L) return p;
        return x - L + E;
    };
    std::vector<StyleRun> mapped;
    mapped.reserve(runs.size());
    for (StyleRun& run : runs) {
        // Such a run keeps only its part after the replacement, so it starts at E and not at p.
        const bool startsInReplaced = p <= run.begin && run.begin < L && run.end > L;
        StyleRun m = std::move(run);
        m.begin = startsInReplaced ? E : map(m.begin);
        m.end = map(m.end);
        if (m.begin < m.end) mapped.push_back(std::move(m));
    }
    sortByBegin(mapped);
    runs = std::move(mapped);

    // Overwrites the whole style, even with an empty one. Inserting X into "ab" with a run on b at
    // [1, 2) first stretches that run to [1, 3); this step gives X the style of a and leaves the
    // run at [2, 3).
    if (p < E) changeCharStyle(runs, p, E, [&](CharStyle& s) { s = insertion; });
    // Also needed after a pure deletion, where the step above is skipped but runs on both sides
    // may now touch and join.
    tidyCharStyles(runs, newLen);
}

}  // namespace oxle::core
