#pragma once
#include "dictionary/WordReplacement.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Writing dictionary CSV files: the export of every rule and the built-in sample.
// Both replace the target atomically, so it is never left half-written.
class DictionaryExport {
public:
    struct Outcome {
        bool ok = false;
        QString message;  // the export sheet's progress line
    };

    // "dictionary_rules_<yyyy-MM-dd_HH-mm-ss>.csv" for `now` in local time.
    static QString proposedFileName(const QDateTime& now);
    static inline const QString kSampleFileName = QStringLiteral("sample_dictionary_rules.csv");

    static Outcome writeExport(const QString& path, const QList<WordReplacement>& rules);
    // False, with one log line, when the sample could not be written.
    static bool writeSample(const QString& path);

private:
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error);
};
