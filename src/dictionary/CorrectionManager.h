#pragma once
#include <QList>
#include <QObject>
#include <QString>

// The user's correction rules. Main thread only. The local model store comes
// with the dictionary subsystem; until then the rules live in memory.
class CorrectionManager : public QObject {
    Q_OBJECT
public:
    struct Rule {
        QString original;
        QString corrected;
        bool isActive = true;
        int useCount = 0;
    };

    using QObject::QObject;
    static CorrectionManager& shared();

    void setRules(QList<Rule> rules) { rules_ = std::move(rules); }
    const QList<Rule>& rules() const { return rules_; }

    // The text with every active rule applied (whole-word, case-sensitive); each
    // rule that changed something counts one use.
    QString applyCorrections(const QString& to);

private:
    QList<Rule> rules_;
};
