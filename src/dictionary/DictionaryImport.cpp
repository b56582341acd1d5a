/*
 * Reads a dictionary CSV into records and conflicts, and words the results for the user. readFile
 * runs readFileNow on the global thread pool and posts progress and the answer to the main thread
 * through the application object's event queue. The flag it returns is shared with the worker:
 * once the caller sets it on the main thread, parsing stops at the next record and neither
 * progress nor done is called any more. Importing is a separate step that works on the finished
 * result.
 */
#include "dictionary/DictionaryImport.h"

#include "dictionary/DictionaryManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

DictionaryImport::Outcome DictionaryImport::readFileNow(const QString& path, const QList<WordReplacement>& existing,
                                                       const std::atomic<bool>* cancelled,
                                                       const DictionaryCsv::Progress& progress) {
    Outcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    // The size is asked of the open file, and the read is bounded anyway: the
    // file may grow between the two.
    if (file.size() > kMaxFileBytes) {
        outcome.error = QStringLiteral("The file is larger than 10 MB.");
        return outcome;
    }
    // One byte beyond the limit is requested, so a file that grew is noticed below instead of
    // being cut off and parsed as if complete.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // An empty array comes back both for a failed read and for an empty file, so the error state
    // has to tell them apart.
    if (file.error() != QFileDevice::NoError) {
        outcome.error = file.errorString();
        return outcome;
    }
    if (bytes.size() > kMaxFileBytes) {
        outcome.error = QStringLiteral("The file is larger than 10 MB.");
        return outcome;
    }
    const std::optional<QString> text = decodeText(bytes);
    if (!text) {
        outcome.error = QStringLiteral("The file “%1” could not be read as text.").arg(QFileInfo(path).fileName());
        return outcome;
    }
    outcome.result = DictionaryCsv::parseCSVContent(*text, existing, cancelled, progress);
    // A cancelled parse returns the records read so far, so this mark tells the caller not to take
    // the result as complete. It is also set when the cancel comes just after the last record.
    outcome.cancelled = cancelled && cancelled->load();
    return outcome;
}

DictionaryImport::CancelFlag DictionaryImport::readFile(const QString& path, QList<WordReplacement> existing,
                                                       QObject* context, Done done, DictionaryCsv::Progress progress) {
    QPointer<QObject> guard(context);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The rules are moved into the task, so the worker compares against its own list.
    QThreadPool::globalInstance()->start([path, existing = std::move(existing), guard, cancelled, done = std::move(done),
                                          progress = std::move(progress)] {
        if (cancelled->load()) return;
        DictionaryCsv::Progress toCaller;
        // Posted in order on the same queue as the answer, so it never comes after it.
        if (progress)
            toCaller = [guard, cancelled, progress](qsizetype read, qsizetype total) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, cancelled, progress, read, total] {
                        if (guard && !cancelled->load()) progress(read, total);
                    },
                    Qt::QueuedConnection);
            };
        Outcome outcome = readFileNow(path, existing, cancelled.get(), toCaller);
        if (outcome.cancelled) return;
        // The guard and the flag are looked at on the main thread: the sheet may go, or
        // be cancelled, while this runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, cancelled, done, outcome = std::move(outcome)] {
                if (guard && !cancelled->load()) done(outcome);
            },
            Qt::QueuedConnection);
    });
    return cancelled;
}

QString DictionaryImport::importWithoutConflicts(DictionaryManager& manager, const CSVParseResult& result) {
    // validItems also holds the records that conflict, and result.conflicts is not looked at here,
    // so conflicts have to be settled before this is called.
    const int imported = manager.importItems(result.validItems);
    return successMessage(imported, result.skippedCount);
}

// With 3 imported and 0 skipped the message is one line; with 2 skipped a second line follows.
QString DictionaryImport::successMessage(int imported, int skipped) {
    QString message = QStringLiteral("Successfully imported %1 rules").arg(imported);
    if (skipped > 0) message += QStringLiteral("\nSkipped %1 invalid entries").arg(skipped);
    return message;
}

QString DictionaryImport::conflictSuccessMessage(int imported) {
    return QStringLiteral("Successfully imported %1 rules with conflict resolution").arg(imported);
}

QString DictionaryImport::failureMessage(const QString& error) { return QStringLiteral("Failed to import: ") + error; }
