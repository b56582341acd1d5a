/*
 * Drives ProfessionService against a scripted local HTTP server and checks what it shows before
 * and after the fetch it makes at creation. ProfessionRig queues the reply, builds the service,
 * keeps a copy of its first list and waits for the fetch to end, so tests that use make() get a
 * service at rest. The list is the stored copy or two built-in professions until a good reply
 * replaces it, and the copy and the user's choices stay in settings that outlive the service.
 * Parsing, the coding of the copy and the specialty lookup are also called directly, without a
 * request.
 */
#include "LocalService.h"
#include "app/AppInfo.h"
#include "catalogs/ProfessionService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QTest>
#include <memory>

// Lets a reply be a column of test data. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(localservice::ScriptedReply)

namespace {
QStringList keysOf(const QList<Profession>& professions) {
    QStringList keys;
    for (const Profession& p : professions) keys << p.key;
    return keys;
}

// The keys arrive as legal, general, education, which matches neither the expected order nor an
// order by key. Just education carries types and prompts.
const QByteArray kThree = R"({"legal":{"label":"Legal"},"general":{"label":"General"},)"
                          R"("education":{"label":"Education","types":["a"],"whisper_prompt":"w","llm_prompt":"l"}})";

struct ProfessionRig {
    ProfessionRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
    }
    // Creation fetches once from the main loop; waits for that fetch to end.
    std::unique_ptr<ProfessionService> make(const localservice::ScriptedReply& reply) {
        // The reply must be queued before the service exists, as creation leads to a request.
        service.enqueue("GET", ProfessionService::kPath, reply);
        auto professions = std::make_unique<ProfessionService>(env.defaults.get(), &session);
        // Copied before the event loop runs, so it holds the stored copy or the built-ins and
        // nothing from the reply.
        started = professions->availableProfessions();
        // Lets the posted fetch begin. Without this, isLoading() could still be false and the wait
        // below would end before the request was sent.
        if (!testing_support::drainPostedEvents()) return nullptr;
        if (!QTest::qWaitFor([&] { return !professions->isLoading(); }, 10000)) return nullptr;
        return professions;
    }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    // The list shown right after creation, overwritten by the next make().
    QList<Profession> started;
};
}  // namespace

class TestProfessionService : public QObject {
    Q_OBJECT
private slots:
    void fetchOutcomes_data() {
        QTest::addColumn<localservice::ScriptedReply>("reply");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::addColumn<QString>("expectedError");  // empty: none
        const QStringList builtIn{"general", "medical"};
        QTest::newRow("general first, the rest by label")
            << localservice::ScriptedReply::json(200, kThree) << QStringList{"general", "education", "legal"}
            << QString();
        // A reply without professions is treated like a failed request, so it cannot leave the
        // user with an empty list.
        QTest::newRow("an empty object is a failure")
            << localservice::ScriptedReply::json(200, "{}") << builtIn << "Failed to fetch professions";
        // The body is the good one of the first row, so the status alone decides.
        QTest::newRow("another status") << localservice::ScriptedReply::json(500, kThree) << builtIn
                                        << "Failed to fetch professions";
        QTest::newRow("a profession without label")
            << localservice::ScriptedReply::json(200, R"({"legal":{"types":[]}})") << builtIn
            << "Network error: The data couldn't be read because \"label\" is missing or not text.";
        // A fault in one nested specialty rejects the whole reply, not just that specialty or its
        // profession.
        QTest::newRow("a specialty without label")
            << localservice::ScriptedReply::json(200, R"({"legal":{"label":"L","specialties":{"x":{}}}})")
            << builtIn << "Network error: The data couldn't be read because \"label\" is missing or not text.";
        // The text is valid JSON, but an array where an object is expected gives the format error.
        QTest::newRow("not json") << localservice::ScriptedReply::json(200, "[1]") << builtIn
                                  << "Network error: The data couldn't be read because it isn't in the correct format.";
        QTest::newRow("transport error") << localservice::ScriptedReply::dropped() << builtIn
                                         << "Server is currently unavailable";
    }
    void fetchOutcomes() {
        QFETCH(localservice::ScriptedReply, reply);
        QFETCH(QStringList, expectedKeys);
        QFETCH(QString, expectedError);
        ProfessionRig rig;
        const auto professions = rig.make(reply);
        QVERIFY(professions);
        // The built-ins are there at once, so a caller has professions to show while the first
        // fetch runs.
        QCOMPARE(keysOf(rig.started), (QStringList{"general", "medical"}));
        QCOMPARE(keysOf(professions->availableProfessions()), expectedKeys);
        QCOMPARE(professions->errorMessage().value_or(QString()), expectedError);
        const bool succeeded = expectedError.isEmpty();
        // A failure writes no copy. The built-ins shown in that case are not stored as if they had
        // been fetched.
        QCOMPARE(rig.env.defaults->containsStored(ProfessionService::kCacheKey), succeeded);

        const auto sent = rig.service.requests("GET", ProfessionService::kPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromUtf8(sent[0].header("user-agent")), AppInfo::userAgent());
        QVERIFY(sent[0].header("authorization").isEmpty());
    }

