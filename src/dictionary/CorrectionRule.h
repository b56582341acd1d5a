#pragma once
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// One stored correction: a wrong text and the right one. Its identity is the
// store's row id: equality follows it, not the field values.
struct CorrectionRule {
    qint64 id = 0;
    QString wrong;  // unique in the store
    QString right;
    bool active = true;
    qint64 usageCount = 0;
    QDateTime createdAt;  // rules apply newest first
    std::optional<QDateTime> lastUsedAt;

    friend bool operator==(const CorrectionRule& a, const CorrectionRule& b) { return a.id == b.id; }
};
inline size_t qHash(const CorrectionRule& rule, size_t seed = 0) { return qHash(rule.id, seed); }
