/*
 * Exercises the sound catalogue from loading to playback. A SystemSoundManager takes its list from
 * the defaults when the stored copy is valid, and otherwise scans the given folders, registers the
 * files and stores the result; durations are then measured and arrive through the event loop. The
 * tests therefore prepare files, defaults and the fake player first, construct the manager, and
 * wait before checking. FakeSoundPlayer keeps a log of calls, from which the tests read what was
 * registered, opened, played, stopped or disposed.
 */
#include "app/NotificationCenter.h"
#include "recording/SystemSoundManager.h"
#include "support/EventDrain.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
// The stored names are fixed: a stored catalogue must survive an update.
const QString kCacheKey = QStringLiteral("SystemSoundManager.CachedSounds");
// Stored beside the list and compared as text; a missing or different value makes the manager
// discard the list and scan again.
const QString kVersionKey = QStringLiteral("SystemSoundManager.CacheVersion");

// Keeps the catalogue order, so comparing the result checks sorting as well as content.
QStringList namesOf(const QList<SystemSound>& sounds) {
    QStringList names;
    for (const SystemSound& s : sounds) names << s.displayName();
    return names;
}
}  // namespace

class TestSoundCatalog : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are initialised before this body runs, so root already exists. A manager made
        // from the fixture uses its player, defaults and clock, so it must be destroyed before the
        // fixture; the tests get this by declaring it later.
        Fixture() {
            QDir().mkpath(systemFolder());
            QDir().mkpath(userFolder());
        }
        // The trailing slash matters: touch and the expected paths simply append the file name.
        QString systemFolder() const { return root.path() + QStringLiteral("/system/"); }
        QString userFolder() const { return root.path() + QStringLiteral("/user/"); }
        // Makes an empty file and returns its full path. Empty is enough, since the fake player
        // decides the durations. The function returns a value, so QVERIFY cannot be used here, and
        // qFatal ends the run instead.
        QString touch(const QString& folder, const QString& name) {
            QFile file(folder + name);
            if (!file.open(QIODevice::WriteOnly)) qFatal("cannot create %s", qPrintable(file.fileName()));
            return file.fileName();
        }
        // Constructs a catalogue and waits until its scan and measurements are in.
        std::unique_ptr<SystemSoundManager> load(int expected) {
            // The second folder is never created, so each load also covers a search path that does
            // not exist.
            auto manager = std::make_unique<SystemSoundManager>(
                player, *env.defaults, env.clock,
                QStringList{systemFolder(), root.path() + QStringLiteral("/absent/"), userFolder()});
            // Counts measured identifiers, not catalogue entries: files without a usable duration,
            // or sharing an identifier, must not be included in the expected number. A timeout
            // only warns, leaving the test's own checks to fail.
            if (!QTest::qWaitFor([&] { return manager->durationCache().size() >= expected; }, 5000))
                qWarning("catalogue did not finish measuring");
            QCoreApplication::processEvents();
            return manager;
        }
        TestEnvironment env;
        LogCapture logs;
        QTemporaryDir root;
        FakeSoundPlayer player;
    };