    void theCopyIsPublishedAtCreationAndSurvivesARestart() {
        ProfessionRig rig;
        QList<Profession> fetched;
        {
            const auto first = rig.make(localservice::ScriptedReply::json(200, kThree));
            QVERIFY(first);
            fetched = first->availableProfessions();
        }
        // The second entry, since general is moved to the front. The profession has types but no
        // specialties, and that missing list reads as none.
        QCOMPARE(fetched[1], (Profession{"education", "Education", "w", "l", QStringList{"a"}, std::nullopt}));
        // The first service went out of scope above, before its settings are reopened.
        rig.env.reopenDefaults();
        // The fetch at the second creation fails, so the three professions can come only from the
        // stored copy, both at the start and after the failure.
        const auto second = rig.make(localservice::ScriptedReply::json(500, "{}"));
        QVERIFY(second);
        QCOMPARE(rig.started, fetched);
        QCOMPARE(second->availableProfessions(), fetched);
    }

    void sortingAndMapping() {
        const QByteArray body =
            R"({"b":{"label":"beta"},"a":{"label":"Zeta"},"general":{"label":"Zzz"},"General":{"label":"Alpha"},)"
            R"("med":{"label":"Med","specialties":{"p":{"label":"Pediatrics"},"c":{"label":"cardiology"},)"
            R"("a":{"label":"Anesthesia","whisper_prompt":"wp"}}},"empty":{"label":"Empty","specialties":{}}})";
        QString error;
        const auto parsed = ProfessionService::parseReply(body, &error);
        QVERIFY2(parsed, qPrintable(error));
        // "general" exactly comes first; upper case sorts before lower case.
        QCOMPARE(keysOf(*parsed), (QStringList{"general", "General", "empty", "med", "a", "b"}));
        const Profession& med = (*parsed)[3];
        QVERIFY(med.specialties);
        QStringList specialties;
        for (const Specialty& s : *med.specialties) specialties << s.label;
        QCOMPARE(specialties, (QStringList{"Anesthesia", "Pediatrics", "cardiology"}));
        // A missing prompt reads as empty text, so here whisper_prompt is kept and the other one
        // is "".
        QCOMPARE(med.specialties->first(), (Specialty{"a", "Anesthesia", "wp", ""}));
        // A profession without a specialties member has none, while "specialties":{} gives an
        // empty list. The line below and the copy depend on that difference.
        QVERIFY(!(*parsed)[0].specialties);
        QCOMPARE((*parsed)[2].specialties, std::optional<QList<Specialty>>(QList<Specialty>{}));

        // The copy keeps a missing list apart from an empty one.
        QCOMPARE(ProfessionService::decodeCache(ProfessionService::encodeCache(*parsed)), parsed);
    }

