/*
 * Runs the AI provider catalogue against a local HTTP server and checks what it publishes, stores
 * and reports. A service test first seeds the defaults with a stored copy, a time stamp or a base
 * URL, and queues a reply if it needs one. It then creates the service, which publishes stored or
 * built-in providers at once and leaves the start-up fetch to the event loop. That gap lets a test
 * check the first list and attach spies before waiting for the outcome. The remaining tests call
 * the decoding, encoding and naming functions directly.
 */
#include "../account/Settled.h"
#include "LocalService.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIProviderService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
// Holds three providers. Sorting by display name compares character codes, so "Google Gemini"
// comes before "OpenAI", and "aardvark" comes last because lower-case letters follow upper-case
// ones. The unknown member "extra" must be ignored, and an empty model list is acceptable.
const QByteArray kTwo = "{\"openai\":{\"name\":\"OpenAI\",\"endpoint\":\"https://api.openai.com/v1/models\",\"auth_method\":\"Bearer YOUR_API_KEY\",\"models\":[\"gpt-4o\"]},  \"gemini\":{\"name\":\"Google Gemini\",\"endpoint\":\"https://generativelanguage.googleapis.com/v1beta/models\",\"auth_method\":\"key=YOUR_API_KEY\",\"models\":[\"gemini-1.5-pro\",\"gemini-pro\"],\"extra\":1},  \"aardvark\":{\"name\":\"aardvark\",\"endpoint\":\"https://a.example/m\",\"auth_method\":\"Bearer X\",\"models\":[]}}";
// Compared as a whole string, so any change to the service's wording fails each row that expects a
// decoding error.
const QString kUndecodable =
    QStringLiteral("Network error: The data couldn't be read because it isn't in the correct format.");

// Built with the service's own encoder so that the service can read it back. The id "stored"
// occurs neither in the built-ins nor in kTwo, so a list of ids is enough to tell which source was
// published.
QByteArray storedCopy() {
    return AIProviders::encodeCache({AIProvider{"stored", "stored", "Stored", "https://s.example/m", "Bearer X",
                                                {AIModel::fromIdentifier("s-1")}}});
}

// Keeps the list order, so comparing ids also checks the sorting.
QStringList ids(const QList<AIProvider>& providers) {
    QStringList out;
    for (const AIProvider& p : providers) out << p.id;
    return out;
}

// Stamps are stored as seconds in a double. Dividing by 1000.0 keeps the milliseconds, which the
// half-second row of cacheAge depends on.
double secondsOf(const QDateTime& t) { return double(t.toMSecsSinceEpoch()) / 1000.0; }

// The catalogue is declared last and therefore destroyed first, while the defaults, clock, session
// and notification centre it was given still exist.
struct ProviderRig {
    ProviderRig() {
        service.start();
        // Has to be stored before create(), because the start-up fetch takes its address from the
        // defaults.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
    }
    // Creates the catalogue and waits until its start-up task has done what it does.
    AIProviderService& create() {
        // Returns as soon as the service is constructed. The start-up fetch needs the event loop,
        // so the caller can still attach spies and must do its own waiting.
        catalogue = std::make_unique<AIProviderService>(*env.defaults, env.clock, session, notifications);
        return *catalogue;
    }
    bool settled() { return sessionSettled(session); }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    std::unique_ptr<AIProviderService> catalogue;
};
}  // namespace

