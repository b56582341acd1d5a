/*
 * Exercises a settings store that serves values from memory, hands changes to a background writer,
 * and lays them out as one main JSON file plus a separate file for each large value. Tests look at
 * it through its getters, by reading the files on disk, and by opening a second store on the same
 * folder to see what a restart would find. After synchronize() or the store's destruction the
 * files can be inspected. WriterGate watches and holds the writer; damaged and leftover files are
 * placed by hand, and two tests run a separate writer process.
 */
#include "platform/Defaults.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMap>
#include <QTest>
#include <thread>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// kMain is the file name inside the store's folder; kValues is the folder beside it with one file
// per large value, named after the key.
const QString kMain = QStringLiteral("com.wispertail.app.json");
const QString kValues = QStringLiteral("com.wispertail.app.values");

// Creates missing folders on the way. The checks inside return only from this helper: after a
// failure here the test is marked failed but its body goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The setuid, setgid and sticky bits are included, so comparing with 0700 also demands that those
// three are clear. Gives -1 if the path cannot be examined.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Whether someone who is neither owner nor group of any folder on the way can run
// the program where it lies: every folder searchable by others, the file runnable.
bool othersCanRun(const QString& program) {
    QString path = QFileInfo(program).absoluteFilePath();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    // Walks up from the program's folder and checks the root folder too before answering true.
    // With /root at 0700 on the way, a program below it gives false.
    for (QString dir = QFileInfo(path).path();; dir = QFileInfo(dir).path()) {
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (dir == "/") return true;
    }
}

// Files only, hidden ones included, so the folder of value files does not show up. Sorted by
// character code, so results compare with fixed lists whatever order the file system gives.
QStringList namesIn(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Watches the store's writer: the files it replaces, in order, and holds it before
// the main file while held. The hold gives up after ten seconds, so a store that
// waits for its writer on the main thread fails the test instead of hanging it.
class WriterGate {
public:
    // The hook runs on the thread that writes and may block it. A gate has to be declared after
    // its store, so that it is destroyed first and can still take its hook out.
    explicit WriterGate(Defaults& d) : d_(d), main_(d.filePath()) {
        d_.setBeforeFileWriteForTesting([this](const QString& path) { before(path); });
    }
    // Order matters: release a held writer, wait until it has finished, and only then remove the
    // hook, which points into this object. Synchronizing first would sit out the ten-second hold.
    ~WriterGate() {
        release();
        d_.synchronize();
        d_.setBeforeFileWriteForTesting(nullptr);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        // Notified outside the lock, so that the woken writer does not at once block on the mutex
        // again.
        changed_.notify_all();
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    bool gaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }
    QStringList files() {
        std::lock_guard lock(mutex_);
        return files_;
    }
    // files() takes the mutex itself; locking here as well would deadlock, as std::mutex is not
    // recursive.
    int mainWrites() { return int(files().count(main_)); }
    // Read from disk as each main file was about to replace the previous one.
    QList<QByteArray> seenBeforeMain(const QString& path) {
        std::lock_guard lock(mutex_);
        return seen_.value(path);
    }
    void watch(const QString& path) {
        std::lock_guard lock(mutex_);
        watched_ << path;
    }

private:
    // Runs just before a file is replaced. Value files are noted and let through; at the main file
    // the watched files are read from disk as they stand, then the writer waits. wait_for() gives
    // the mutex up meanwhile, which lets the main thread query and release the gate. With nothing
    // held the predicate is true at once and there is no wait.
    void before(const QString& path) {
        std::unique_lock lock(mutex_);
        files_ << path;
        if (path != main_) return;
        for (const QString& other : std::as_const(watched_)) seen_[other] << readFile(other);
        waiting_ = true;
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; })) gaveUp_ = true;
        waiting_ = false;
    }

    Defaults& d_;
    const QString main_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool waiting_ = false;
    // Stays set once a hold has timed out, so a test can still ask at its end.
    bool gaveUp_ = false;
    QStringList files_;
    QStringList watched_;
    QHash<QString, QList<QByteArray>> seen_;
};

// 2000 items of at least 17 characters, 34,000 or more in all, are enough to get a file of their
// own. The round number in each item tells which set() a file came from.
QVariantList bigList(int round) {
    QVariantList items;
    for (int i = 0; i < 2000; ++i) items << QString("item %1 of round %2").arg(i).arg(round);
    return items;
}

// The main file wraps each value in an object whose key names its type, as in "n": {"int": 5}, so
// callers still have to unwrap the result. A missing file gives an empty object.
QJsonObject mainValues(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object().value("values").toObject();
}

// Builds what a value file holds for a list of texts: {"value": {"array": [{"text": "..."}]}}.
QByteArray largeValueFile(const QVariantList& items) {
    QJsonArray array;
    for (const QVariant& item : items) array.append(QJsonObject{{"text", item.toString()}});
    return QJsonDocument(QJsonObject{{"value", QJsonObject{{"array", array}}}}).toJson();
}
}  // namespace

