#include "dictionary/ReplacementEngine.h"

#include "platform/Log.h"

#include <QChar>
#include <algorithm>
#include <map>
#include <queue>

namespace {
// What "\s" takes with Unicode properties: \p{Z}, horizontal and vertical space.
bool isPatternSpace(char16_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0) return true;
    if (c < 0x1680) return false;
    if (c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
        c == 0x205F || c == 0x3000)
        return true;
    const QChar::Category category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool isValidUtf16(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

struct Edit {
    qsizetype start;  // in the text before the edit
    qsizetype end;
    QString replacement;
};
}  // namespace

// ---- template ----

ReplacementEngine::Template ReplacementEngine::Template::parse(const QString& replacement) {
    Template t;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) t.pieces.append(Piece{std::exchange(literal, {}), -1});
    };
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == u'\\' && i + 1 < replacement.size()) {
            literal += replacement.at(++i);
        } else if (c == u'$' && i + 1 < replacement.size() && replacement.at(i + 1).isDigit() &&
                   replacement.at(i + 1).unicode() < 0x80) {
            flush();
            t.pieces.append(Piece{{}, replacement.at(++i).unicode() - u'0'});
        } else {
            literal += c;  // a trailing backslash included: nothing follows it to escape
        }
    }
    flush();
    return t;
}

QString ReplacementEngine::Template::expand(QStringView wholeMatch) const {
    if (pieces.size() == 1 && pieces.front().group < 0) return pieces.front().literal;
    QString out;
    for (const Piece& p : pieces) {
        if (p.group < 0) out += p.literal;
        else if (p.group == 0) out += wholeMatch;
        // Groups 1-9 do not exist in these patterns: they give nothing.
    }
    return out;
}

// ---- folding ----

QString ReplacementEngine::fold(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const char16_t* src = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, src[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                dst[i] = QChar::highSurrogate(folded);
                dst[i + 1] = QChar::lowSurrogate(folded);
            } else {
                dst[i] = c;
                dst[i + 1] = src[i + 1];
            }
            ++i;
        } else {
            const char32_t folded = QChar::toCaseFolded(char32_t(c));
            dst[i] = QChar::requiresSurrogates(folded) ? c : char16_t(folded);
        }
    }
    return out;
}

// ---- patterns ----

