#pragma once
// A history store on a temporary settings folder, a recordings folder of its own,
// the virtual-time player and a manual clock.
#include "FakeAudioFilePlayer.h"

#include "app/NotificationCenter.h"
#include "history/HistoryStore.h"
#include "history/TranscriptionHistoryManager.h"
#include "recording/RecordingsManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct HistoryRig {
    HistoryRig() : recordings(env.clock, dataDir.path()), player(env.clock) {}

    TranscriptionHistoryManager& open() {
        manager = std::make_unique<TranscriptionHistoryManager>(*env.defaults, env.clock, notifications,
                                                                &recordings, &player);
        return *manager;
    }
    // Opened and its stored list read.
    TranscriptionHistoryManager& openLoaded() {
        open();
        if (!QTest::qWaitFor([&] { return !manager->isLoading(); }, 10000))
            QTest::qFail("the history did not load", __FILE__, __LINE__);
        return *manager;
    }
    // Opened, its stored list read, and the older records it keeps in the store counted.
    TranscriptionHistoryManager& openRead() {
        openLoaded();
        if (!QTest::qWaitFor([&] { return !manager->isReadingStore(); }, 30000))
            QTest::qFail("the store was not read", __FILE__, __LINE__);
        return *manager;
    }
    // Every record the history shows, newest first, page by page: the older ones are
    // read from the store. The page and page size are put back.
    static QList<TranscriptionHistoryItem> everyRecord(TranscriptionHistoryManager& history) {
        const int perPage = history.itemsPerPage();
        const int page = history.currentPage();
        history.setItemsPerPage(100);
        QList<TranscriptionHistoryItem> all;
        for (int p = 1; p <= history.totalPages(); ++p) {
            history.goToPage(p);
            if (!QTest::qWaitFor([&] { return history.isPageRead(); }, 10000))
                QTest::qFail("a page was not read", __FILE__, __LINE__);
            all += history.paginatedItems();
        }
        history.setItemsPerPage(perPage);
        history.goToPage(page);
        return all;
    }

    // The next start: everything saved, a new store on the same settings.
    TranscriptionHistoryManager& restart() {
        if (manager) manager->flushPendingSaves();
        manager.reset();
        env.reopenDefaults();
        return openLoaded();
    }

    // The list as older versions kept it in the settings; the next open moves it.
    void store(const QJsonArray& records) {
        env.defaults->set(TranscriptionHistoryManager::kHistoryKey, QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
    QString storePath() const { return TranscriptionHistoryManager::storePath(*env.defaults); }
    // What the history's file holds, newest first, read through a connection of its own.
    QJsonArray stored() const {
        QString error;
        const std::optional<QJsonArray> records = HistoryStore::readRecords(storePath(), &error);
        if (!records) QTest::qFail(qPrintable("the history file does not read: " + error), __FILE__, __LINE__);
        return records.value_or(QJsonArray());
    }
    // A file of a few bytes; empty `folder` means the recordings folder.
    QString makeFile(const QString& name, QString folder = {}) const {
        if (folder.isEmpty()) folder = recordings.recordingsDirectory();
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("RIFF") != 4)
            QTest::qFail("a file cannot be made", __FILE__, __LINE__);
        return path;
    }
    // A stored record of the given status, with or without a recording.
    static QJsonObject record(const QString& uid, const QString& status = QStringLiteral("Completed"),
                              const QString& path = {}) {
        QJsonObject o{{"uid", uid},         {"text", "text of " + uid}, {"date", 1000},
                      {"duration", 2},      {"model", "m"},             {"language", "English"},
                      {"mode", "Transcription"}, {"status", status}};
        if (!path.isEmpty()) o.insert("audioFilePath", path);
        return o;
    }

    TestEnvironment env;
    QTemporaryDir dataDir;
    QTemporaryDir outside;
    NotificationCenter notifications;
    RecordingsManager recordings;
    FakeAudioFilePlayer player;
    std::unique_ptr<TranscriptionHistoryManager> manager;
};
