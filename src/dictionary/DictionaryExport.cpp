/*
 * Turns the rules or the built-in sample into UTF-8 and sends both through one QSaveFile writer,
 * whose error text ends up in the export's message or, for the sample, in the log.
 */
#include "dictionary/DictionaryExport.h"

#include "dictionary/DictionaryCsv.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

QString DictionaryExport::proposedFileName(const QDateTime& now) {
    return QStringLiteral("dictionary_rules_") +
           QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".csv");
}

// Fills *error only when it returns false; until the commit succeeds, a file already at the path
// stays as it was.
bool DictionaryExport::writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        // The error text is copied first, because cancelWriting sets an error of its own.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

DictionaryExport::Outcome DictionaryExport::writeExport(const QString& path, const QList<WordReplacement>& rules) {
    QString error;
    if (!writeAtomically(path, DictionaryCsv::exportText(rules).toUtf8(), &error))
        return {false, QStringLiteral("Failed to export: ") + error};
    // The file name goes in last, so a percent sequence in it is not taken for a placeholder.
    return {true, QStringLiteral("Successfully exported %1 rules to %2").arg(rules.size()).arg(QFileInfo(path).fileName())};
}

bool DictionaryExport::writeSample(const QString& path) {
    QString error;
    if (writeAtomically(path, DictionaryCsv::sampleText().toUtf8(), &error)) return true;
    Log::line(QStringLiteral("Failed to save sample CSV: ") + error);
    return false;
}