QRegularExpression ReplacementEngine::patternFor(const QString& term, SpacingOption spacing) {
    const bool left = spacing == SpacingOption::trimLeft || spacing == SpacingOption::trimBoth;
    const bool right = spacing == SpacingOption::trimRight || spacing == SpacingOption::trimBoth;
    const QString pattern = (left ? QStringLiteral("\\s*\\b") : QStringLiteral("\\b")) +
                            QRegularExpression::escape(term) +
                            (right ? QStringLiteral("\\b\\s*") : QStringLiteral("\\b"));
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

ReplacementEngine::ReplacementEngine(const QList<WordReplacement>& rules) {
    std::vector<QString> folded;
    for (const WordReplacement& rule : rules) {
        if (!rule.isEnabled) continue;
        const int templateIndex = int(templates_.size());
        bool used = false;
        for (const QString& term : rule.searchTermsArray()) {
            if (term.isEmpty()) continue;
            // Compiled on first use: most terms never occur in a given text.
            Term t;
            t.pattern = patternFor(term, rule.spacingOption);
            t.text = term;
            t.templateIndex = templateIndex;
            t.leadingSpace = rule.spacingOption == SpacingOption::trimLeft || rule.spacingOption == SpacingOption::trimBoth;
            folded.push_back(fold(term));
            t.length = int(folded.back().size());
            longestTerm_ = std::max(longestTerm_, t.length);
            terms_.push_back(std::move(t));
            used = true;
        }
        if (used) {
            templates_.push_back(Template::parse(rule.replacement));
            templatesValid_ = templatesValid_ && isValidUtf16(rule.replacement);
        }
    }
    if (!terms_.empty()) buildAutomaton(folded);
}

// ---- automaton ----

void ReplacementEngine::buildAutomaton(const std::vector<QString>& foldedTerms) {
    // A trie first, with ordered children, then failure links breadth first.
    std::vector<std::map<char16_t, int32_t>> children(1);
    std::vector<std::vector<int32_t>> ends(1);
    for (size_t t = 0; t < foldedTerms.size(); ++t) {
        int32_t node = 0;
        for (QChar qc : foldedTerms[t]) {
            const char16_t c = qc.unicode();
            auto it = children[size_t(node)].find(c);
            if (it == children[size_t(node)].end()) {
                const auto created = int32_t(children.size());
                children[size_t(node)].emplace(c, created);
                children.emplace_back();
                ends.emplace_back();
                node = created;
            } else {
                node = it->second;
            }
        }
        ends[size_t(node)].push_back(int32_t(t));
    }

    nodes_.assign(children.size(), Node{});
    for (size_t n = 0; n < children.size(); ++n) {
        Node& node = nodes_[n];
        node.firstChild = int32_t(edges_.size());
        node.childCount = int32_t(children[n].size());
        for (const auto& [unit, child] : children[n]) edges_.push_back(Edge{unit, child});
        node.firstOutput = int32_t(outputs_.size());
        node.outputCount = int32_t(ends[n].size());
        outputs_.insert(outputs_.end(), ends[n].begin(), ends[n].end());
    }
    rootNext_.assign(0x10000, 0);
    for (const auto& [unit, child] : children[0]) rootNext_[unit] = child;

    std::queue<int32_t> queue;
    for (const auto& [unit, child] : children[0]) {
        nodes_[size_t(child)].fail = 0;
        queue.push(child);
    }
    while (!queue.empty()) {
        const int32_t n = queue.front();
        queue.pop();
        Node& node = nodes_[size_t(n)];
        node.outputLink = node.outputCount > 0 ? n : nodes_[size_t(node.fail)].outputLink;
        for (const auto& [unit, child] : children[size_t(n)]) {
            nodes_[size_t(child)].fail = step(node.fail, unit);
            queue.push(child);
        }
    }
}

int32_t ReplacementEngine::step(int32_t state, char16_t unit) const {
    while (state != 0) {
        const Node& node = nodes_[size_t(state)];
        const Edge* first = edges_.data() + node.firstChild;
        const Edge* last = first + node.childCount;
        if (node.childCount <= 8) {
            for (const Edge* e = first; e != last; ++e)
                if (e->unit == unit) return e->node;
        } else {
            const Edge* e = std::lower_bound(first, last, unit, [](const Edge& a, char16_t u) { return a.unit < u; });
            if (e != last && e->unit == unit) return e->node;
        }
        state = node.fail;
    }
    return rootNext_[unit];
}

template <typename Hit>
void ReplacementEngine::scan(QStringView folded, qsizetype from, qsizetype to, Hit&& hit) const {
    const char16_t* units = reinterpret_cast<const char16_t*>(folded.data());
    int32_t state = 0;
    for (qsizetype i = from; i < to; ++i) {
        state = state == 0 ? rootNext_[units[i]] : step(state, units[i]);
        for (int32_t out = nodes_[size_t(state)].outputLink; out > 0; out = nodes_[size_t(nodes_[size_t(out)].fail)].outputLink) {
            const Node& node = nodes_[size_t(out)];
            for (int32_t k = 0; k < node.outputCount; ++k) {
                const int32_t term = outputs_[size_t(node.firstOutput + k)];
                hit(term, i + 1 - terms_[size_t(term)].length);
            }
        }
    }
}

// ---- applying ----

QString ReplacementEngine::apply(const QString& input) const {
    if (terms_.empty() || input.isEmpty()) return input;
    QString text = input;
    QString folded = fold(text);
    // The check costs a pass over the text per match; a valid text stays valid,
    // since matches never split a surrogate pair and templates are checked here.
    QRegularExpression::MatchOptions options = QRegularExpression::AnchorAtOffsetMatchOption;
    if (templatesValid_ && isValidUtf16(text)) options |= QRegularExpression::DontCheckSubjectStringMatchOption;

    // Where each term occurs, by term in list order.
    std::map<int32_t, std::vector<qsizetype>> pending;
    scan(folded, 0, folded.size(), [&pending](int32_t term, qsizetype start) { pending[term].push_back(start); });

    while (!pending.empty()) {
        const int32_t current = pending.begin()->first;
        const std::vector<qsizetype> starts = std::move(pending.begin()->second);
        pending.erase(pending.begin());
        const Term& term = terms_[size_t(current)];
        const Template& tmpl = templates_[size_t(term.templateIndex)];
        if (!term.pattern.isValid()) {
            Log::line(QStringLiteral("❌ Regex error for term '") + term.text + QStringLiteral("': ") +
                      term.pattern.errorString());
            continue;
        }

        // Every match, left to right without overlap, as a global replace finds them:
        // a match starts at an occurrence, or for "\s*" before it at the start of the
        // whitespace run before it, never before the end of the previous match.
        std::vector<Edit> edits;
        qsizetype lastEnd = 0;
        for (qsizetype at : starts) {
            if (at < lastEnd) continue;
            qsizetype from = at;
            if (term.leadingSpace)
                while (from > lastEnd && isPatternSpace(text.at(from - 1).unicode())) --from;
            const QRegularExpressionMatch m =
                term.pattern.match(text, from, QRegularExpression::NormalMatch, options);
            if (!m.hasMatch()) continue;
            edits.push_back(Edit{m.capturedStart(), m.capturedEnd(), tmpl.expand(m.capturedView())});
            lastEnd = m.capturedEnd();
        }
        if (edits.empty()) continue;

        // The new text, its folded form, and where the inserted spans now lie.
        QString next, nextFolded;
        qsizetype grown = 0;
        for (const Edit& e : edits) grown += e.replacement.size() - (e.end - e.start);
        next.reserve(text.size() + grown);
        nextFolded.reserve(text.size() + grown);
        std::vector<std::pair<qsizetype, qsizetype>> spans;  // new coordinates
        spans.reserve(edits.size());
        qsizetype copied = 0;
        for (const Edit& e : edits) {
            next += QStringView(text).mid(copied, e.start - copied);
            nextFolded += QStringView(folded).mid(copied, e.start - copied);
            const qsizetype at = next.size();
            next += e.replacement;
            nextFolded += fold(e.replacement);
            spans.emplace_back(at, next.size());
            copied = e.end;
        }
        next += QStringView(text).mid(copied);
        nextFolded += QStringView(folded).mid(copied);

        // Occurrences of later terms that lay outside every replaced span keep their
        // place, shifted; those that touched one are gone.
        for (auto& [id, positions] : pending) {
            const qsizetype length = terms_[size_t(id)].length;
            std::vector<qsizetype> kept;
            kept.reserve(positions.size());
            size_t e = 0;
            qsizetype shift = 0;
            for (qsizetype p : positions) {
                while (e < edits.size() && edits[e].end <= p) {
                    shift += edits[e].replacement.size() - (edits[e].end - edits[e].start);
                    ++e;
                }
                if (e < edits.size() && p + length > edits[e].start) continue;
                kept.push_back(p + shift);
            }
            positions = std::move(kept);
        }

        // New occurrences can only overlap an inserted span: scan around each.
        const qsizetype margin = longestTerm_ - 1;
        std::vector<int32_t> touched;
        size_t s = 0;
        while (s < spans.size()) {
            const qsizetype windowStart = std::max<qsizetype>(0, spans[s].first - margin);
            qsizetype windowEnd = std::min(nextFolded.size(), spans[s].second + margin);
            size_t last = s;
            while (last + 1 < spans.size() && spans[last + 1].first - margin <= windowEnd) {
                ++last;
                windowEnd = std::min(nextFolded.size(), spans[last].second + margin);
            }
            scan(nextFolded, windowStart, windowEnd, [&](int32_t id, qsizetype start) {
                if (id <= current) return;
                const qsizetype end = start + terms_[size_t(id)].length;
                for (size_t k = s; k <= last; ++k) {
                    if (start < spans[k].second && end > spans[k].first) {
                        pending[id].push_back(start);
                        touched.push_back(id);
                        return;
                    }
                }
            });
            s = last + 1;
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (int32_t id : touched) {
            std::vector<qsizetype>& positions = pending[id];
            std::sort(positions.begin(), positions.end());
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        }
        for (auto it = pending.begin(); it != pending.end();)
            it = it->second.empty() ? pending.erase(it) : std::next(it);

        text = std::move(next);
        folded = std::move(nextFolded);
    }
    return text;
}
