// The dictionary manager: edits, merging, the stored list and its damage, the sync
// state, the pending mark and the service's copy. Pushes go to a recording stand-in
// that behaves as the settings service does: it takes the snapshot when it starts
// and reports inProgress, then success or failed.
#include "dictionary/DictionaryManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Runs at most one push at a time. Requests made meanwhile wait and share a single following push:
// of three quick edits, the first starts push 1 and the other two are both answered by push 2. A
// test ends a push by hand with succeed() or fail().
struct RecordingPush {
    DictionaryManager* manager = nullptr;
    int requests = 0;                                    // pushes asked for
    QList<std::optional<DictionarySettings>> snapshots;  // one per push started
    bool inFlight = false;
    // The first list holds the callbacks of the running push, the second those that asked while it
    // ran and need a later snapshot.
    QList<DictionaryManager::PushDone> waiting, next;

    void install(DictionaryManager& m) {
        manager = &m;
        m.setPush([this](DictionaryManager::PushDone done) {
            ++requests;
            // No snapshot is taken for a request made during a push. It is taken when the next
            // push starts, so it also holds edits made after the request.
            if (inFlight) {
                next << std::move(done);
                return;
            }
            waiting = {std::move(done)};
            start();
        });
    }
    void start() {
        inFlight = true;
        // The snapshot is what the manager gives at this moment, and is empty when the manager
        // withholds its list. Later edits do not reach it.
        snapshots << manager->dictionarySettingsForPush();
        manager->updateSyncStatus(SyncStatus::inProgress);
    }
    // Ends the running push: first the result goes to the manager, then a waiting push starts, and
    // last the callbacks are answered. With a push waiting, the manager is therefore back at
    // inProgress when this returns.
    void finish(std::optional<QString> failure) {
        if (failure) manager->updateSyncStatus(SyncStatus::failed, *failure);
        else manager->updateSyncStatus(SyncStatus::success);
        // The callbacks are taken out first because the waiting list is refilled below, and
        // because a callback may ask for another push while the loop runs.
        const auto answered = std::exchange(waiting, {});
        if (!next.isEmpty()) {
            // The push in flight passes straight to the next one, so inFlight stays true and no
            // request can start a second push in between.
            waiting = std::exchange(next, {});
            start();
        } else {
            inFlight = false;
        }
        // Answered last, when inFlight already describes the new state, so a request made from a
        // callback is queued or started correctly.
        for (const auto& done : answered) done(failure);
    }
    void succeed() { finish(std::nullopt); }
    void fail(const QString& message) { finish(message); }
    // Needs at least one push whose snapshot has content; it dereferences the last one without a
    // check.
    QStringList lastTerms() const {
        QStringList out;
        for (const DictionaryEntry& e : snapshots.last()->entries) out << e.searchTerms.join('|');
        return out;
    }
};

// Holds the manager and its push by pointer so that both can be rebuilt on the same stored
// settings, which stands for a restart.
struct Rig {
    Rig() { make(); }
    void make() {
        // The constructor reads the stored settings before a push is installed, so loading alone
        // cannot show up among the recorded requests.
        manager = std::make_unique<DictionaryManager>(env.defaults.get(), &env.clock);
        push = std::make_unique<RecordingPush>();
        push->install(*manager);
    }
    // The next launch on the same settings.
    void reopen() {
        // The manager goes first because it was given a plain pointer to the settings that are
        // about to be replaced.
        manager.reset();
        env.reopenDefaults();
        // The recording starts again from zero here, so push counts and snapshots taken before a
        // reopen cannot be compared with later ones. A push still running is simply forgotten.
        make();
    }
    // The log belongs to the rig and outlives a reopen, so this counts saves across restarts;
    // tests compare differences.
    int saves() const {
        int n = 0;
        for (const QString& l : logs.lines()) n += l.startsWith("💾 Saved ") ? 1 : 0;
        return n;
    }
    QStringList terms() const {
        QStringList out;
        for (const WordReplacement& r : manager->replacements()) out << r.searchTerms;
        return out;
    }
    TestEnvironment env;
    LogCapture logs;
    std::unique_ptr<DictionaryManager> manager;
    std::unique_ptr<RecordingPush> push;
};

// Builds one well-formed stored rule and then damages it as asked. Removal comes after the
// overrides, so a key named in both ends up missing.
QByteArray storedRule(const QJsonObject& overrides = {}, const QStringList& without = {}) {
    QJsonObject o{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {"searchTerms", "teh"}, {"replacement", "the"},
                  {"isEnabled", true}, {"createdAt", 1.5}, {"updatedAt", 2.25}, {"spacingOption", "trimLeft"}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) o.insert(it.key(), it.value());
    for (const QString& key : without) o.remove(key);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
}  // namespace