    void selection_data() {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<QVariant>("selected");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("absent means general") << QByteArray() << QVariant() << "general";
        // MEDICAL finds medical, and the answer carries the key of the list and not the stored
        // spelling.
        QTest::newRow("keys compare without case") << QByteArray() << QVariant("MEDICAL") << "medical";
        QTest::newRow("unknown falls back to general") << QByteArray() << QVariant("pilot") << "general";
        // The fallback looks for general first and takes the first entry when the list has none,
        // here law.
        QTest::newRow("no general: the first")
            << QByteArray(R"([{"key":"law","label":"Law","whisper_prompt":"","llm_prompt":""}])") << QVariant("x")
            << "law";
        QTest::newRow("an empty list: the built-in general") << QByteArray("[]") << QVariant() << "general";
    }
    void selection() {
        QFETCH(QByteArray, cache);
        QFETCH(QVariant, selected);
        QFETCH(QString, expectedKey);
        ProfessionRig rig;
        // An empty value in the row means that nothing is stored, which differs from the stored
        // empty list "[]".
        if (!cache.isEmpty()) QVERIFY(rig.env.defaults->set(ProfessionService::kCacheKey, cache));
        if (selected.isValid()) QVERIFY(rig.env.defaults->set(ProfessionService::kSelectedProfessionKey, selected));
        // The failed fetch keeps the list from creation, so the row's own list is the one being
        // chosen from.
        const auto professions = rig.make(localservice::ScriptedReply::json(500, "{}"));
        QVERIFY(professions);
        // A stored empty list is taken as it is and not replaced by the built-ins, so
        // getSelectedProfession() has to find its answer outside the list.
        if (cache == "[]") QVERIFY(professions->availableProfessions().isEmpty());
        QCOMPARE(professions->getSelectedProfession().key, expectedKey);
    }

    void choosingAProfessionForgetsTheSpecialty() {
        ProfessionRig rig;
        const auto professions = rig.make(localservice::ScriptedReply::json(500, "{}"));
        QVERIFY(professions);
        rig.env.defaults->set(ProfessionService::kSelectedProfessionKey, QString("general"));
        rig.env.defaults->set(ProfessionService::kSelectedSpecialtyKey, QString("x"));
        // Choosing the profession that is already selected still removes the stored specialty.
        professions->setSelectedProfession("general");
        QCOMPARE(rig.env.defaults->stringValue(ProfessionService::kSelectedProfessionKey), QString("general"));
        QVERIFY(!rig.env.defaults->containsStored(ProfessionService::kSelectedSpecialtyKey));

        const Profession p{"med", "Med", "", "", std::nullopt, QList<Specialty>{{"cardiology", "Cardiology", "", ""}}};
        QVERIFY(ProfessionService::getSpecialty("cardiology", p));
        // Specialty keys compare exactly, unlike the profession keys in selection().
        QVERIFY(!ProfessionService::getSpecialty("Cardiology", p));
        // A profession that does not offer the key gives no specialty.
        QVERIFY(!ProfessionService::getSpecialty("cardiology", ProfessionService::defaultProfessions().first()));
    }
    void fetchCompletesOnTheMainLoopAndDiesWithItsService() {
        ProfessionRig rig;
        // make() queues one reply for the fetch at creation. The handler can answer the further
        // fetches below.
        rig.service.setHandler("GET", ProfessionService::kPath, [](const localservice::RecordedRequest&) {
            return localservice::ScriptedReply::json(200, kThree);
        });
        int calls = 0;
        {
            const auto professions = rig.make(localservice::ScriptedReply::json(200, kThree));
            QVERIFY(professions);
            professions->fetchProfessions([&] { ++calls; });
            // The completion waits for the event loop, even though the address is local.
            QCOMPARE(calls, 0);
            QTRY_COMPARE(calls, 1);
            QVERIFY(!professions->isLoading());
        }
        {
            // Destroyed with its fetch still under way. The completion refers to calls, and it
            // must not run once its service is gone.
            ProfessionService gone(rig.env.defaults.get(), &rig.session);
            gone.fetchProfessions([&] { ++calls; });
        }
        // The request has to leave the session and the posted events have to run first. Otherwise
        // a count of 1 could just mean that the completion was still to come.
        QVERIFY(QTest::qWaitFor([&] { return rig.session.pendingRequests() == 0; }, 10000));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(calls, 1);
    }
    void anUnusableAddressSendsNothing() {
        ProfessionRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QString("http://example.invalid"));
        const auto professions = rig.make(localservice::ScriptedReply::json(200, kThree));
        QVERIFY(professions);
        // The address is refused before a request is made, so make() still returns a service at
        // rest and its queued reply is not used.
        QCOMPARE(professions->errorMessage(), std::optional<QString>("Invalid URL"));
        QCOMPARE(keysOf(professions->availableProfessions()), (QStringList{"general", "medical"}));
        QVERIFY(rig.service.requests().isEmpty());
    }
};

WT_TEST(TestProfessionService)
#include "TestProfessionService.moc"
