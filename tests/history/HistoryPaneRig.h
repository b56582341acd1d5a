/*
 * Builds the History pane over a real store filled with records the test describes. Entries are
 * turned into stored JSON by load, which opens the store; after that pane or shownPane makes the
 * view, and the lookups and play work on that view and store. The order matters, because the pane
 * takes a plain pointer to the store that is open at that moment. Alerts, the clipboard and the
 * opening of the window go to fakes or a counter that the test can read.
 */
#pragma once
// The History pane and the history window on the real store: temporary settings, a
// manual clock, the virtual-time player, and fakes for alerts and the clipboard.
#include "HistoryRig.h"

#include "../account/FakeAlertPresenter.h"
#include "app/LocalizationService.h"
#include "history/HistorySettingsView.h"
#include "history/HistoryView.h"
#include "notify/ModalStateManager.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsView.h"
#include "support/StandInPane.h"
#include "support/FakePasteboard.h"

#include <QApplication>
#include <QLocale>

struct HistoryPaneRig : HistoryRig {
    // A record to store: completed unless said otherwise.
    struct Entry {
        // Covers the fields a plain entry needs; the others, such as status, words or recording,
        // are assigned to the entry afterwards.
        Entry(QString u, QString t, double d = 2, QString m = QStringLiteral("Transcription"), double ago = 5,
              QString l = QStringLiteral("English"))
            : uid(std::move(u)), text(std::move(t)), duration(d), mode(std::move(m)), minutesAgo(ago),
              language(std::move(l)) {}
        QString uid;
        QString text;
        double duration = 2;
        QString mode;
        QString status = QStringLiteral("Completed");
        QList<WordTiming> words;
        QString recording;  // a file name in the recordings folder, played for `duration`
        QString context;
        QString processed;
        QString raw;
        QString error;  // a failed record's message
        double minutesAgo = 5;
        bool offline = false;
        bool successfulOffline = true;
        QString language;
    };

    // Besides building the JSON this can create the recording on disk, so calling it has effects
    // even if the record is never stored.
    QJsonObject stored(const Entry& e) {
        QJsonObject o = record(e.uid, e.status);
        o.insert("text", e.text);
        o.insert("duration", e.duration);
        o.insert("mode", e.mode);
        o.insert("language", e.language);
        // The age counts back from the manual clock: 5 minutes is 300 seconds before its present
        // time. The cast cuts off any part of a second.
        const QDateTime date = env.clock.now().addSecs(-qint64(e.minutesAgo * 60));
        o.insert("date", TranscriptionHistoryItem::referenceSeconds(date));
        if (!e.recording.isEmpty()) {
            const QString path = makeFile(e.recording);
            // The file alone is not enough, as the fake player refuses a path that has no
            // duration.
            player.setDuration(path, e.duration);
            o.insert("audioFilePath", path);
        }
        if (!e.words.isEmpty()) {
            QJsonArray words;
            for (const WordTiming& w : e.words)
                words.append(QJsonObject{{"word", w.word}, {"startTime", w.startTime}, {"duration", w.duration}});
            o.insert("wordTimings", words);
        }
        // Empty texts leave their key out altogether, so the store reads a record without the
        // field and not one with an empty string.
        if (!e.context.isEmpty()) o.insert("context", e.context);
        if (!e.processed.isEmpty()) o.insert("processingText", e.processed);
        if (!e.raw.isEmpty()) o.insert("audioTranscription", e.raw);
        if (!e.error.isEmpty()) o.insert("errorMessage", e.error);
        if (e.offline) o.insert("isOffline", true);
        o.insert("isSuccessfulOffline", e.successfulOffline);
        return o;
    }
    // Stores the entries (the first is the newest) and opens the store.
    TranscriptionHistoryManager& load(const QList<Entry>& entries) {
        QJsonArray records;
        for (const Entry& e : entries) records.append(stored(e));
        store(records);
        return openLoaded();
    }
    // `count` plain entries, "entry 1" the newest.
    TranscriptionHistoryManager& loadPlain(int count) {
        QList<Entry> entries;
        // These entries share the default age, so it is their place in the list that makes "entry
        // 1" the newest.
        for (int i = 1; i <= count; ++i) entries << Entry{QString("U%1").arg(i), QString("entry %1").arg(i)};
        return load(entries);
    }

