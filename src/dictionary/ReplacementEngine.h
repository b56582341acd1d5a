#pragma once
#include "dictionary/WordReplacement.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <vector>

// Applies the enabled rules of a list to a text, in list order, each term of each
// rule replacing every match left to right, each working on the result of the
// ones before it.
//
// Built once per change of the rules; nothing is compiled per call. One automaton
// over all case-folded terms finds, in one pass, the terms that occur at all; only
// those run their pattern, and only at the places where they occur. After a
// replacement only the changed span, widened by the longest term on each side, is
// scanned again, for the terms that come later. Immutable once built, so a built
// engine may be shared.
class ReplacementEngine {
public:
    // The replacement text read as a template: "$0" is the whole match, "$1" to
    // "$9" are empty (the patterns have no groups), a backslash makes the next
    // character literal and is dropped; everything else is copied.
    struct Template {
        struct Piece {
            QString literal;
            int group = -1;  // >= 0: a group reference, for a piece without literal
        };
        QList<Piece> pieces;
        static Template parse(const QString& replacement);
        QString expand(QStringView wholeMatch) const;
    };

    // The pattern of one term ("\b", the escaped term, "\b", with "\s*" on the
    // trimmed sides), case-insensitive, Unicode word boundaries and whitespace.
    static QRegularExpression patternFor(const QString& term, SpacingOption spacing);

    ReplacementEngine() = default;
    explicit ReplacementEngine(const QList<WordReplacement>& rules);

    QString apply(const QString& text) const;
    bool isEmpty() const { return terms_.empty(); }
    int termCount() const { return int(terms_.size()); }

    // Simple case folding, one code point at a time, never changing the length.
    static QString fold(QStringView text);

private:
    struct Term {
        QRegularExpression pattern;
        QString text;
        int templateIndex = 0;
        int length = 0;  // of the folded term, in UTF-16 units
        bool leadingSpace = false;
    };
    struct Node {
        int32_t fail = 0;
        int32_t outputLink = -1;  // nearest node on the fail chain (itself included) with outputs
        int32_t firstOutput = 0;
        int32_t outputCount = 0;
        int32_t firstChild = 0;
        int32_t childCount = 0;
    };
    struct Edge {
        char16_t unit;
        int32_t node;
    };

    void buildAutomaton(const std::vector<QString>& foldedTerms);
    int32_t step(int32_t state, char16_t unit) const;
    // Calls hit(term, start) for every occurrence in folded[from, to).
    template <typename Hit>
    void scan(QStringView folded, qsizetype from, qsizetype to, Hit&& hit) const;

    std::vector<Term> terms_;
    std::vector<Template> templates_;
    bool templatesValid_ = true;  // no replacement holds a broken surrogate pair
    int longestTerm_ = 0;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<int32_t> outputs_;
    std::vector<int32_t> rootNext_;  // the root's transitions, for every UTF-16 unit
};
