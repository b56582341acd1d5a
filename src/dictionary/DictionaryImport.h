#pragma once
#include "dictionary/DictionaryCsv.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DictionaryManager;

// Reading a dictionary CSV file for the import: the file is read, decoded and
// parsed on a worker against a snapshot of the rules taken by the caller, and the
// outcome is posted back to the caller's thread.
class DictionaryImport {
public:
    static constexpr qint64 kMaxFileBytes = 10 * 1024 * 1024;

    struct Outcome {
        std::optional<QString> error;  // why the file could not be read; the result is empty then
        bool cancelled = false;        // stopped before the end; the result is incomplete
        CSVParseResult result;
        bool hasConflicts() const { return !error && !result.conflicts.isEmpty(); }
    };
    using Done = std::function<void(const Outcome&)>;
    // Set from any thread to stop a reading: the worker stops at its next record.
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    // Reads `path` on a worker; `done` runs on `context`'s thread unless `context`
    // is gone or the returned flag was set by then. `progress`, when given, runs
    // there too, with the records checked so far and in all, before `done`.
    static CancelFlag readFile(const QString& path, QList<WordReplacement> existing, QObject* context, Done done,
                               DictionaryCsv::Progress progress = {});
    // The same, on the calling thread.
    static Outcome readFileNow(const QString& path, const QList<WordReplacement>& existing,
                               const std::atomic<bool>* cancelled = nullptr, const DictionaryCsv::Progress& progress = {});
    // The file's bytes as text: a byte-order mark decides the encoding, else UTF-8.
    static std::optional<QString> decodeText(const QByteArray& bytes);

    // The direct import (no record conflicts): every record through the manager,
    // as one save and one push; returns the progress line.
    static QString importWithoutConflicts(DictionaryManager& manager, const CSVParseResult& result);

    // The progress lines of the import sheet.
    static QString successMessage(int imported, int skipped);
    static QString conflictSuccessMessage(int imported);
    static QString failureMessage(const QString& error);
};