    // The pointers lead into this rig, and the store's is taken as it stands now. Load the history
    // first, and build the pane again after a restart.
    HistorySettingsView::Dependencies paneDependencies() {
        HistorySettingsView::Dependencies d;
        d.history = manager.get();
        d.alerts = &alerts;
        d.pasteboard = &pasteboard;
        d.clock = &env.clock;
        d.openWindow = [this] { ++windowsOpened; };
        return d;
    }
    HistorySettingsView& pane() {
        // A second call destroys the earlier pane, and references to it or its rows die with it.
        pane_ = std::make_unique<HistorySettingsView>(paneDependencies());
        return *pane_;
    }
    // Shown at a size, its recording checks done.
    HistorySettingsView& shownPane(QSize size = {600, 700}) {
        HistorySettingsView& p = pane();
        p.resize(size);
        p.show();
        settle();
        return p;
    }
    void settle() {
        // Waits up to 5 s of real time for the checks. The result is dropped, so running out of
        // time does not fail the test here.
        if (pane_) (void)QTest::qWaitFor([this] { return !pane_->isCheckingRecordings(); }, 5000);
        (void)testing_support::drainPostedEvents();
        QApplication::processEvents();
    }
    // Needs a pane. The result is null when none of its rows has this uid, and the pointer is good
    // only while that row exists.
    TranscriptionItemView* row(const QString& uid) const {
        for (TranscriptionItemView* r : pane_->rows())
            if (r->item().uid == uid) return r;
        return nullptr;
    }
    std::optional<TranscriptionHistoryItem> item(const QString& uid) const {
        for (const TranscriptionHistoryItem& i : manager->items())
            if (i.uid == uid) return i;
        return std::nullopt;
    }
    // Plays the entry and waits for the player to start.
    bool play(const QString& uid) {
        // The pane and the entry are used without a check, so pane() must have been called and the
        // uid must be among the items in memory.
        pane_->playPause(item(uid)->id);
        return QTest::qWaitFor([&] { return manager->isPlaying(); }, 5000);
    }

    // The settings window's content with this pane on "History" (every other section a stand-in).
    std::unique_ptr<SettingsView> settingsWindow(QSize size) {
        SettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.notifications = &notifications;
        d.modals = &modals;
        d.currentToken = [] { return std::optional<Secret>(); };
        d.systemLanguage = [] { return QStringLiteral("english"); };
        d.localize = [](const QString& key) { return LocalizationService::shared().localizedString(key); };
        d.showDebugOptions = [] { return false; };
        // Looks the store up when it is called, and so follows a restart, unlike the pointer the
        // pane was given.
        d.stopPlayback = [this] { manager->stopPlayback(); };
        d.showHelpAndSupport = [] {};
        d.appVersion = [] { return QStringLiteral("1.0.0"); };
        d.buildPane = [this](const QString& name, const SettingsPaneContext&) -> QWidget* {
            if (name == QStringLiteral("History")) return new HistorySettingsView(paneDependencies());
            return SettingsPaneSelector::entryFor(name) ? testing_support::standInPane(name) : nullptr;
        };
        d.panes = [] { return QStringList{QStringLiteral("History")}; };
        auto view = std::make_unique<SettingsView>(QStringLiteral("History"), d);
        view->resize(size);
        view->show();
        return view;
    }

    FakeAlertPresenter alerts;
    FakePasteboard pasteboard;
    ModalStateManager modals;
    int windowsOpened = 0;
    // Declared last so that it is destroyed first, while the fakes it points to and the store in
    // the base are still alive.
    std::unique_ptr<HistorySettingsView> pane_;
};
