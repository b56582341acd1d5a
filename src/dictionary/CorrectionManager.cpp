#include "dictionary/CorrectionManager.h"

#include <QRegularExpression>

CorrectionManager& CorrectionManager::shared() {
    static CorrectionManager* instance = new CorrectionManager();
    return *instance;
}

QString CorrectionManager::applyCorrections(const QString& to) {
    QString text = to;
    for (Rule& rule : rules_) {
        if (!rule.isActive || rule.original.isEmpty()) continue;
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(rule.original) +
                                      QStringLiteral("\\b"));
        const QString before = text;
        text.replace(word, rule.corrected);
        if (text != before) ++rule.useCount;
    }
    return text;
}