class TestDictionaryManager : public QObject {
    Q_OBJECT
private slots:
    void addingMergesIntoTheRuleWithTheSameReplacement_data() {
        QTest::addColumn<QString>("existing");  // terms of the rule "Going To", or empty for none
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QStringList>("terms");  // of every rule afterwards
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("saves");
        // The enum values are carried as int, which QFETCH and the failure messages handle without
        // further registration.
        const int created = int(DictionaryManager::AddResult::Kind::created),
                  merged = int(DictionaryManager::AddResult::Kind::merged),
                  unchanged = int(DictionaryManager::AddResult::Kind::unchanged),
                  ignored = int(DictionaryManager::AddResult::Kind::ignored);
        QTest::newRow("merge, replacement ignoring case") << "gona" << "gonna" << "going to" << QStringList{"gona|gonna"} << merged << 1;
        // Although nothing is added or saved here, a push is still asked for; only ignored input
        // asks for none.
        QTest::newRow("nothing new, ignoring case") << "gona" << "Gona" << "going to" << QStringList{"gona"} << unchanged << 0;
        // "A" repeats "a" within the same input, so duplicates are dropped among the new terms as
        // well as against the old ones.
        QTest::newRow("a repeated term is added once") << "x" << "a|A|b" << "GOING TO" << QStringList{"x|a|b"} << merged << 1;
        // The old terms are split at the pipe, trimmed and freed of empty parts: " x || y "
        // becomes x and y before z joins them.
        QTest::newRow("merge normalises the old terms") << " x || y " << "z" << "going to" << QStringList{"x|y|z"} << merged << 1;
        // The replacement has two spaces between its words. Case is ignored in the comparison, but
        // white space inside is not.
        QTest::newRow("other replacement: a new rule") << "gona" << "gonna" << "going  to" << QStringList{"gona", "gonna"} << created << 1;
        // Terms are tidied when a rule is merged into, not when it is created, so stored text may
        // still contain stray spaces.
        QTest::newRow("a new rule keeps its terms as typed") << "" << " gonna | gona " << "x" << QStringList{" gonna | gona "} << created << 1;
        QTest::newRow("blank terms") << "gona" << "   " << "going to" << QStringList{"gona"} << ignored << 0;
        QTest::newRow("blank replacement") << "gona" << "gonna" << " \n " << QStringList{"gona"} << ignored << 0;
    }
    void addingMergesIntoTheRuleWithTheSameReplacement() {
        QFETCH(QString, existing);
        QFETCH(QString, added);
        QFETCH(QString, replacement);
        QFETCH(QStringList, terms);
        QFETCH(int, kind);
        QFETCH(int, saves);
        Rig rig;
        std::optional<WordReplacement> before;
        if (!existing.isEmpty()) {
            // The starting rule differs from the defaults in spacing, type and, after the toggle,
            // flag. A merge that overwrote one of them would be noticed.
            rig.manager->addReplacement(existing, "Going To", SpacingOption::trimBoth, QString("name"));
            rig.manager->toggleReplacement(rig.manager->replacements().first());
            // Copied after the toggle, so its update time is that of the toggle and can be
            // compared with the time of the merge.
            before = rig.manager->replacements().first();
        }
        const int savesBefore = rig.saves();
        const int pushesBefore = rig.push->requests;
        // A thousand milliseconds pass, which is the one second that the merged rule's update time
        // must gain while its creation time stands still.
        rig.env.clock.advance(1000);
        const auto result = rig.manager->addReplacement(added, replacement);
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(rig.terms(), terms);
        QCOMPARE(rig.saves() - savesBefore, saves);
        const bool ignoredInput = kind == int(DictionaryManager::AddResult::Kind::ignored);
        // Requests are counted, not started pushes, because the push from the setup is still
        // running and the new one only queues behind it.
        QCOMPARE(rig.push->requests - pushesBefore, ignoredInput ? 0 : 1);
        QCOMPARE(rig.logs.contains("⚠️ DictionaryManager: Attempted to add empty rule. Ignoring."), ignoredInput);
        if (kind == int(DictionaryManager::AddResult::Kind::merged)) {
            const WordReplacement after = rig.manager->replacements().first();
            QCOMPARE(result.ruleId, before->id);
            // The replacement keeps its first spelling: adding "going to" does not change "Going
            // To".
            QCOMPARE(after.replacement, QString("Going To"));
            QCOMPARE(after.spacingOption, SpacingOption::trimBoth);
            QCOMPARE(after.isEnabled, false);
            QCOMPARE(after.type, std::optional<QString>("name"));  // an absent type keeps it
            QCOMPARE(after.createdAt, before->createdAt);
            QCOMPARE(after.updatedAt, before->updatedAt.addSecs(1));
            QVERIFY(rig.logs.contains("🔄 Merged new terms into existing rule for '" + replacement + "'"));
        }
        if (kind == int(DictionaryManager::AddResult::Kind::unchanged))
            QVERIFY(rig.logs.contains("⚠️ No new unique terms to add for '" + replacement + "'"));
        if (kind == int(DictionaryManager::AddResult::Kind::created)) {
            const WordReplacement created = rig.manager->replacements().last();
            QCOMPARE(result.ruleId, created.id);
            QVERIFY(created.isEnabled);
            QCOMPARE(created.createdAt, rig.env.clock.now());
            QCOMPARE(created.type, std::nullopt);
        }
    }