class TestAIProviders : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a starting state with one scripted reply. "published" lists the ids expected
    // after the fetch, and "cached" says whether the reply replaced the stored copy and its stamp.
    void fetchOutcomes_data() {
        QTest::addColumn<bool>("withCopy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("published");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cached");

        const QStringList copy{"stored"};
        const QStringList builtIn{"openai", "gemini"};
        QTest::newRow("a reply is sorted by display name, upper case first, and cached")
            << true << 200 << kTwo << QStringList{"gemini", "openai", "aardvark"} << QString() << true;
        // An empty object is valid JSON, yet it counts as a failure so that it cannot wipe out a
        // usable list.
        QTest::newRow("an empty reply keeps the copy and caches nothing")
            << true << 200 << QByteArray("{}") << copy << "Failed to fetch AI providers (no providers in the reply)"
            << false;
        QTest::newRow("an empty reply on a first run keeps the built-ins")
            << false << 200 << QByteArray("{}") << builtIn
            << "Failed to fetch AI providers (no providers in the reply)" << false;
        // Provider "b" is complete, but the missing member in "a" rejects the whole reply. Nothing
        // is taken over in part.
        QTest::newRow("a provider without auth_method rejects the reply")
            << true << 200
            << QByteArray("{\"a\":{\"name\":\"A\",\"endpoint\":\"https://a.example\",\"models\":[]},\"b\":{\"name\":\"B\",\"endpoint\":\"e\",\"auth_method\":\"Bearer\",\"models\":[]}}")
            << copy << kUndecodable << false;
        QTest::newRow("a model that is no text rejects the reply")
            << false << 200 << QByteArray("{\"a\":{\"name\":\"A\",\"endpoint\":\"e\",\"auth_method\":\"Bearer\",\"models\":[1]}}")
            << builtIn << kUndecodable << false;
        QTest::newRow("a reply that is no object is undecodable")
            << true << 200 << QByteArray("[]") << copy << kUndecodable << false;
        // A status in the 2xx range is not enough for success: 204 is reported by its number, like
        // a server error.
        QTest::newRow("204 is a failure") << true << 204 << QByteArray() << copy
                                          << "Failed to fetch AI providers (HTTP 204)" << false;
        // The body would decode, so this row proves that the status decides before the content is
        // used.
        QTest::newRow("500 keeps the copy") << true << 500 << kTwo << copy << "Failed to fetch AI providers (HTTP 500)"
                                            << false;
    }
    void fetchOutcomes() {
        QFETCH(bool, withCopy);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, published);
        QFETCH(QString, error);
        QFETCH(bool, cached);
        ProviderRig rig;
        // Two hours is past the one-hour limit that cacheAge checks, so the stored copy is stale
        // and a fetch must follow.
        const double staleStamp = secondsOf(rig.env.clock.now()) - 7200.0;
        if (withCopy) {
            rig.env.defaults->set(AIProviderService::kCacheKey, storedCopy());
            rig.env.defaults->set(AIProviderService::kCacheTimestampKey, staleStamp);
        }
        // Queued before the service exists, so the reply is ready whenever the start-up fetch asks
        // for it.
        rig.service.enqueue("GET", AIProviderService::kPath, localservice::ScriptedReply::json(status, body));
        int updates = 0;
        QObject::connect(&rig.notifications, &NotificationCenter::posted, [&](const QString& name, const QVariant&) {
            if (name == AIProviderService::kUpdatedNotification) ++updates;
        });

        AIProviderService& catalogue = rig.create();
        // The stale copy is published immediately; its age only decides whether a fetch follows.
        QCOMPARE(ids(catalogue.availableProviders()), (withCopy ? QStringList{"stored"} : QStringList{"openai", "gemini"}));
        QSignalSpy loading(&catalogue, &AIProviderService::isLoadingChanged);
        QSignalSpy finished(&catalogue, &AIProviderService::fetchFinished);
        // Spins the event loop until the fetch reports its end, on failure as well as on success.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(rig.settled());

        // One change to loading and one back. A count of 2 also shows that the fetch had not begun
        // when the spy was attached.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!catalogue.isLoading());
        QCOMPARE(ids(catalogue.availableProviders()), published);
        QCOMPARE(catalogue.errorMessage().value_or(QString()), error);
        // The update notification belongs to a new list only, so a failed fetch must not post it.
        QCOMPARE(updates, cached ? 1 : 0);

        const auto storedData = rig.env.defaults->dataValue(AIProviderService::kCacheKey);
        const double stamp = rig.env.defaults->doubleOr(AIProviderService::kCacheTimestampKey, 0.0);
        if (cached) {
            QVERIFY(storedData);
            // Compares decoded values, so the stored copy has to hold the same providers in the
            // same order as the published list.
            QCOMPARE(*AIProviders::decodeCache(*storedData), catalogue.availableProviders());
            QCOMPARE(stamp, secondsOf(rig.env.clock.now()));
        } else {
            // A failure leaves both copy and stamp as they were. The stamp stays 7200 seconds old,
            // so the next start would fetch again.
            QCOMPARE(storedData.has_value(), withCopy);
            if (withCopy) QCOMPARE(*storedData, storedCopy());
            QCOMPARE(stamp, withCopy ? staleStamp : 0.0);
        }

        const auto requests = rig.service.requests("GET", AIProviderService::kPath);
        // Exactly one request, so a failure such as the 500 is not retried.
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].header("user-agent").startsWith("Wispertail/"));
        QVERIFY(!requests[0].headers.contains("authorization"));
    }

    // The JSON key becomes both id and name, while the "name" member becomes the display name. A
    // model's text serves as id and name, and its label is derived: "gemini-1.5-pro" gives "Gemini
    // 1.5 Pro". Gemini is at index 0 because decodeReply itself sorts.
    void theReplyBecomesProvidersWithModels() {
        const auto providers = AIProviders::decodeReply(kTwo);
        QVERIFY(providers);
        QCOMPARE(providers->at(0),
                 (AIProvider{"gemini", "gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/models",
                             "key=YOUR_API_KEY",
                             {AIModel{"gemini-1.5-pro", "gemini-1.5-pro", "Gemini 1.5 Pro"},
                              AIModel{"gemini-pro", "gemini-pro", "Gemini Pro"}}}));
        // The stored form reads back field for field.
        QCOMPARE(*AIProviders::decodeCache(AIProviders::encodeCache(*providers)), *providers);
        // A stored provider missing one of its keys spoils the copy.
        QVERIFY(!AIProviders::decodeCache("[{\"id\":\"a\",\"name\":\"a\",\"displayName\":\"A\",\"endpoint\":\"e\",\"models\":[]}]"));
    }

    void cacheAge_data() {
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<double>("ageSeconds");  // negative: no time stamp
        QTest::addColumn<QStringList>("publishedAtCreation");
        QTest::addColumn<bool>("fetches");
        const QStringList builtIn{"openai", "gemini"};
        // The limit is inclusive: 3600.0 seconds is still fresh, 3600.5 is not.
        QTest::newRow("a copy exactly an hour old is fresh") << storedCopy() << 3600.0 << QStringList{"stored"} << false;
        QTest::newRow("half a second more is stale") << storedCopy() << 3600.5 << QStringList{"stored"} << true;
        QTest::newRow("a first run has no stamp and fetches") << QByteArray() << -1.0 << builtIn << true;
        // Freshness depends on the stamp alone. With a stamp 10 seconds old, the service shows the
        // built-ins and makes no request, although the copy yields no providers.
        QTest::newRow("an empty stored list counts as none, a fresh stamp still holds")
            << QByteArray("[]") << 10.0 << builtIn << false;
        QTest::newRow("an undecodable copy gives the built-ins") << QByteArray("{") << 10.0 << builtIn << false;
    }
    void cacheAge() {
        QFETCH(QByteArray, copy);
        QFETCH(double, ageSeconds);
        QFETCH(QStringList, publishedAtCreation);
        QFETCH(bool, fetches);
        ProviderRig rig;
        // An empty value in the row means that no copy is stored at all, which differs from
        // storing "[]".
        if (!copy.isEmpty()) rig.env.defaults->set(AIProviderService::kCacheKey, copy);
        if (ageSeconds >= 0)
            rig.env.defaults->set(AIProviderService::kCacheTimestampKey, secondsOf(rig.env.clock.now()) - ageSeconds);
        rig.service.enqueue("GET", AIProviderService::kPath, localservice::ScriptedReply::json(200, kTwo));

        AIProviderService& catalogue = rig.create();
        QCOMPARE(ids(catalogue.availableProviders()), publishedAtCreation);
        // Rows without a fetch give no signal to wait for, so the posted start-up task is run
        // explicitly before requests are counted.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("GET", AIProviderService::kPath).size(), fetches ? 1 : 0);
        if (fetches) QTRY_COMPARE(ids(catalogue.availableProviders()), (QStringList{"gemini", "openai", "aardvark"}));
    }

    // A plain http address on another host is refused. The fetch still ends with fetchFinished and
    // loading off, so a waiting caller is released, and the built-ins stay published.
    void aServiceUrlThatMayNotBeUsedIsInvalid() {
        ProviderRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://catalogue.example"));
        AIProviderService& catalogue = rig.create();
        QSignalSpy finished(&catalogue, &AIProviderService::fetchFinished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(catalogue.errorMessage().value_or(QString()), QString("Invalid URL"));
        QVERIFY(!catalogue.isLoading());
        QCOMPARE(ids(catalogue.availableProviders()), (QStringList{"openai", "gemini"}));
        QCOMPARE(rig.session.pendingRequests(), 0);
    }

    void builtInsAndLookup() {
        const QList<AIProvider> builtIn = AIProviders::builtInProviders();
        QCOMPARE(builtIn.size(), 2);
        QCOMPARE(builtIn[0].displayName, QString("OpenAI"));
        QCOMPARE(builtIn[0].authMethod, QString("Bearer YOUR_API_KEY"));
        QCOMPARE(builtIn[1].displayName, QString("Google Gemini"));
        QCOMPARE(builtIn[1].authMethod, QString("key=YOUR_API_KEY"));
        QStringList labels;
        for (const AIProvider& p : builtIn) {
            QCOMPARE(p.name, p.id);
            QVERIFY(p.endpoint.startsWith("https://"));
            // Collects the labels across both providers, so the single comparison below fixes
            // provider order, model order and label at once.
            for (const AIModel& m : p.models) labels << m.id + "=" + m.displayName;
        }
        QCOMPARE(labels, (QStringList{"gpt-4o=GPT-4O", "gpt-4o-mini=GPT-4O-MINI", "gpt-4-turbo=GPT-4-TURBO",
                                      "whisper-1=Whisper", "gemini-1.5-pro=Gemini 1.5 Pro",
                                      "gemini-1.5-flash=Gemini 1.5 Flash", "gemini-pro=Gemini Pro"}));

        ProviderRig rig;
        // A fresh stamp without a copy keeps the built-ins and prevents a fetch, so no reply has
        // to be queued.
        rig.env.defaults->set(AIProviderService::kCacheTimestampKey, secondsOf(rig.env.clock.now()));
        AIProviderService& catalogue = rig.create();
        // Lookup goes by exact id; "OpenAI" is only the display name and finds nothing.
        QVERIFY(!catalogue.getProvider("OpenAI"));
        QCOMPARE(catalogue.getProvider("openai").value_or(AIProvider{}), builtIn[0]);
        QVERIFY(testing_support::drainPostedEvents());
    }

    // The first matching family decides the label, and the mixed ids such as "gpt-whisper" fix
    // that order. "GPT-4" misses the case-sensitive gpt test and falls through to word-by-word
    // capitalising, giving "Gpt 4".
    void modelDisplayNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("gpt is upper-cased whole") << "gpt-4o-mini" << "GPT-4O-MINI";
        QTest::newRow("the gpt test is case-sensitive") << "GPT-4" << "Gpt 4";
        QTest::newRow("gpt comes before whisper") << "gpt-whisper" << "GPT-WHISPER";
        QTest::newRow("gemini is capitalised word by word") << "gemini-1.5-pro" << "Gemini 1.5 Pro";
        QTest::newRow("gemini comes before whisper") << "gemini-whisper" << "Gemini Whisper";
        QTest::newRow("claude comes before whisper") << "claude-whisper" << "Claude Whisper";
        QTest::newRow("whisper is a fixed label") << "whisper-large" << "Whisper";
        QTest::newRow("anything else is capitalised") << "text-embedding-3" << "Text Embedding 3";
        QTest::newRow("the rest of a word goes lower case") << "MiXtral-LARGE" << "Mixtral Large";
    }
    void modelDisplayNames() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QCOMPARE(AIProviders::modelDisplayName(id), label);
    }
};

WT_TEST(TestAIProviders)
#include "TestAIProviders.moc"