class TestDefaults : public QObject {
    Q_OBJECT
private slots:
    void typesSurviveAReopen_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("zero") << QVariant(qint64(0));
        QTest::newRow("negative integer") << QVariant(qint64(-42));
        // This is 2^53 + 1, which a double would turn into 9007199254740992.
        QTest::newRow("integer beyond 2^53") << QVariant(qint64(9007199254740993LL));
        QTest::newRow("whole real stays real") << QVariant(2.0);
        QTest::newRow("real") << QVariant(0.35);
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("text that looks like a boolean") << QVariant(QString("true"));
        QTest::newRow("unicode text") << QVariant(QString("Grüße 🎙️"));
        // The length is given because the first byte is zero, where a plain C string would end.
        QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff{}", 5));
        QTest::newRow("array of mixed") << QVariant(QVariantList{1, "two", 3.5, false, QByteArray("x")});
        QTest::newRow("dictionary, nested")
            << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{QVariantMap{{"c", true}}}}, {"d", ""}});
    }
    void typesSurviveAReopen() {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            QVERIFY(d.set("key", value));
        }  // destruction writes
        Defaults reopened(dir.path());
        QVariant expected = value;
        if (expected.metaType().id() == QMetaType::Int) expected = QVariant(expected.toLongLong());
        QCOMPARE(reopened.value("key"), normalize(expected));
        // The type is compared as well: QVariant can treat numbers of different types as equal, so
        // 2.0 read back as the integer 2 would pass the check above.
        QCOMPARE(reopened.value("key").metaType().id(), normalize(expected).metaType().id());
    }

    // Getters are strict about type: the text "false" and the number 1 are not booleans, and false
    // is not an integer. The one conversion accepted here is an integer read as a double. A wrong
    // type looks like an absent value, so boolOr() falls back to its default.
    void absentFalseAndTextStayApart() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        d.set("off", false);
        d.set("text", QString("false"));
        d.set("number", 1);
        QCOMPARE(d.boolValue("missing"), std::nullopt);
        QCOMPARE(d.boolValue("off"), std::optional<bool>(false));
        QCOMPARE(d.boolValue("text"), std::nullopt);
        QCOMPARE(d.boolValue("number"), std::nullopt);
        QCOMPARE(d.stringValue("text"), std::optional<QString>("false"));
        QCOMPARE(d.intValue("off"), std::nullopt);
        QCOMPARE(d.intValue("number"), std::optional<qint64>(1));
        QCOMPARE(d.doubleValue("number"), std::optional<double>(1.0));  // integers read as reals
        QCOMPARE(d.intValue("text"), std::nullopt);
        QCOMPARE(d.boolOr("text", true), true);
        // A type the store cannot represent is refused by set() and leaves no trace.
        QVERIFY(!d.set("unsupported", QVariant(QDate(2026, 1, 1))));
        QVERIFY(!d.contains("unsupported"));
    }

    // Registered defaults are a layer below stored values: contains() sees both, containsStored()
    // the upper one only, and remove() uncovers the default again. The second store registers
    // nothing, so a default that had leaked into the file would show there.
    void registeredDefaultsAreNeverWritten() {
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            d.registerDefaults({{"VADThreshold", 0.3}, {"menuBarIconStyle", "waveform"}});
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.3));
            QVERIFY(d.contains("VADThreshold"));
            QVERIFY(!d.containsStored("VADThreshold"));
            d.set("VADThreshold", 0.5);
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.5));
            d.remove("VADThreshold");
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.3));  // the default shows again
            d.set("other", 1);
        }
        Defaults reopened(dir.path());
        QVERIFY(!reopened.contains("VADThreshold"));
        QVERIFY(!reopened.contains("menuBarIconStyle"));
        QCOMPARE(reopened.intValue("other"), std::optional<qint64>(1));
    }

    void writesAreCoalescedAndPersistOnTheEventLoop() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        QSignalSpy changed(&d, &Defaults::valueChanged);
        d.set("a", 1);
        d.set("b", 2);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!QFile::exists(d.filePath()));  // not yet: written on the next turn of the loop
        // QTRY_VERIFY runs the event loop while it waits, which is what lets the write start.
        QTRY_VERIFY(QFile::exists(d.filePath()));
        // A person can read the file, and it is valid JSON.
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(!QJsonDocument::fromJson(text).isNull());
        QVERIFY(text.contains("\"a\""));
    }

    // The main thread hands its changes over and goes on; the disk is the writer's.
    // What changes while a write is held becomes one write of the newest state.
    void aWriteDoesNotWaitForTheDisk() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        WriterGate gate(d);
        // Held before the first set(), so the write of n = 1 is sure to stop at the main file.
        gate.hold();
        d.set("n", 1);
        testing_support::drainPostedEvents();
        QTRY_VERIFY(gate.waiting());
        for (int n = 2; n <= 5; ++n) {  // each in a turn of its own, all while the first write is held
            QVERIFY(d.set("n", n));
            testing_support::drainPostedEvents();
        }
        QCOMPARE(d.intValue("n"), std::optional<qint64>(5));  // reads come from memory
        QVERIFY(!gate.gaveUp());
        // The hook comes before the replacement, so nothing of the held write shows on disk yet.
        QVERIFY(!QFile::exists(d.filePath()));
        gate.release();
        QVERIFY(d.synchronize());
        QCOMPARE(mainValues(d.filePath()).value("n").toObject().value("int").toInt(), 5);
        // Had each of the four later changes led to a write of its own, this would be 5.
        QCOMPARE(gate.mainWrites(), 2);  // the held one and one for everything after it
        QVERIFY(!gate.gaveUp());
    }

    // Many changes in one turn of the loop are one write, the newest value in it.
    void aBurstIsOneWrite() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        WriterGate gate(d);
        // 100 calls of set() have to end in two file writes, the value file and then the main
        // file, both from round 50.
        for (int n = 1; n <= 50; ++n) {
            d.set("n", n);
            d.set("history", bigList(n));
        }
        testing_support::drainPostedEvents();
        QVERIFY(d.synchronize());
        const QString large = dir.filePath(kValues + "/history.json");
        QCOMPARE(gate.files(), QStringList({large, d.filePath()}));
        QCOMPARE(mainValues(d.filePath()).value("n").toObject().value("int").toInt(), 50);
        Defaults reopened(dir.path());
        QCOMPARE(reopened.arrayValue("history")->first().toString(), QString("item 0 of round 50"));
    }

    // A value's own file is written before the main file that lists it, and removed
    // only after the main file no longer does.
    void aLargeValueFileAndTheMainFileAreWrittenInOrder_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("becomes large") << "grow";
        QTest::newRow("large again") << "rewrite";
        QTest::newRow("becomes small") << "shrink";
        QTest::newRow("removed") << "remove";
    }
    void aLargeValueFileAndTheMainFileAreWrittenInOrder() {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString large = dir.filePath(kValues + "/history.json");
        Defaults d(dir.path());
        // The grow case starts without the key; the other three first need history on disk as a
        // large value.
        if (change != "grow") d.set("history", bigList(1));
        d.set("small", 1);
        QVERIFY(d.synchronize());
        const QByteArray before = readFile(large);
        // Installed after the first synchronize(), so only the write under test is recorded.
        WriterGate gate(d);
        gate.watch(large);
        d.set("small", 2);
        if (change == "grow" || change == "rewrite") d.set("history", bigList(2));
        if (change == "shrink") d.set("history", QVariantList{1});
        if (change == "remove") d.remove("history");
        QVERIFY(d.synchronize());
        const QList<QByteArray> seen = gate.seenBeforeMain(large);
        QCOMPARE(seen.size(), 1);
        // Here the value file already has its final content when the main file is replaced, so a
        // stop between the two leaves the old main file beside a complete value file.
        if (change == "grow" || change == "rewrite") {
            QCOMPARE(gate.files(), QStringList({large, d.filePath()}));
            QVERIFY(seen.first().contains("item 0 of round 2"));
            QCOMPARE(seen.first(), readFile(large));
        } else {
            // The removal itself does not pass the hook. Done the other way round, a stop in
            // between would leave a main file listing a value that is gone.
            QCOMPARE(gate.files(), QStringList({d.filePath()}));
            QCOMPARE(seen.first(), before);  // still there while the old main file listed it
            QVERIFY(!QFile::exists(large));
        }
        Defaults reopened(dir.path());
        QCOMPARE(reopened.intValue("small"), std::optional<qint64>(2));
        QVERIFY(reopened.lastError().isEmpty());
    }

    // A failing write is told on the owner's thread, once per run of failures, and
    // retried at the next write.
    void aFailingWriteIsToldOnTheOwnersThreadOncePerRun() {
        QTemporaryDir parent;
        const QString folder = parent.filePath("Wispertail");
        QList<QThread*> threads;
        // Opened while the folder does not exist yet; the plain file put in its place afterwards
        // makes creating it fail, for root too.
        Defaults d(folder);
        // A direct connection runs the lambda in the thread that emits, so the recorded thread is
        // the emitting one. A queued connection would show the owner's thread in either case.
        connect(&d, &Defaults::writeFailed, this, [&threads] { threads << QThread::currentThread(); },
                Qt::DirectConnection);
        writeFile(folder, "a file where the folder should be");
        d.set("n", 1);
        QVERIFY(!d.synchronize());
        d.set("n", 2);
        QVERIFY(!d.synchronize());
        QVERIFY(d.lastError().startsWith("Cannot create " + folder));
        testing_support::drainPostedEvents();
        // Two writes failed, but the second belongs to the same run of failures and sends no
        // signal.
        QCOMPARE(threads, QList<QThread*>({QThread::currentThread()}));
        QVERIFY(QFile::remove(folder));
        QVERIFY(d.synchronize());  // the retry writes what failed
        QCOMPARE(mainValues(d.filePath()).value("n").toObject().value("int").toInt(), 2);
        // The success above ended the first run; replacing the folder with a file once more starts
        // another.
        QVERIFY(QDir(folder).removeRecursively());
        writeFile(folder, "again");
        d.set("n", 3);
        QVERIFY(!d.synchronize());
        testing_support::drainPostedEvents();
        QCOMPARE(threads.size(), 2);  // a new run of failures
        // The value 3 is still unsaved; with the obstacle gone the store can write it when it is
        // destroyed.
        QVERIFY(QFile::remove(folder));
    }

    void largeValuesLiveInTheirOwnFile() {
        QTemporaryDir dir;
        QVariantList history;
        for (int i = 0; i < 2000; ++i) history << QVariantMap{{"text", QString("item %1 with some words").arg(i)}};
        Defaults d(dir.path());
        d.set("history", history);
        d.set("small", 1);
        QVERIFY(d.synchronize());
        const QString largeFile = dir.filePath("com.wispertail.app.values/history.json");
        QVERIFY(QFile::exists(largeFile));
        // The main file holds the small value and just the name of the large one.
        QVERIFY(QFileInfo(d.filePath()).size() < 4096);
        // Both stamps are taken before the small write, and the pause that follows makes a
        // rewritten file show a later one. The second is the millisecond value from fileId(), not
        // an inode number.
        const QDateTime written = QFileInfo(largeFile).lastModified();
        const qint64 inode = fileId(largeFile);

        // A small write does not rewrite the large value.
        QThread::msleep(20);
        d.set("small", 2);
        QVERIFY(d.synchronize());
        QCOMPARE(QFileInfo(largeFile).lastModified(), written);
        QCOMPARE(fileId(largeFile), inode);

        {
            Defaults reopened(dir.path());
            QCOMPARE(reopened.arrayValue("history")->size(), 2000);
            QCOMPARE(reopened.intValue("small"), std::optional<qint64>(2));
        }
        // Shrinking it moves it back into the main file and removes its own file.
        d.set("history", QVariantList{1});
        QVERIFY(d.synchronize());
        QVERIFY(!QFile::exists(largeFile));
        Defaults reopened(dir.path());
        QCOMPARE(reopened.arrayValue("history"), std::optional<QVariantList>(QVariantList{qint64(1)}));
    }

    // A data value is sized by its byte count: it gets a file of its own exactly
    // when that file is larger than the limit.
    void aDataValueIsSizedByItsBytes() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        const QString own = dir.filePath(kValues + "/blob.json");
        qsizetype firstLarge = -1;
        // Grows the value byte by byte until it moves out. Base64 turns 3 bytes into 4 characters,
        // so 12200 bytes take 16268 and the file size goes up in steps of 4; firstLarge stays -1
        // if no value in the range is large.
        for (qsizetype n = 12200; n < 12320 && firstLarge < 0; ++n) {
            d.set("blob", QByteArray(n, 'x'));
            QVERIFY(d.synchronize());
            if (QFile::exists(own)) firstLarge = n;
        }
        QVERIFY(firstLarge > 0);
        // Over the limit, and one base64 group (four characters) fewer would not be.
        const qint64 size = QFileInfo(own).size();
        QVERIFY2(size > Defaults::kLargeValueBytes, qPrintable(QString::number(size)));
        QVERIFY2(size - 4 <= Defaults::kLargeValueBytes, qPrintable(QString::number(size)));
        Defaults reopened(dir.path());
        QCOMPARE(reopened.dataValue("blob"), QByteArray(firstLarge, 'x'));
    }

    // A large value's file is read when its key is first used, from whichever thread
    // asks, not when the store opens.
    void aLargeValueIsReadOnFirstUse() {
        QTemporaryDir dir;
        const QString own = dir.filePath(kValues + "/history.json");
        {
            Defaults d(dir.path());
            d.set("history", QByteArray(20000, 'a'));
            QVERIFY(d.synchronize());
        }
        Defaults d(dir.path());
        const QByteArray b(20000, 'b');
        // The file is changed behind the open store: getting the b bytes and not the a bytes shows
        // that the store had not read it when it opened.
        writeFile(own, QJsonDocument(QJsonObject{{"value", QJsonObject{{"data", QString::fromLatin1(b.toBase64())}}}})
                           .toJson());
        QByteArray seen;
        // The join comes before seen is used, so the test itself needs no lock.
        std::thread reader([&] { seen = d.dataValue("history").value_or(QByteArray()); });
        reader.join();
        QCOMPARE(seen, QByteArray(20000, 'b'));
        QVERIFY(d.containsStored("history"));
        // Another key's write keeps it listed and its file as it is.
        d.set("small", 1);
        QVERIFY(d.synchronize());
        QCOMPARE(Defaults(dir.path()).dataValue("history"), QByteArray(20000, 'b'));
    }

    void removedValuesStayRemoved() {
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            d.set("keep", "x");
            d.set("drop", "y");
            // The key drop has to be on disk first, so that its removal is a change to an existing
            // file. That change is left to the destructor to write.
            QVERIFY(d.synchronize());
            d.remove("drop");
        }
        Defaults reopened(dir.path());
        QVERIFY(!reopened.contains("drop"));
        QCOMPARE(reopened.stringValue("keep"), std::optional<QString>("x"));
    }

    void aDamagedFileNeitherCrashesNorIsKeptHalfRead() {
        QTemporaryDir dir;
        QFile f(dir.filePath("com.wispertail.app.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Valid JSON with three kinds of bad entry: a type that does not match its payload, a
        // value without a type object, and a listed large value with no file.
        f.write(R"({"values":{"good":{"int":5},"bad":{"int":"x"},"odd":7}, "large":["missing"]})");
        f.close();
        Defaults d(dir.path());
        QCOMPARE(d.intValue("good"), std::optional<qint64>(5));
        QVERIFY(!d.contains("bad"));
        QVERIFY(!d.contains("odd"));
        QVERIFY(!d.contains("missing"));
        // What could not be decoded is written back untouched until replaced.
        d.set("good", 6);
        QVERIFY(d.synchronize());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value("values").toObject();
        f.close();
        QCOMPARE(values.value("odd").toInt(), 7);
        QCOMPARE(values.value("bad").toObject().value("int").toString(), QString("x"));

        // Now the file as a whole does not parse. The store d has no change left to write after
        // synchronize(), so the new content is left for the next store to find.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ truncated");
        f.close();
        {
            Defaults broken(dir.path());
            QVERIFY(broken.storedKeys().isEmpty());
            QVERIFY(!broken.lastError().isEmpty());
            // A change makes the store replace the damaged file when it is destroyed; the copy
            // must already exist then.
            broken.set("fresh", 1);
        }
        // The unreadable file was kept aside before being replaced.
        QFile aside(dir.filePath("com.wispertail.app.json.damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ truncated"));
    }

    // Numbers beyond what an integer holds are never cast: they stay raw entries.
    void outOfRangeIntegersAreNotCast_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QVariant>("expected");  // invalid: not an integer of ours
        QTest::newRow("1e300") << QByteArray("1e300") << QVariant();
        QTest::newRow("-1e300") << QByteArray("-1e300") << QVariant();
        // Read as a double this is exactly 2^63, one past the largest qint64.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << QVariant();
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808")
                               << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("largest double below 2^63")
            << QByteArray("9223372036854774784") << QVariant(qint64(9223372036854774784LL));
        QTest::newRow("fraction is not truncated") << QByteArray("1.5") << QVariant();
        QTest::newRow("whole real") << QByteArray("7.0") << QVariant(qint64(7));
        // Integers are also accepted as text, where the digits are exact up to the limit of the
        // type.
        QTest::newRow("text at max") << QByteArray("\"9223372036854775807\"")
                                     << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("text past max") << QByteArray("\"9223372036854775808\"") << QVariant();
        QTest::newRow("text with a sign") << QByteArray("\"+5\"") << QVariant();
    }
    void outOfRangeIntegersAreNotCast() {
        QFETCH(QByteArray, payload);
        QFETCH(QVariant, expected);
        QTemporaryDir dir;
        writeFile(dir.filePath(kMain), R"({"values":{"n":{"int":)" + payload + R"(},"other":{"int":1}}})");
        {
            Defaults d(dir.path());
            if (expected.isValid()) {
                QCOMPARE(d.intValue("n"), std::optional<qint64>(expected.toLongLong()));
            } else {
                QVERIFY(!d.containsStored("n"));
                QCOMPARE(d.intValue("n"), std::nullopt);
            }
            // Changing another key forces the main file to be rewritten, and the refused entry
            // with it.
            d.set("other", 2);
            QVERIFY(d.synchronize());
        }
        // The entry it could not take is written back as it was.
        if (!expected.isValid()) {
            const QJsonObject values =
                QJsonDocument::fromJson(readFile(dir.filePath(kMain))).object().value("values").toObject();
            // Both sides go through the same parser, so a number like 1e300 is compared as the
            // value it stands for, not by its spelling.
            const QJsonDocument original = QJsonDocument::fromJson("{\"int\":" + payload + "}");
            QCOMPARE(values.value("n").toObject(), original.object());
        }
    }

    void filesArePrivateToTheUser() {
        QTemporaryDir parent;
        const QString folder = parent.filePath("Wispertail");
        QVariantList big;
        for (int i = 0; i < 2000; ++i) big << QString("item %1 with some words").arg(i);
        {
            Defaults d(folder);
            d.set("history", big);
            d.set("small", 1);
            QVERIFY(d.synchronize());
        }
        // The modes are compared exactly: 0700 for the two folders and 0600 for the files, so a
        // missing owner bit fails as well as an extra one for others.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(QDir(folder).filePath(kMain)), 0600);
        QCOMPARE(modeOf(QDir(folder).filePath(kValues)), 0700);
        QCOMPARE(modeOf(QDir(folder).filePath(kValues + "/history.json")), 0600);

        // A folder an earlier version left open is tightened at start.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(kMain)).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(kValues)).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(kValues + "/history.json")).constData(), 0644) == 0);
        // Opening alone has to tighten the modes; nothing is set after this.
        Defaults reopened(folder);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(QDir(folder).filePath(kMain)), 0600);
        QCOMPARE(modeOf(QDir(folder).filePath(kValues)), 0700);
        QCOMPARE(modeOf(QDir(folder).filePath(kValues + "/history.json")), 0600);
        QCOMPARE(reopened.arrayValue("history")->size(), 2000);
    }

    void leftoversOfAKilledWriteAreTidiedAtLoad() {
        QTemporaryDir dir;
        QVariantList big;
        for (int i = 0; i < 2000; ++i) big << QString("item %1 with some words").arg(i);
        {
            Defaults d(dir.path());
            d.set("history", big);
            d.set("small", 1);
            QVERIFY(d.synchronize());
        }
        // Complete temporary files of ours, a value file nothing lists, and files of others.
        writeFile(dir.filePath(kMain + ".wt-tmp-3k2j1"), R"({"values":{"small":{"int":9}}})");
        writeFile(dir.filePath(kValues + "/history.json.wt-tmp-a1"), largeValueFile({"stray"}));
        writeFile(dir.filePath(kValues + "/forgotten.json"), largeValueFile({"old"}));
        writeFile(dir.filePath("notes.txt"), "mine");
        // This name starts like the main file but lacks the .wt-tmp- marker, so it has to be left
        // alone.
        writeFile(dir.filePath(kMain + ".1a2b3c"), "not ours");
        LogCapture log;
        Defaults d(dir.path());
        QCOMPARE(namesIn(dir.path()), QStringList({kMain, kMain + ".1a2b3c", "notes.txt"}));
        // The value file forgotten.json goes because the main file, which reads well, does not
        // list it. The next test shows the opposite when the main file is damaged.
        QCOMPARE(namesIn(dir.filePath(kValues)), QStringList({"history.json"}));
        // The 1 comes from the main file, not the 9 of the temporary file: leftovers are discarded
        // even when complete.
        QCOMPARE(d.intValue("small"), std::optional<qint64>(1));
        QCOMPARE(d.arrayValue("history")->size(), 2000);
        QVERIFY(d.lastError().isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    void valueFilesAreKeptWhenTheMainFileIsDamaged() {
        QTemporaryDir dir;
        writeFile(dir.filePath(kMain), "{ truncated");
        writeFile(dir.filePath(kValues + "/history.json"), largeValueFile({"only copy"}));
        writeFile(dir.filePath(kMain + ".wt-tmp-77"), R"({"values":{}})");
        // With the main file unreadable there is no telling which value files are listed, so an
        // unlisted one may hold the only copy and nothing is removed.
        Defaults d(dir.path());
        QVERIFY(QFile::exists(dir.filePath(kValues + "/history.json")));
        QVERIFY(QFile::exists(dir.filePath(kMain + ".wt-tmp-77")));  // may be all that is left
    }

    void damagedMainFilesAreNumberedAndLoggedOnce() {
        QTemporaryDir dir;
        const QByteArray damaged[] = {"{ first", "{ second", "{ third"};
        const QStringList asides = {kMain + ".damaged", kMain + ".damaged-2", kMain + ".damaged-3"};
        // Earlier copies stay in place and each new one takes the next free name, the second
        // ending in -2.
        for (int i = 0; i < 3; ++i) {
            writeFile(dir.filePath(kMain), damaged[i]);
            LogCapture log;
            Defaults d(dir.path());
            QCOMPARE(log.lines().size(), 1);
            QCOMPARE(log.lines().first(), "⚠️ Defaults: Settings file could not be read; a copy was kept at " +
                                            dir.filePath(asides[i]));
            QCOMPARE(d.lastError(), log.lines().first().mid(QString("⚠️ Defaults: ").size()));
        }
        for (int i = 0; i < 3; ++i) QCOMPARE(readFile(dir.filePath(asides[i])), damaged[i]);
        QCOMPARE(modeOf(dir.filePath(asides[2])), 0600);
    }

    void anUnreadableValueFileIsKeptAsideAndItsKeyStaysListed() {
        QTemporaryDir dir;
        writeFile(dir.filePath(kMain), R"({"values":{"small":{"int":1}},"large":["history","gone"]})");
        writeFile(dir.filePath(kValues + "/history.json"), "{ not json");
        LogCapture log;
        {
            Defaults d(dir.path());
            // Each file is read when its key is first used.
            QVERIFY(log.lines().isEmpty());
            // These two questions trigger the reads, and the order of the log lines below depends
            // on their order.
            QVERIFY(!d.containsStored("history"));
            QVERIFY(!d.containsStored("gone"));
            QVERIFY(!d.lastError().isEmpty());
            QCOMPARE(log.lines().size(), 2);
            QVERIFY(log.lines().at(0).startsWith("⚠️ Defaults: The value of history could not be read; it was kept at "));
            QCOMPARE(log.lines().at(1), "⚠️ Defaults: The value of gone is missing (" +
                                          dir.filePath(kValues + "/gone.json") + ")");
            d.set("small", 2);  // a write of another key
            QVERIFY(d.synchronize());
        }
        // The bad file was renamed, not copied: exactly one file remains, its name made of the old
        // name and a time stamp with milliseconds.
        const QStringList files = namesIn(dir.filePath(kValues));
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression("^history\\.json\\.unreadable-\\d{8}-\\d{6}-\\d{3}$").match(files.first()).hasMatch(),
                 qPrintable(files.first()));
        QCOMPARE(readFile(dir.filePath(kValues + "/" + files.first())), QByteArray("{ not json"));
        QVERIFY(log.lines().at(0).endsWith(dir.filePath(kValues + "/" + files.first())));
        const QJsonArray large = QJsonDocument::fromJson(readFile(dir.filePath(kMain))).object().value("large").toArray();
        // Keys whose values could not be read stay listed, so an unrelated write does not turn a
        // read error into a deletion.
        QVERIFY(large.contains("history"));
        QVERIFY(large.contains("gone"));

        // Setting or removing the key ends its listing.
        {
            Defaults d(dir.path());
            // A one-item list is small, so it goes into the main file and the list of large values
            // ends up empty.
            d.set("history", QVariantList{"fresh"});
            d.remove("gone");
            QVERIFY(d.synchronize());
        }
        const QJsonObject root = QJsonDocument::fromJson(readFile(dir.filePath(kMain))).object();
        QVERIFY(root.value("large").toArray().isEmpty());
        Defaults reopened(dir.path());
        QCOMPARE(reopened.arrayValue("history"), std::optional<QVariantList>(QVariantList{"fresh"}));
        QVERIFY(reopened.lastError().isEmpty());
    }

    // A file that names one key twice, one copy unreadable: what the store serves
    // during the run is what it writes, so the key reads the same after a restart.
    void aKeyNamedTwiceIsWrittenAsItIsServed_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("valueFile");  // the key's own file, if any
        QTest::addColumn<QVariant>("served");
        const QByteArray readable = "        \"mode\": {\n            \"text\": \"kept\"\n        },\n";
        // Well-formed JSON, but with no type the store knows.
        const QByteArray unreadable = "        \"mode\": {\n            \"what\": 1\n        },\n";
        // Text after the closing brace makes the whole file invalid JSON, so these rows depend on
        // the salvage of single entries.
        const auto damaged = [](const QByteArray& entries) {
            return "{\n    \"domain\": \"com.wispertail.app\",\n    \"large\": [\n    ],\n    \"values\": {\n" +
                   entries + "        \"other\": {\n            \"int\": 1\n        }\n    }\n}\ngarbage";
        };
        QTest::newRow("damaged file, the readable copy first")
            << damaged(readable + unreadable) << QByteArray() << QVariant(QString("kept"));
        QTest::newRow("damaged file, the readable copy last")
            << damaged(unreadable + readable) << QByteArray() << QVariant(QString("kept"));
        QTest::newRow("damaged file, two readable copies: the last")
            << damaged(readable + QByteArray(readable).replace("kept", "later")) << QByteArray()
            << QVariant(QString("later"));
        // Valid JSON, with the key both inline and listed as large. The value file wins if it
        // reads; otherwise the inline copy is served.
        const QByteArray both = R"({"values":{"mode":{"text":"kept"},"other":{"int":1}},"large":["mode"]})";
        QTest::newRow("among the values and the large ones, its file unreadable")
            << both << QByteArray("{ not json") << QVariant(QString("kept"));
        QTest::newRow("among the values and the large ones, its file missing")
            << both << QByteArray() << QVariant(QString("kept"));
        QTest::newRow("among the values and the large ones, its file readable: the file")
            << both << QByteArray(R"({"value":{"text":"own file"}})") << QVariant(QString("own file"));
    }
    void aKeyNamedTwiceIsWrittenAsItIsServed() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, valueFile);
        QFETCH(QVariant, served);
        QTemporaryDir dir;
        writeFile(dir.filePath(kMain), file);
        if (!valueFile.isEmpty()) writeFile(dir.filePath(kValues + "/mode.json"), valueFile);
        LogCapture log;
        {
            Defaults d(dir.path());
            QCOMPARE(d.value("mode"), served);
            // This forces a rewrite, in which only one of the two copies can survive; the second
            // store then has to see the one served before.
            d.set("other", 2);  // a write of another key
            QVERIFY(d.synchronize());
            QCOMPARE(d.value("mode"), served);
        }
        Defaults reopened(dir.path());
        QCOMPARE(reopened.value("mode"), served);
        QCOMPARE(reopened.intValue("other"), std::optional<qint64>(2));
        // A value file that did not read is kept aside, not replaced.
        if (valueFile == "{ not json") {
            const QStringList names = namesIn(dir.filePath(kValues));
            QCOMPARE(names.size(), 1);
            QCOMPARE(readFile(dir.filePath(kValues + "/" + names.first())), valueFile);
        }
    }

    // Garbage in the middle of the file: every entry that still parses is kept, with
    // its type, and every value file of the folder, listed or not.
    void aDamagedFileKeepsWhatStillReads() {
        QTemporaryDir dir;
        QVariantList big;
        for (int i = 0; i < 2000; ++i) big << QString("item %1 with some words").arg(i);
        {
            Defaults d(dir.path());
            d.set("flag", false);
            d.set("count", 7);
            d.set("rule", QVariantMap{{"wrong", "teh"}, {"right", "the"}, {"nested", QVariantMap{{"n", 1}}}});
            d.set("hit", QString("lost"));
            d.set("last", QString("z"));
            d.set("history", big);
            QVERIFY(d.synchronize());
        }
        QByteArray bytes = readFile(dir.filePath(kMain));
        // Undecodable, yet whole: written back as it was.
        bytes.replace("\"count\": {", "\"odd\": {\"what\": 1},\n        \"count\": {");
        const qsizetype hit = bytes.indexOf("\"hit\"");
        QVERIFY(hit > 0);
        // Offset 6 is just past the quoted key and its colon, so the key survives and the start of
        // its value is destroyed.
        bytes.replace(hit + 6, 5, "\x00\xff\xfe#!");
        // The list of large values is hit too: the value file is taken in anyway.
        bytes.replace("\"history\"\n", "\"hist\x01\n");
        bytes += "trailing garbage";
        writeFile(dir.filePath(kMain), bytes);

        LogCapture log;
        Defaults d(dir.path());
        const Defaults::LoadTrouble trouble = d.loadTrouble();
        QCOMPARE(int(trouble.kind), int(Defaults::LoadTrouble::Kind::damaged));
        QCOMPARE(trouble.keptCopy, dir.filePath(kMain + ".damaged"));
        QCOMPARE(trouble.salvaged, 5);
        // The copy is the damaged file byte for byte, including the parts that were salvaged.
        QCOMPARE(readFile(trouble.keptCopy), bytes);
        QCOMPARE(log.lines(), QStringList({"⚠️ Defaults: Settings file could not be read; a copy was kept at " +
                                         trouble.keptCopy + "; 5 entries still read in it"}));
        QCOMPARE(d.boolValue("flag"), std::optional<bool>(false));
        QCOMPARE(d.intValue("count"), std::optional<qint64>(7));
        QCOMPARE(d.dictionaryValue("rule")->value("nested").toMap().value("n").toLongLong(), 1);
        QCOMPARE(d.stringValue("last"), std::optional<QString>("z"));
        QVERIFY(!d.contains("hit"));
        QVERIFY(!d.contains("odd"));
        // Its listing was destroyed, so the value was found through its file in the values folder.
        QCOMPARE(d.arrayValue("history")->size(), 2000);
        // The kept entries replace the damaged file; the next load finds no trouble.
        QVERIFY(d.synchronize());
        // No set() was needed for the rewrite: salvaging alone leaves the store with something to
        // write.
        Defaults next(dir.path());
        QCOMPARE(int(next.loadTrouble().kind), int(Defaults::LoadTrouble::Kind::none));
        QCOMPARE(next.boolValue("flag"), std::optional<bool>(false));
        QCOMPARE(next.arrayValue("history")->size(), 2000);
        const QJsonObject values =
            QJsonDocument::fromJson(readFile(dir.filePath(kMain))).object().value("values").toObject();
        QCOMPARE(values.value("odd").toObject(), QJsonObject({{"what", 1}}));
    }

    // A main file the store cannot read, or a folder it cannot write, run by an
    // unprivileged user (root reads and writes anything): the file is never
    // replaced, and the trouble is reported once.
    void whatCannotBeReadIsNeverReplaced_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label");  // read at load
        QTest::addColumn<QString>("error");  // start of the last error
        QTest::addColumn<int>("failures");   // writeFailed signals
        // The first and last rows expect "Not saved" and no writeFailed signal. A read-only folder
        // still loads its values, and there two failed writes make one signal.
        QTest::newRow("a file the user cannot read")
            << "unreadable file" << "unreadable" << QString::fromLocal8Bit(std::strerror(EACCES)) << "<none>"
            << "Not saved: settings file " << 0;
        QTest::newRow("a read-only folder") << "read-only folder" << "none" << "" << "original" << "Cannot write "
                                            << 1;
        QTest::newRow("a folder at the file's path")
            << "folder" << "unreadable" << "it is a folder" << "<none>" << "Not saved: settings file " << 0;
    }
    void whatCannotBeReadIsNeverReplaced() {
        QFETCH(QString, setup);
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        QFETCH(QString, label);
        QFETCH(QString, error);
        QFETCH(int, failures);
        // A helper program opens the store in a process of its own, so that giving up root does
        // not affect the test process.
        const QString probe = QCoreApplication::applicationDirPath() + "/wt_defaults_writer";
        QVERIFY2(QFileInfo(probe).isExecutable(), qPrintable(probe));
        const bool root = ::geteuid() == 0;
        const uid_t nobody = 65534;
        QTemporaryDir parent;
        // QTemporaryDir creates its folder with 0700; another user needs the search bit to get
        // through to the store inside.
        QCOMPARE(::chmod(QFile::encodeName(parent.path()).constData(), 0711), 0);
        const QString folder = parent.filePath("Wispertail");
        const QString main = folder + "/" + kMain;
        {
            Defaults d(folder);
            d.set("label", QString("original"));
            QVERIFY(d.synchronize());
        }
        if (setup == "folder") {
            QVERIFY(QFile::remove(main));
            QVERIFY(QDir().mkpath(main));
        }
        // The child runs as nobody when we are root: its own folder, and the file
        // left behind by root; else as ourselves, with the modes taken away.
        if (root) {
            // As root, the unreadable file is one that stays root's with mode 0600 while its
            // folder goes to the child's user.
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
            if (setup != "unreadable file") QCOMPARE(::chown(QFile::encodeName(main).constData(), nobody, nobody), 0);
        } else if (setup == "unreadable file") {
            QCOMPARE(::chmod(QFile::encodeName(main).constData(), 0), 0);
        }
        if (setup == "read-only folder") QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        // This is the state before the run. Afterwards names, mode and content must be the same,
        // so neither a copy nor a temporary file may appear.
        const QByteArray before = setup == "folder" ? QByteArray() : readFile(main);
        const int modeBefore = modeOf(main);
        const QStringList namesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        // nobody may not reach the build folder (a checkout under /root): then the
        // child runs the writer through a descriptor we opened, which needs no
        // folder on the way. No copy: a sanitized build's writer is some 400 MB.
        QString program = probe;
        int programFd = -1;
        const auto closeProgram = qScopeGuard([&programFd] {
            if (programFd >= 0) ::close(programFd);
        });
        if (root && !othersCanRun(probe)) {
            // Opened without O_CLOEXEC, so the number is also valid in the child, and /proc/self
            // there means the child itself.
            programFd = ::open(QFile::encodeName(probe).constData(), O_RDONLY);  // inherited on purpose
            QVERIFY2(programFd >= 0, std::strerror(errno));
            program = QString("/proc/self/fd/%1").arg(programFd);
        }
        QProcess process;
        if (root) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups. A failure exits with 120, which the exit code check below catches.
            process.setChildProcessModifier([nobody] {
                // Only async-signal-safe calls between fork and exec.
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(120);
            });
        }
        process.start(program, {"--probe", folder});
        QVERIFY2(process.waitForStarted(20000), qPrintable(process.errorString()));
        QVERIFY(process.waitForFinished(20000));
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        QMap<QString, QString> out;
        // Each line is a name, a space and the rest as its value; a name with nothing after it
        // gives an empty string, which is what the empty reason expects.
        for (const QByteArray& raw : process.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (!line.isEmpty()) out.insert(line.section(' ', 0, 0), line.section(' ', 1));
        }
        QCOMPARE(out.value("trouble"), trouble);
        QCOMPARE(out.value("reason"), reason);
        QCOMPARE(out.value("label"), label);
        QCOMPARE(out.value("sync"), QString("failed failed"));
        QVERIFY2(out.value("error").startsWith(error), qPrintable(out.value("error")));
        QCOMPARE(out.value("failures"), QString::number(failures));
        QCOMPARE(out.value("now"), QString("changed"));  // runs on in memory

        // Write access is restored before the checks, so that the temporary folder can be removed
        // even if one of them fails.
        if (setup == "read-only folder") QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), namesBefore);
        QCOMPARE(modeOf(main), modeBefore);
        if (setup == "folder") QVERIFY(QFileInfo(main).isDir());
        else QCOMPARE(readFile(main), before);
    }

    // A writer process is killed at random moments, a hundred times; each time the
    // store must load, hold at least the last acknowledged value, and keep the
    // large value no older than the small ones written with it.
    void aKilledWriterNeverLeavesADamagedStore() {
        const QString writer = QCoreApplication::applicationDirPath() + "/wt_defaults_writer";
        QVERIFY2(QFileInfo(writer).isExecutable(), qPrintable(writer));
        QTemporaryDir dir;
        qint64 lastAck = 0;
        int killedMidWrite = 0;
        // The rounds share one folder, so each writer starts on what the last kill left behind.
        for (int round = 0; round < 100; ++round) {
            QProcess process;
            process.start(writer, {dir.path()});
            QVERIFY(process.waitForStarted(10000));
            // At least one acknowledgement of this round, then a random moment.
            QByteArray out;
            // Without a first acknowledgement the kill could hit a process that has not written
            // anything yet.
            while (!out.contains("ack ")) {
                QVERIFY2(process.waitForReadyRead(10000), process.readAllStandardError().constData());
                out += process.readAllStandardOutput();
            }
            ::usleep(QRandomGenerator::global()->bounded(20000));
            ::kill(pid_t(process.processId()), SIGKILL);
            QVERIFY(process.waitForFinished(10000));
            // Acknowledgements printed before the kill may still sit in the pipe; missing them
            // would set lastAck too low.
            out += process.readAllStandardOutput();
            const QList<QByteArray> lines = out.split('\n');
            for (const QByteArray& line : lines)
                if (line.startsWith("ack ")) lastAck = std::max(lastAck, line.mid(4).toLongLong());

            Defaults d(dir.path());
            QVERIFY2(d.lastError().isEmpty(), qPrintable(d.lastError()));
            const qint64 counter = d.intOr("counter", -1);
            // One above the last acknowledged is allowed: the kill can fall after the main file
            // was replaced but before the acknowledgement was out. With 41 acknowledged, 41 and 42
            // pass; 40 would be a lost write.
            QVERIFY2(counter == lastAck || counter == lastAck + 1,
                     qPrintable(QString("counter %1, last acknowledged %2").arg(counter).arg(lastAck)));
            // counter and label are both small values in the main file, so they have to come from
            // the same write.
            QCOMPARE(d.stringOr("label"), QString("write %1").arg(counter));
            const QVariantList history = d.arrayValue("history").value_or(QVariantList());
            QCOMPARE(history.size(), 600);
            const QString first = history.first().toString();
            const qint64 historyWrite = first.section(' ', -1).toLongLong();
            // The value file is replaced first, so a kill between the two files leaves history one
            // write ahead, such as 43 beside a counter of 42. A history behind the counter would
            // mean that the order was broken.
            QVERIFY2(historyWrite == counter || historyWrite == counter + 1, qPrintable(first));
            if (historyWrite != counter) ++killedMidWrite;
            // First and last item carry the same write number: the file is whole, not a mix of two
            // writes.
            QCOMPARE(history.last().toString(), QString("entry 599 of write %1").arg(historyWrite));
            // Checked after loading, which clears away temporary files of the killed writer.
            QCOMPARE(namesIn(dir.path()), QStringList({kMain}));
            QCOMPARE(namesIn(dir.filePath(kValues)), QStringList({"history.json"}));
            lastAck = counter;  // what this round left is the floor for the next
        }
        qInfo("%d of 100 kills fell between the two files of a write", killedMidWrite);
    }

private:
    // The store gives integers back as 64-bit, so plain ints are widened on the expected side,
    // inside lists and dictionaries as well.
    static QVariant normalize(const QVariant& v) {
        const int id = v.metaType().id();
        if (id == QMetaType::Int) return QVariant(v.toLongLong());
        if (id == QMetaType::QVariantList) {
            QVariantList out;
            for (const QVariant& item : v.toList()) out << normalize(item);
            return out;
        }
        if (id == QMetaType::QVariantMap) {
            QVariantMap out;
            const QVariantMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) out.insert(it.key(), normalize(it.value()));
            return out;
        }
        return v;
    }
    // Tells a replaced file from an untouched one by its birth time in milliseconds, or by the
    // time of its last metadata change where no birth time is available.
    static qint64 fileId(const QString& path) {
        QFileInfo info(path);
        return info.birthTime().isValid() ? info.birthTime().toMSecsSinceEpoch() : info.metadataChangeTime().toMSecsSinceEpoch();
    }
};

WT_TEST(TestDefaults)
#include "TestDefaults.moc"