    // The counterpart of the merge rows above: a type that is given replaces the stored one, while
    // an absent type leaves it.
    void aMergeWithATypeReplacesIt() {
        Rig rig;
        rig.manager->addReplacement("a", "x", SpacingOption::keepSpaces, QString("old"));
        rig.manager->addReplacement("b", "x", SpacingOption::keepSpaces, QString("new"));
        QCOMPARE(rig.manager->replacements().first().type, std::optional<QString>("new"));
    }

    void editsFindTheRuleById() {
        Rig rig;
        rig.manager->addReplacement("a", "x");
        rig.manager->addReplacement("b", "y");
        // This copy is not updated by later calls. The test uses it on purpose, since edits are
        // matched by its id.
        WordReplacement first = rig.manager->replacements().first();
        const int saves = rig.saves();
        const int pushes = rig.push->requests;

        // toggle reads the stored flag, not the given one
        WordReplacement stale = first;
        // The stored flag is true and the copy says false. Inverting the copy would give true, so
        // the expected false proves that the stored flag was used.
        stale.isEnabled = false;
        rig.env.clock.advance(500);
        rig.manager->toggleReplacement(stale);
        QCOMPARE(rig.manager->replacements().first().isEnabled, false);
        QCOMPARE(rig.manager->replacements().first().updatedAt, rig.env.clock.now());
        // The same outdated copy switches the rule back on, which again depends on the stored flag
        // alone.
        rig.manager->toggleReplacement(stale);
        QCOMPARE(rig.manager->replacements().first().isEnabled, true);
        QCOMPARE(rig.manager->getEnabledCount(), 2);

        first.replacement = "z";
        rig.manager->updateReplacement(first);
        QCOMPARE(rig.manager->replacements().first().replacement, QString("z"));

        // unknown ids: update and toggle do nothing at all; delete still saves and pushes
        WordReplacement unknown = first;
        unknown.id = QUuid::createUuid();
        rig.manager->updateReplacement(unknown);
        rig.manager->toggleReplacement(unknown);
        // Two toggles and one update make three; the two calls with the unknown id add nothing.
        QCOMPARE(rig.saves(), saves + 3);
        QCOMPARE(rig.push->requests, pushes + 3);
        rig.manager->deleteReplacement(first);
        rig.manager->deleteReplacement(first);
        QCOMPARE(rig.terms(), QStringList{"b"});
        // The second delete finds no rule, yet it saves and pushes like the first, so the count
        // rises by two.
        QCOMPARE(rig.saves(), saves + 5);
        QCOMPARE(rig.push->requests, pushes + 5);
    }

    void theListSurvivesARestartInEveryField() {
        Rig rig;
        rig.manager->addReplacement("teh|tehe", "the", SpacingOption::trimRight, QString("typo"));
        rig.manager->addReplacement("x", "y", SpacingOption::trimBoth);
        // The second rule is switched off and has no type, so a false flag and an absent value
        // also have to survive the restart.
        rig.manager->toggleReplacement(rig.manager->replacements().last());
        const QList<WordReplacement> before = rig.manager->replacements();
        rig.reopen();
        QCOMPARE(rig.manager->replacements(), before);
        QVERIFY(rig.logs.contains("📖 Loaded 2 word replacements"));
        // An absent type is written as nil in the log line, without quotes, which keeps it apart
        // from a type with that text.
        QVERIFY(rig.logs.contains("💾 Saved 2 word replacements. Types: [\"typo\", nil]"));
    }

