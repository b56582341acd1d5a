#pragma once
#include <QObject>
#include <QString>

// The personal dictionary: replacement rules applied to every pasted result.
// Main thread. The rules arrive with the dictionary work; until then no rule
// exists and texts pass unchanged.
class DictionaryManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static DictionaryManager& shared();

    // The text with the replacement rules applied; unchanged when none applies.
    QString processText(const QString& text) const;
};