private slots:
    void displayNames_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("display");
        QTest::newRow("underscores become spaces") << "my_alert.wav" << "My Alert";
        QTest::newRow("each word capitalised") << "ALERT_two.mp3" << "Alert Two";
        // Finding td_default anywhere in the name replaces the whole name; the prefix and the
        // number are lost.
        QTest::newRow("td_default in any case") << "Sound_TD_Default_2.aiff" << "Default";
        // Only .wav is removed, leaving a.b. The dot does not begin a new word, so the b stays
        // small.
        QTest::newRow("only the last extension goes") << "a.b.wav" << "A.b";
        QTest::newRow("upper-case extension") << "glass.WAV" << "Glass";
    }
    void displayNames() {
        QFETCH(QString, file);
        QFETCH(QString, display);
        // The name is worked out from the file name alone, so no such file has to exist.
        const SystemSound sound{1, file, QStringLiteral("/sounds/") + file};
        QCOMPARE(sound.displayName(), display);
    }

    void scanMergesAndSorts() {
        Fixture f;
        f.touch(f.systemFolder(), "Ping.aiff");
        f.touch(f.systemFolder(), "Basso.WAV");
        f.touch(f.systemFolder(), "readme.txt");
        f.touch(f.systemFolder(), "chime.flac");
        // Folders are searched in the given order, so the system file wins over the user's.
        f.touch(f.userFolder(), "PING.wav");          // same display name in another case: dropped
        f.touch(f.userFolder(), "my_alert.wav");
        f.touch(f.userFolder(), "zeta.mp3");
        f.touch(f.userFolder(), "Alpha.m4a");
        f.touch(f.userFolder(), "2nd_chime.aif");
        f.touch(f.userFolder(), QString::fromUtf8("e\u0301clair.oga"));  // decomposed accent
        f.player.refuseRegistration(f.touch(f.userFolder(), "broken.wav"));
        // Eleven files lead to seven sounds: readme.txt and chime.flac have extensions that are
        // not accepted, PING.wav repeats a display name, and the player refuses to register
        // broken.wav.
        auto manager = f.load(7);
        // The accented name sorts behind Zeta, although its first code unit is a plain E. In
        // composed form that letter is U+00C9, which lies beyond Z; the name itself is still
        // returned decomposed.
        QCOMPARE(namesOf(manager->availableSounds()),
                 (QStringList{"2nd Chime", "Alpha", "Basso", "My Alert", "Ping", "Zeta", QString::fromUtf8("E\u0301clair")}));
        const SystemSound ping = *manager->getSoundByName("Ping");
        QCOMPARE(ping.path, f.systemFolder() + "Ping.aiff");
        QCOMPARE(ping.name, QStringLiteral("Ping.aiff"));
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Cache miss, scanning directories..."));
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Scan complete. Candidates: 7"));
        QVERIFY(f.logs.contains("💾 SystemSoundManager: Cached 7 sounds"));
        // The absent folder passed by load must be skipped without an error line.
        QVERIFY(!f.logs.anyStartsWith("🔔 Error scanning"));
    }

    void lookupByNameIsCaseSensitive() {
        Fixture f;
        f.touch(f.systemFolder(), "Tink.wav");
        auto manager = f.load(1);
        QVERIFY(manager->getSoundByName("Tink"));
        // Merging folders ignores case, as the scan test shows, but this lookup does not: a name
        // has to be given just as it is displayed.
        QVERIFY(!manager->getSoundByName("tink"));
        const quint32 id = manager->getSoundByName("Tink")->id;
        QCOMPARE(manager->getSoundByID(id)->name, QStringLiteral("Tink.wav"));
        // Only one sound is registered, so an identifier 100 higher belongs to nothing.
        QVERIFY(!manager->getSoundByID(id + 100));
    }

    void cacheIsWrittenAndReusedWithTheSameIdentifiers() {
        Fixture f;
        f.touch(f.systemFolder(), "Tink.wav");
        f.touch(f.userFolder(), "glass.wav");
        QList<SystemSound> first;
        {
            // The scope destroys the first manager, so the second one can only know the sounds
            // through the stored list.
            auto manager = f.load(2);
            first = manager->availableSounds();
        }
        const QVariantList cached = *f.env.defaults->arrayValue(kCacheKey);
        QCOMPARE(cached.size(), 2);
        for (int i = 0; i < 2; ++i) {  // in catalogue order, the identifier as an integer
            const QVariantMap entry = cached.at(i).toMap();
            QCOMPARE(entry.keys(), (QStringList{"id", "name", "path"}));
            // The type is checked separately because toLongLong would also accept a number stored
            // as text, which the loader refuses.
            QVERIFY(entry.value("id").metaType().id() == QMetaType::LongLong ||
                    entry.value("id").metaType().id() == QMetaType::Int);
            QCOMPARE(entry.value("id").toLongLong(), qint64(first.at(i).id));
            QCOMPARE(entry.value("name").toString(), first.at(i).name);
            QCOMPARE(entry.value("path").toString(), first.at(i).path);
        }
        QCOMPARE(f.env.defaults->stringValue(kVersionKey), QStringLiteral("1.0"));
        // A file added later is not seen while the cache stays valid.
        f.touch(f.userFolder(), "new_one.wav");
        // Drops the registrations of the first run, so that the last check speaks only for the
        // second.
        f.player.clearLog();
        f.env.reopenDefaults();
        auto again = f.load(2);
        QCOMPARE(again->availableSounds(), first);
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Loaded 2 sounds from cache"));
        // A cached catalogue is taken over with its identifiers, so no file is registered again.
        QVERIFY(!f.player.log().join('\n').contains("register"));
    }

    void invalidCacheLeadsToRescan_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("other version") << "version" << "🔔 SystemSoundManager: Cache version mismatch, invalidating";
        QTest::newRow("no version") << "noVersion" << "🔔 SystemSoundManager: Cache version mismatch, invalidating";
        QTest::newRow("one file missing") << "missingFile" << "⚠️ SystemSoundManager: Cached sound missing: /nowhere/Gone.wav";
        QTest::newRow("not an array") << "notArray" << "";
        QTest::newRow("empty array") << "empty" << "";
    }
    void invalidCacheLeadsToRescan() {
        QFETCH(QString, problem);
        QFETCH(QString, logLine);
        Fixture f;
        const QString tink = f.touch(f.systemFolder(), "Tink.wav");
        // The stored entry is valid in itself and carries 77. After the rescan the sound must have
        // the fake player's first identifier, which shows that the entry was not reused.
        QVariantList entries{QVariantMap{{"id", 77}, {"name", "Tink.wav"}, {"path", tink}}};
        // One vanished file discards the whole list, including the sound that is still there.
        if (problem == "missingFile") entries << QVariantMap{{"id", 78}, {"name", "Gone.wav"}, {"path", "/nowhere/Gone.wav"}};
        if (problem == "empty") entries.clear();
        if (problem == "notArray") {
            f.env.defaults->set(kCacheKey, QStringLiteral("nope"));
        } else {
            f.env.defaults->set(kCacheKey, entries);
        }
        // Versions are compared as text, so 1.00 is not 1.0 even though the numbers are equal.
        if (problem == "version") f.env.defaults->set(kVersionKey, QStringLiteral("1.00"));
        // The noVersion case leaves the key unset. The remaining cases get the right version, so
        // that only their own problem can cause the rescan.
        if (problem != "version" && problem != "noVersion") f.env.defaults->set(kVersionKey, QStringLiteral("1.0"));
        auto manager = f.load(1);
        if (!logLine.isEmpty()) QVERIFY2(f.logs.contains(logLine), qPrintable(f.logs.lines().join('\n')));
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Cache miss, scanning directories..."));
        QCOMPARE(manager->availableSounds().size(), 1);
        QCOMPARE(manager->availableSounds().first().id, FakeSoundPlayer::kFirstID);
    }

    // Malformed entries are dropped one by one, while a missing file invalidates the entire list.
    // An identifier must be a whole number that fits 32 unsigned bits: 4294967295 is kept and
    // 4294967296 is not; 13.0 passes as 13, but 12.5, -3 and the text "12" fail. Name and path
    // must both be present as text.
    void badCacheEntriesAreSkipped() {
        Fixture f;
        const QString tink = f.touch(f.systemFolder(), "Tink.wav");
        const QString glass = f.touch(f.systemFolder(), "Glass.wav");
        f.env.defaults->set(kVersionKey, QStringLiteral("1.0"));
        f.env.defaults->set(kCacheKey,
                            QVariantList{QVariantMap{{"id", 10}, {"name", "Glass.wav"}, {"path", glass}},
                                         QVariantMap{{"id", 11}, {"name", "Tink.wav"}},
                                         QVariantMap{{"id", -3}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", "12"}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", 12.5}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", qint64(1) << 32}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", qint64(0xFFFFFFFF)}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", 13.0}, {"name", "Tink.wav"}, {"path", tink}},
                                         QVariantMap{{"id", 14}, {"name", 14}, {"path", tink}},
                                         QVariantMap{{"id", 15}, {"name", "Tink.wav"}, {"path", 15}}});
        auto manager = f.load(3);
        // Three of the ten entries remain, in stored order and not sorted. Tink.wav stays twice,
        // since duplicates are not merged when the list comes from the cache.
        QCOMPARE(manager->availableSounds(),
                 (QList<SystemSound>{{10, "Glass.wav", glass}, {0xFFFFFFFF, "Tink.wav", tink}, {13, "Tink.wav", tink}}));
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Loaded 3 sounds from cache"));
    }

    void unplayableFilesLeaveTheCatalogueButNotTheCache() {
        Fixture f;
        f.touch(f.systemFolder(), "Tink.wav");
        // A duration of zero and no duration at all are treated alike: both take the sound out of
        // the catalogue.
        f.player.setDuration(f.touch(f.systemFolder(), "Empty.wav"), 0.0);
        f.player.setDuration(f.touch(f.systemFolder(), "Corrupt.wav"), std::nullopt);
        // Built directly, because load waits only for durations that were stored and would not
        // wait for the two removals.
        auto manager = std::make_unique<SystemSoundManager>(f.player, *f.env.defaults, f.env.clock,
                                                            QStringList{f.systemFolder()});
        // Each measurement reports in its own queued event: wait for all three.
        QTRY_COMPARE(manager->availableSounds().size(), 1);
        QTRY_COMPARE(manager->durationCache().size(), 1);
        // Delivers whatever is still queued, so a late report would change the lists before the
        // final checks and not after them.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(manager->availableSounds().first().name, QStringLiteral("Tink.wav"));
        QCOMPARE(manager->durationCache().keys(), QList<quint32>{manager->availableSounds().first().id});
        QCOMPARE(manager->durationCache().value(manager->availableSounds().first().id), FakeSoundPlayer::kDefaultDuration);
        // The cache keeps all three scanned files, so the two unplayable ones are measured again
        // at the next start.
        QCOMPARE(f.env.defaults->arrayValue(kCacheKey)->size(), 3);
    }

    // A cached catalogue may list one identifier twice; a failed measurement of
    // either file removes both entries.
    void failedMeasurementRemovesEveryEntryOfItsIdentifier() {
        Fixture f;
        const QString tink = f.touch(f.systemFolder(), "Tink.wav");
        const QString good = f.touch(f.systemFolder(), "Good.wav");
        const QString empty = f.touch(f.systemFolder(), "Empty.wav");
        f.player.setDuration(empty, 0.0);
        f.env.defaults->set(kVersionKey, QStringLiteral("1.0"));
        f.env.defaults->set(kCacheKey, QVariantList{QVariantMap{{"id", 21}, {"name", "Tink.wav"}, {"path", tink}},
                                                    QVariantMap{{"id", 20}, {"name", "Good.wav"}, {"path", good}},
                                                    QVariantMap{{"id", 20}, {"name", "Empty.wav"}, {"path", empty}}});
        auto manager = std::make_unique<SystemSoundManager>(f.player, *f.env.defaults, f.env.clock,
                                                            QStringList{f.systemFolder()});
        // No event has been processed since construction, so no measurement could have removed
        // anything yet.
        QCOMPARE(manager->availableSounds().size(), 3);
        QTRY_COMPARE(manager->durationCache().size(), 2);  // 20 (Good.wav) and 21
        QTRY_COMPARE(manager->availableSounds().size(), 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(manager->availableSounds(), (QList<SystemSound>{{21, "Tink.wav", tink}}));
    }

    void finishedLoadingIsPostedOnceHalfASecondLater() {
        Fixture f;
        f.touch(f.systemFolder(), "Tink.wav");
        // The centre is shared by the whole process, so the spy must be in place before the
        // manager exists, and the posts are filtered by name further down.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        auto manager = f.load(1);
        // Attaching after load is early enough: the delay runs on the fake clock, which has not
        // moved so far.
        QSignalSpy finished(manager.get(), &SystemSoundManager::soundsDidFinishLoading);
        // Walks up to the limit: nothing at 499 ms, the signal at 500. The further 5000 ms show
        // that the timer does not repeat.
        f.env.clock.advance(499);
        QCOMPARE(finished.count(), 0);
        f.env.clock.advance(1);
        QCOMPARE(finished.count(), 1);
        f.env.clock.advance(5000);
        QCOMPARE(finished.count(), 1);
        int notifications = 0;
        for (const auto& args : posted)
            if (args.at(0).toString() == QLatin1String("SystemSoundsDidFinishLoading")) ++notifications;
        QCOMPARE(notifications, 1);
        QVERIFY(f.logs.contains("🔔 SystemSoundManager: Validation complete. Valid sounds: 1"));
    }

    void playingByIdentifier() {
        Fixture f;
        const QString tink = f.touch(f.systemFolder(), "Tink.wav");
        f.touch(f.systemFolder(), "Glass.wav");
        auto manager = f.load(2);
        const quint32 tinkID = manager->getSoundByName("Tink")->id;
        const quint32 glassID = manager->getSoundByName("Glass")->id;
        int tinkDone = 0, glassDone = 0;
        manager->playSound(tinkID, false, [&] { ++tinkDone; });
        QVERIFY(f.logs.contains("🔔 AVAudioPlayer: Playing Tink.wav"));
        QCOMPARE(f.player.lastFileVolume(), 1.0f);
        // A second file cuts the first and runs its completion at once.
        manager->playSound(glassID, false, [&] { ++glassDone; });
        QCOMPARE(tinkDone, 1);
        QVERIFY(f.player.log().contains("stop Tink.wav"));
        f.player.finishCurrentFile();
        QCOMPARE(glassDone, 1);
        // Still one: the completion that ran when the sound was cut off must not run again when
        // the next one ends.
        QCOMPARE(tinkDone, 1);
        // Unknown identifiers and files deleted since start-up go to the system sounds.
        manager->playSound(1103);
        // The catalogue keeps the entry after the file is gone, so the lookup succeeds, opening
        // fails, and the same identifier is played as a system sound.
        QFile::remove(tink);
        manager->playSound(tinkID, true);
        // Failed attempts to open a file do not appear here, only what was actually started.
        QCOMPARE(f.player.played(),
                 (QStringList{"file Tink.wav", "file Glass.wav", "system 1103", QStringLiteral("system %1").arg(tinkID)}));
        QVERIFY(f.logs.contains(QStringLiteral("🔔 Fallback: Playing system sound ID %1").arg(tinkID)));
        QVERIFY(f.logs.anyStartsWith("❌ AVAudioPlayer failed to load " + tink + ": "));
    }

    void forcedPlayerTriesTheFileTwice_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("attempts");
        QTest::newRow("not forced") << false << 1;
        QTest::newRow("forced") << true << 2;
    }
    void forcedPlayerTriesTheFileTwice() {
        QFETCH(bool, force);
        QFETCH(int, attempts);
        Fixture f;
        const QString tink = f.touch(f.systemFolder(), "Tink.wav");
        auto manager = f.load(1);
        f.player.failToOpen(tink);
        // Clears earlier entries, so that only the attempts made by playSound are counted.
        f.player.clearLog();
        // Forcing adds a second attempt before the fallback, which gives two open lines instead of
        // one.
        manager->playSound(manager->getSoundByName("Tink")->id, force);
        QCOMPARE(f.player.log().filter("open ").size(), attempts);
    }

    void destructionReleasesRegisteredSounds() {
        Fixture f;
        f.touch(f.systemFolder(), "Tink.wav");
        auto manager = f.load(1);
        // Read before the reset, as the manager cannot be asked afterwards. Identifiers obtained
        // by registration are owned by the manager, and its destructor has to hand each back to
        // the player.
        const quint32 id = manager->getSoundByName("Tink")->id;
        manager.reset();
        QVERIFY(f.player.log().contains(QStringLiteral("dispose %1").arg(id)));
    }
};

WT_TEST(TestSoundCatalog)
#include "TestSoundCatalog.moc"