    void aDamagedStoredListIsKeptAndNotPushed_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("kept");
        QByteArray good = storedRule();
        // A rule that cannot be read does not take the others with it. Here the damaged one comes
        // last, and in the next row it comes first.
        QTest::newRow("missing updatedAt") << "[" + good + "," + storedRule({{"searchTerms", "b"}}, {"updatedAt"}) + "]"
                                           << QStringList{"teh"};
        QTest::newRow("unknown spacing") << "[" + storedRule({{"spacingOption", "both"}}) + "," + good + "]"
                                         << QStringList{"teh"};
        // The text "yes" is not converted to a flag; a value of the wrong type makes the whole
        // rule unreadable.
        QTest::newRow("wrong type") << "[" + storedRule({{"isEnabled", "yes"}}) + "]" << QStringList{};
        QTest::newRow("id that is no UUID") << "[" + storedRule({{"id", "42"}}) + "]" << QStringList{};
        // Broken JSON gives no rules at all, since there is no boundary at which a part could be
        // rescued.
        QTest::newRow("not JSON") << QByteArray("[{\"id\":") << QStringList{};
    }
    void aDamagedStoredListIsKeptAndNotPushed() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, kept);
        Rig rig;
        // The damaged bytes are written past the manager, so they are met only by the load after
        // the reopen.
        rig.env.defaults->set(DictionaryManager::kReplacementsKey, stored);
        rig.reopen();
        QCOMPARE(rig.terms(), kept);
        QVERIFY(rig.logs.anyStartsWith("❌ Failed to load word replacements: "));
        // Loading does not write the readable part back over the stored bytes, and a second copy
        // is put aside before an edit can replace them.
        QCOMPARE(rig.env.defaults->dataValue(DictionaryManager::kReplacementsKey), std::optional<QByteArray>(stored));
        QCOMPARE(rig.env.defaults->dataValue(DictionaryManager::kUnreadableCopyKey), std::optional<QByteArray>(stored));
        // A push now (the start-up one) carries no dictionary.
        rig.manager->triggerDictionarySync();
        // An absent snapshot differs from an empty list: the push says nothing about the
        // dictionary, so a partly read list is not presented as the whole.
        QCOMPARE(rig.push->snapshots.last(), std::nullopt);
        // This push has to end first; otherwise the edit below would only queue and the last
        // snapshot would still be the empty one.
        rig.push->succeed();
        // An edit makes the list the user's: saved and pushed; the copy stays aside.
        rig.manager->addReplacement("new", "rule");
        QVERIFY(rig.push->snapshots.last().has_value());
        // The readable rules plus the new one: 2 where one rule was kept, 1 where none was.
        QCOMPARE(rig.push->snapshots.last()->entries.size(), kept.size() + 1);
        QCOMPARE(rig.env.defaults->dataValue(DictionaryManager::kUnreadableCopyKey), std::optional<QByteArray>(stored));
        // Success clears the pending mark left by the edit, without which the service's copy would
        // not be taken over at the end of this test.
        rig.push->succeed();
        rig.reopen();
        QCOMPARE(rig.terms(), kept + QStringList{"new"});
        // The edit rewrote the list in good form, so the manager gives out its snapshot again even
        // though the copy aside still exists.
        QVERIFY(rig.manager->dictionarySettingsForPush().has_value());  // read fine this time
        // The service's copy replaces everything, the copy aside included.
        rig.manager->setReplacementsFromAPI({}, true);
        QVERIFY(!rig.env.defaults->containsStored(DictionaryManager::kUnreadableCopyKey));
    }

    // Pending edits normally hold off the service's copy. Here the list that contained them cannot
    // be read, so there is nothing left to protect and the copy is taken.
    void aDamagedListGivesWayToTheServiceCopyEvenWithPendingEdits() {
        Rig rig;
        rig.manager->addReplacement("a", "b");  // pending, never acknowledged
        rig.env.defaults->set(DictionaryManager::kReplacementsKey, QByteArray("garbage"));
        rig.reopen();
        // The mark is stored apart from the list and survives although the list is unreadable,
        // which is what makes the two rules meet.
        QVERIFY(rig.manager->hasPendingChanges());
        rig.manager->setReplacementsFromAPI({WordReplacement::make("srv", "copy", SpacingOption::keepSpaces, {}, {})}, true);
        QCOMPARE(rig.terms(), QStringList{"srv"});
    }

    void theStoredSwitchAndSyncState_data() {
        // An invalid QVariant stands for a key that was never written, which is different from a
        // written value of the wrong type.
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<bool>("expectEnabled");
        QTest::addColumn<int>("expectStatus");
        QTest::addColumn<bool>("expectDate");
        QTest::newRow("fresh") << QVariant() << QVariant() << QVariant() << true << int(SyncStatus::never) << false;
        QTest::newRow("stored false, failed") << QVariant(false) << QVariant("failed")
                                              << QVariant("2024-03-01T10:00:00.000Z") << false << int(SyncStatus::failed) << true;
        // The state is restored as stored, with no correction to failed or never, although no push
        // is running after the restart.
        QTest::newRow("inProgress of an interrupted run") << QVariant(true) << QVariant("inProgress") << QVariant()
                                                          << true << int(SyncStatus::inProgress) << false;
        // Nothing is converted: the text "false" does not switch the dictionary off, "done" is no
        // known state and 12 is no date, so each value falls back to its default.
        QTest::newRow("values of other types") << QVariant("false") << QVariant("done") << QVariant(12) << true
                                               << int(SyncStatus::never) << false;
    }
    void theStoredSwitchAndSyncState() {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, status);
        QFETCH(QVariant, date);
        QFETCH(bool, expectEnabled);
        QFETCH(int, expectStatus);
        QFETCH(bool, expectDate);
        Rig rig;
        // Only valid values are written, so the keys of the other columns stay absent from the
        // settings.
        if (enabled.isValid()) rig.env.defaults->set(DictionaryManager::kGloballyEnabledKey, enabled);
        if (status.isValid()) rig.env.defaults->set(DictionaryManager::kSyncStatusKey, status);
        if (date.isValid()) rig.env.defaults->set(DictionaryManager::kLastSyncDateKey, date);
        rig.reopen();
        QCOMPARE(rig.manager->isGloballyEnabled(), expectEnabled);
        QCOMPARE(int(rig.manager->syncStatus()), expectStatus);
        QCOMPARE(rig.manager->lastSyncDate().has_value(), expectDate);
        QVERIFY(rig.logs.contains(QString("📖 Loaded global dictionary enabled: ") + (expectEnabled ? "true" : "false")));
    }

    void aPushMovesTheSyncState() {
        Rig rig;
        rig.manager->addReplacement("a", "b");
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::inProgress);
        // The state is stored as soon as it changes, not when the push ends, so a run that stops
        // midway leaves inProgress behind.
        QCOMPARE(rig.env.defaults->stringOr(DictionaryManager::kSyncStatusKey), QString("inProgress"));
        rig.push->fail("Network error: offline");
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::failed);
        QCOMPARE(rig.manager->syncErrorMessage(), QString("Network error: offline"));
        // A failed push sets no date: this is the time of the last success, not of the last
        // attempt.
        QCOMPARE(rig.manager->lastSyncDate(), std::nullopt);
        QVERIFY(rig.logs.contains("❌ Dictionary sync failed: Network error: offline"));
        // The clock moves on between the failure and the success, so a date equal to now can only
        // come from the success.
        rig.env.clock.advance(2000);
        rig.manager->triggerDictionarySync();
        rig.push->succeed();
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::success);
        // The earlier message is cleared, so an old error is not shown beside a successful state.
        QCOMPARE(rig.manager->syncErrorMessage(), QString());
        QCOMPARE(rig.manager->lastSyncDate(), std::optional<QDateTime>(rig.env.clock.now()));
        QVERIFY(rig.logs.contains("✅ Dictionary sync completed successfully"));
        rig.reopen();
        QCOMPARE(rig.manager->lastSyncDate(), std::optional<QDateTime>(rig.env.clock.now()));
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::success);
    }

    // The mark is cleared only by the success of a push whose snapshot holds the last edit.
    void thePendingMarkWaitsForTheLatestSnapshot() {
        Rig rig;
        QVERIFY(!rig.manager->hasPendingChanges());
        rig.manager->addReplacement("a", "b");  // push 1 takes its snapshot
        rig.manager->addReplacement("c", "d");  // edit after the snapshot
        QVERIFY(rig.manager->hasPendingChanges());
        // The second edit was waiting, so this success also starts push 2 with both rules. The
        // mark stays because push 2 has not been answered.
        rig.push->succeed();  // push 1 carried only "a"
        QVERIFY(rig.manager->hasPendingChanges());
        rig.reopen();  // the mark is stored
        QVERIFY(rig.manager->hasPendingChanges());
        rig.manager->triggerDictionarySync();
        // A failure leaves the mark alone even though the snapshot held every edit.
        rig.push->fail("x");
        QVERIFY(rig.manager->hasPendingChanges());
        rig.manager->triggerDictionarySync();
        rig.push->succeed();
        QVERIFY(!rig.manager->hasPendingChanges());
        // The key is removed, not stored as false, so a settled dictionary looks the same as a
        // fresh one.
        QVERIFY(!rig.env.defaults->containsStored(DictionaryManager::kPendingChangesKey));
    }

    void theServiceCopyWaitsForPendingEdits() {
        Rig rig;
        rig.manager->addReplacement("mine", "local");
        // The failure ends the push but keeps the edit pending, which is the state this test
        // needs.
        rig.push->fail("offline");
        const QList<WordReplacement> local = rig.manager->replacements();
        const qsizetype pushes = rig.push->snapshots.size();
        // With a push still in flight, the one expected below would only queue and its snapshot
        // would not be counted yet.
        QVERIFY(!rig.push->inFlight);
        const QList<WordReplacement> server{WordReplacement::make("theirs", "server", SpacingOption::keepSpaces, {}, {})};
        rig.manager->setReplacementsFromAPI(server, false);
        QCOMPARE(rig.manager->replacements(), local);
        QCOMPARE(rig.manager->isGloballyEnabled(), false);  // the switch is the service's
        // Instead of taking the service's list, the manager sends its own again, so the pending
        // edit gets another chance to arrive.
        QCOMPARE(rig.push->snapshots.size(), pushes + 1);
        QCOMPARE(rig.push->lastTerms(), QStringList{"mine"});
        // The success clears the mark, and that alone makes the same service list acceptable a few
        // lines further down.
        rig.push->succeed();
        // Acknowledged: the next copy is taken over, with success and a new date.
        rig.env.clock.advance(5000);
        rig.manager->setReplacementsFromAPI(server, true);
        QCOMPARE(rig.terms(), QStringList{"theirs"});
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::success);
        QCOMPARE(rig.manager->lastSyncDate(), std::optional<QDateTime>(rig.env.clock.now()));
        // Taking over the service's copy starts no push; sending back what has just been received
        // would be pointless.
        QCOMPARE(rig.push->snapshots.size(), pushes + 1);
        // The restart shows that both the list and the switch from the service were stored, not
        // just held in memory.
        rig.reopen();
        QCOMPARE(rig.terms(), QStringList{"theirs"});
        QCOMPARE(rig.manager->isGloballyEnabled(), true);
    }

    void theServiceForm() {
        Rig rig;
        // A fresh manager gives an enabled dictionary without entries, a real value that can be
        // told from the absent snapshot after damage.
        QCOMPARE(rig.manager->createDictionarySettings(), (DictionarySettings{true, {}}));
        rig.manager->addReplacement(" gonna | gona |", "going to", SpacingOption::trimBoth, QString("slang"));
        rig.manager->addReplacement("x", "y");
        rig.manager->toggleReplacement(rig.manager->replacements().last());
        const DictionarySettings s = rig.manager->createDictionarySettings();
        QCOMPARE(s.entries.size(), 2);
        // " gonna | gona |" is split at the pipes, trimmed and rid of its empty last part. The
        // leading number is the rule's place in the list.
        QCOMPARE(s.entries[0], (DictionaryEntry{0, {"gonna", "gona"}, "going to", true, "trimBoth", QString("slang")}));
        // Disabled rules are sent too, with their flag, and the default spacing is written as
        // "keep".
        QCOMPARE(s.entries[1], (DictionaryEntry{1, {"x"}, "y", false, "keep", std::nullopt}));
    }

    void clearingTheAccountDataEmptiesTheListOnly() {
        Rig rig;
        rig.manager->addReplacement("a", "b");
        // The failure leaves a pending mark and a failed state, so the checks can show that
        // clearing removes the first and leaves the second.
        rig.push->fail("x");
        const int pushes = rig.push->requests;
        rig.manager->clearAllReplacements();
        QVERIFY(rig.manager->replacements().isEmpty());
        QVERIFY(!rig.manager->hasPendingChanges());
        QCOMPARE(rig.manager->syncStatus(), SyncStatus::failed);
        // No push is asked for, so the emptied list is not sent to the service.
        QCOMPARE(rig.push->requests, pushes);
        rig.reopen();
        QVERIFY(rig.manager->replacements().isEmpty());
    }

    void aBatchIsOneSaveAndOnePush() {
        Rig rig;
        rig.manager->addReplacement("x", "Same");
        // The first push has to be over, so that the batch starts its own and the last snapshot
        // shows the batch.
        rig.push->succeed();
        const int saves = rig.saves();
        const int pushes = rig.push->requests;
        QList<ImportItem> items;
        // The replacements repeat every three items: t0 and t3 share r0, t1 and t4 share r1, and
        // t2 stands alone with r2, switched off. That gives "t0|t3", "t1|t4" and "t2".
        for (int i = 0; i < 5; ++i) items << ImportItem{QString("t%1").arg(i), QString("r%1").arg(i % 3), SpacingOption::keepSpaces, i != 2, QString("general")};
        // "same" matches the existing "Same", so this item adds "y" to the first rule, and its
        // false flag must have no effect there.
        items << ImportItem{"y", "same", SpacingOption::keepSpaces, false, QString("general")};
        QSignalSpy changed(rig.manager.get(), &DictionaryManager::replacementsChanged);
        // The result counts items taken in, not rules created: six items leave four rules in the
        // list, one of which was there before.
        QCOMPARE(rig.manager->importItems(items), 6);
        // Whoever shows the list redraws once for the whole batch.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.saves(), saves + 1);
        QCOMPARE(rig.push->requests, pushes + 1);
        QCOMPARE(rig.terms(), (QStringList{"x|y", "t0|t3", "t1|t4", "t2"}));
        // Created rules take the record's flag; the merged-into rule keeps its own.
        QList<bool> enabled;
        for (const WordReplacement& r : rig.manager->replacements()) enabled << r.isEnabled;
        QCOMPARE(enabled, (QList<bool>{true, true, true, false}));
        // The pushed snapshot already holds the whole batch, so the push is asked for after the
        // last item, not after the first.
        QCOMPARE(rig.push->lastTerms(), rig.terms());
        // A batch that changes no rule tells nobody.
        changed.clear();
        // Both the term and the replacement are known when case is ignored, so there is nothing to
        // redraw.
        rig.manager->importItems({ImportItem{"x", "SAME", SpacingOption::keepSpaces, true, QString("general")}});
        QCOMPARE(changed.size(), 0);
    }

    // A merge finds its rule as the case-insensitive comparison does, in every script.
    void mergingComparesReplacementsIgnoringCase_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("merged");
        QTest::newRow("Latin") << "Hello World" << "hello world" << true;
        QTest::newRow("accented") << "Été à Paris" << "ÉTÉ À PARIS" << true;
        QTest::newRow("Cyrillic") << "Привет" << "пРИВЕТ" << true;
        // Greek has two small sigmas, one used at the end of a word. Case folding takes both, and
        // the capital, to the same letter.
        QTest::newRow("Greek final sigma") << "ΣΟΦΟΣ" << "σοφος" << true;
        // Each of these letters takes two UTF-16 units, so folding unit by unit would not find
        // them equal; the pair has to be folded as one character.
        QTest::newRow("beyond the BMP (Deseret)") << "𐐀𐐁" << "𐐨𐐩" << true;
        QTest::newRow("emoji") << "👍 ok" << "👍 OK" << true;
        QTest::newRow("CJK is compared as written") << "東京" << "東京都" << false;
        // The folding maps one character to one character. The sharp s does not grow into two
        // letters, so the texts differ in length and stay apart.
        QTest::newRow("sharp s is not ss") << "Straße" << "STRASSE" << false;
        QTest::newRow("other emoji") << "👍" << "👎" << false;
    }
    void mergingComparesReplacementsIgnoringCase() {
        QFETCH(QString, existing);
        QFETCH(QString, added);
        QFETCH(bool, merged);
        // The expectation is first held against Qt's own comparison, so the table describes that
        // rule and the manager is then measured by it.
        QCOMPARE(existing.compare(added, Qt::CaseInsensitive) == 0, merged);
        Rig rig;
        // An unrelated rule stands first, so a merge that simply took the first rule would be
        // noticed.
        rig.manager->addReplacement("other", "Unrelated");
        rig.manager->addReplacement("a", existing);
        const auto result = rig.manager->addReplacement("b", added);
        QCOMPARE(result.kind, merged ? DictionaryManager::AddResult::Kind::merged : DictionaryManager::AddResult::Kind::created);
        QCOMPARE(rig.terms(), merged ? QStringList({"other", "a|b"}) : QStringList({"other", "a", "b"}));
    }

    // Rules are found by id and by replacement after every kind of edit: the first
    // rule of a replacement, in list order, takes the merge.
    void lookupsFollowEveryEdit_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("terms");  // after the edit, "x" added for "HELLO" and "z" for "NEW"
        // Before: "a" -> "Hello", "b" -> "World", "c" -> "hello", "d" -> "Tail"
        QTest::newRow("none") << "" << QStringList{"a|x", "b", "c", "d"};
        QTest::newRow("the first is deleted: the next alike takes the merge")
            << "delete a" << QStringList{"b", "c|x", "d"};
        // Removing the only term removes the rule, so the effect on the lookup is the same as for
        // a deletion.
        QTest::newRow("the first loses its last term") << "unterm a" << QStringList{"b", "c|x", "d"};
        QTest::newRow("the first loses one term, not its place") << "unterm a2" << QStringList{"a|x", "b", "c", "d"};
        QTest::newRow("the first is renamed") << "rename a" << QStringList{"a", "b", "c|x", "d"};
        // "d" now also reads "HELLO", but it stands behind "a". List order decides, not which rule
        // was changed last.
        QTest::newRow("another is renamed alike, the first stays first") << "rename d" << QStringList{"a|x", "b", "c", "d"};
        // Removing "b" moves "c" and "d" up one place, so remembered positions have to follow; a
        // stale one would point at the wrong rule.
        QTest::newRow("a rule before it goes") << "delete b" << QStringList{"a|x", "c", "d"};
        QTest::newRow("every rule goes") << "clear" << QStringList{"x"};
        // "Hello there" only begins alike and must not match, so "x" joins the second rule.
        QTest::newRow("a new list") << "replace" << QStringList{"q", "p|x"};
    }
    void lookupsFollowEveryEdit() {
        QFETCH(QString, edit);
        QFETCH(QStringList, terms);
        Rig rig;
        const QDateTime now = rig.env.clock.now();
        QList<WordReplacement> rules{WordReplacement::make("a", "Hello", SpacingOption::keepSpaces, std::nullopt, now),
                                     WordReplacement::make("b", "World", SpacingOption::keepSpaces, std::nullopt, now),
                                     WordReplacement::make("c", "hello", SpacingOption::keepSpaces, std::nullopt, now),
                                     WordReplacement::make("d", "Tail", SpacingOption::keepSpaces, std::nullopt, now)};
        // The second term exists for this one row; with it, removing "a2" leaves the rule in
        // place.
        if (edit == "unterm a2") rules[0].searchTerms = "a|a2";
        rig.manager->setReplacements(rules);
        // This merges "y" into "d" and forces the lookups into being before the edit. Without it
        // they might first be built afterwards and could not be out of date.
        rig.manager->addReplacement("y", "Tail");  // the lookups are built and in use
        // The saved copy has the same id, so updating with it puts the terms back from "d|y" to
        // "d".
        rig.manager->updateReplacement(rules[3]);   // back to "d"
        // Finds a rule by a plain walk through the list, independent of the lookups under test. If
        // nothing matches, it returns a default rule.
        auto byTerms = [&](const QString& t) {
            for (const WordReplacement& r : rig.manager->replacements())
                if (r.searchTerms == t) return r;
            return WordReplacement{};
        };
        if (edit == "delete a") rig.manager->deleteReplacement(rules[0]);
        if (edit == "delete b") rig.manager->deleteReplacement(rules[1]);
        if (edit == "unterm a") rig.manager->removeSearchTerms(rules[0].id, {"a"});
        if (edit == "unterm a2") rig.manager->removeSearchTerms(rules[0].id, {"a2"});
        if (edit == "rename a" || edit == "rename d") {
            // The copy keeps its id, so the update changes the replacement of the existing rule
            // and adds none.
            WordReplacement r = edit == "rename a" ? rules[0] : rules[3];
            r.replacement = edit == "rename a" ? "Bye" : "HELLO";
            rig.manager->updateReplacement(r);
        }
        if (edit == "clear") rig.manager->clearAllReplacements();
        if (edit == "replace")
            rig.manager->setReplacements({WordReplacement::make("q", "Hello there", SpacingOption::keepSpaces, std::nullopt, now),
                                          WordReplacement::make("p", "hello", SpacingOption::keepSpaces, std::nullopt, now)});
        // The capitals make the lookup ignore case as well. Where no "hello" is left, as after
        // clearing, this creates a rule instead.
        rig.manager->addReplacement("x", "HELLO");
        QCOMPARE(rig.terms(), terms);
        // Every rule left is still found by its id.
        for (const WordReplacement& r : rig.manager->replacements()) {
            // The flag is noted before the toggle, since the rule being looped over may belong to
            // the very list that the toggle changes.
            const bool was = r.isEnabled;
            rig.manager->toggleReplacement(r);
            // The rule is read afresh from the list by its terms, so a toggle that hit another
            // rule, or none, fails here.
            QCOMPARE(byTerms(r.searchTerms).isEnabled, !was);
        }
        // A rule just added is found by the next add.
        rig.manager->addReplacement("n", "New");
        rig.manager->addReplacement("z", "NEW");
        // The two terms share one rule at the end of the list, so the rule added a moment earlier
        // was already known to the lookup, whichever edit came before.
        QCOMPARE(rig.terms().last(), QString("n|z"));
    }
};

WT_TEST(TestDictionaryManager)
#include "TestDictionaryManager.moc"
