// The wizard's content from the stand-in over a real socket: what is kept, what the
// user is told on each failure, what the request carries, and the built-in slides.
#include "LocalService.h"
#include "onboarding/OnboardingVideoService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using localservice::LocalService;
using localservice::ScriptedReply;

namespace {
// Builds a complete reply that the decoder accepts. It deliberately has no slide_3 and no
// dictionary_support, because fallbackSlides() needs a slide the service left out and decoding()
// adds the dictionary itself. The success flag is a parameter since it changes what is shown, not
// whether the reply decodes.
QJsonObject fullReply(bool success = true) {
    const QJsonObject slide1{{"title", "Hello"}, {"subtitle", "Sub"}, {"button_title", "Go"}};
    // Has video members and nothing else. Together with slide_1, which has none of them, this
    // shows that a slide's members may be absent one by one.
    const QJsonObject slide2{{"video_title", "V2"}, {"video_url", "https://v.example.org/2"},
                             {"video_thumbnail_url", "https://i.example.org/2.png"}};
    // Three levels deep, so that withoutPlayIcon() can break one member at the bottom and the
    // error text has a full path to name.
    const QJsonObject config{
        {"default_width", 640},
        {"default_height", 360},
        {"corner_radius", 12},
        {"shadow", QJsonObject{{"color", "#000000"}, {"opacity", 0.2}, {"radius", 10}, {"x", 0}, {"y", 4}}},
        {"play_button", QJsonObject{{"type", "circle"}, {"color", "#FF0000"}, {"size", 64}, {"icon", "play.fill"}}}};
    return QJsonObject{
        {"success", success},
        {"onboarding_videos",
         QJsonObject{{"slide_1", slide1},
                     {"slide_2", slide2},
                     {"final_slide", QJsonObject{{"title", "Done"}}},
                     {"offline_transcription_download",
                      QJsonObject{{"video_title", "O"}, {"video_thumbnail_url", "t"}, {"video_url", "u"}}}}},
        {"meta", QJsonObject{{"total_slides", 3}, {"version", "2"}, {"updated_at", "x"}, {"video_config", config}}}};
}
QByteArray bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// toObject() hands out copies, so removing the icon from the button alone would leave the reply
// unchanged. Each level is therefore written back into its parent, from the innermost outwards:
// button into config, config into meta, meta into reply.
QJsonObject withoutPlayIcon() {
    QJsonObject reply = fullReply();
    QJsonObject meta = reply["meta"].toObject();
    QJsonObject config = meta["video_config"].toObject();
    QJsonObject button = config["play_button"].toObject();
    button.remove("icon");
    config["play_button"] = button;
    meta["video_config"] = config;
    reply["meta"] = meta;
    return reply;
}

struct Rig {
    // A time-out of 0 leaves the service with its own limit, which
    // requestCarriesNothingOfTheUser() finds to be 10,000 ms. silenceTimesOut() passes 300
    // instead.
    explicit Rig(int timeoutMs = 0) : videos(env.defaults.get(), &session, nullptr, timeoutMs) {
        // The result is kept rather than checked here, because a QVERIFY in a constructor would
        // leave the constructor and let the test run on. Each test checks it right after making
        // the rig.
        started = standIn.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, standIn.baseUrl());
    }
    // True means that the fetch finished, not that it succeeded: a 404 or a time-out also gives
    // true, and the outcome is read from errorMessage() and hasData() afterwards.
    bool fetch() {
        bool done = false;
        videos.fetchOnboardingVideos([&] { done = true; });
        // qWaitFor runs the event loop, without which the reply could not arrive. Its 20 s exceed
        // the service's ten, so a service time-out is reported as such and not as a failed wait.
        // The loading flag is read after the wait, when it must be down again.
        return QTest::qWaitFor([&] { return done; }, 20000) && !videos.isLoading();
    }
    TestEnvironment env;
    LocalService standIn;
    bool started = false;
    HttpSession session{HttpSession::systemConfiguration()};
    OnboardingVideoService videos;
};
}  // namespace

// Qt Test runs the private slots as tests; a slot named like another with _data added supplies its
// rows. Most tests go through Rig and a socket, while decoding() and fallbackSlides() work on the
// decoder and the service directly.
class TestOnboardingContent : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every data row. The test's local Rig is already destroyed
    // by then, so events it left behind are dealt with before the next row starts.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // Public content: only Accept goes with it, within ten seconds.
    void requestCarriesNothingOfTheUser() {
        Rig rig;
        QVERIFY(rig.started);
        // An id has to be stored first, or the missing device headers below would prove nothing.
        rig.env.defaults->set(QStringLiteral("device_uuid"), QStringLiteral("D-1"));
        QCOMPARE(rig.videos.timeoutMs(), 10'000);
        QVERIFY(rig.fetch());
        const auto sent = rig.standIn.requests("GET", OnboardingVideoService::kPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).header("accept"), QByteArray("application/json"));
        // QVERIFY2 prints the header's name, so a failure tells which of the four was sent.
        for (const char* header : {"user-agent", "authorization", "x-device-id", "device-uuid"})
            QVERIFY2(!sent.at(0).headers.contains(header), header);
        // An id could travel in the address as well as in a header, so the query is checked too.
        QVERIFY(sent.at(0).query.isEmpty());
        QVERIFY(rig.videos.hasData());
        QVERIFY(!rig.videos.errorMessage());
    }

    // Each failure: what is kept and what the user is told.
    void fetchOutcomes_data() {
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stored");   // the reply replaced what was held
        // Separate from stored, because a reply can be held and still not count as data: that is
        // the case when its success is false.
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<QString>("error");  // prefix; "-": none
        QTest::newRow("success false still stored") << false << 200 << bytes(fullReply(false)) << true << false << "-";
        // The whole message is given here, with the missing key and the path of the object that
        // lacks it. The other decoding rows stop after the prefix and leave the detail open.
        QTest::newRow("play button without icon")
            << false << 200 << bytes(withoutPlayIcon()) << false << false
            << "Failed to load videos: Network error: No value for key 'icon' in 'meta.video_config.play_button'";
        QTest::newRow("not JSON") << false << 200 << QByteArray("<html>") << false << false
                                  << "Failed to load videos: Network error: ";
        // The status decides before the body does: the message is the bare API error, without the
        // "Failed to load videos" lead that decoding errors have.
        QTest::newRow("404 keeps earlier content") << true << 404 << QByteArray("{}") << false << true << "API Error: 404";
        QTest::newRow("undecodable keeps earlier content")
            << true << 200 << bytes(withoutPlayIcon()) << false << true << "Failed to load videos: Network error: ";
        QTest::newRow("500") << false << 500 << QByteArray("{}") << false << false << "API Error: 500";
    }
    void fetchOutcomes() {
        QFETCH(bool, loadedBefore);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stored);
        QFETCH(bool, hasData);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.started);
        // Queues and fetches a good reply first, so the second fetch has something to lose. The
        // check of hasData() makes sure the row really starts from loaded content.
        if (loadedBefore) {
            rig.standIn.enqueue("GET", OnboardingVideoService::kPath, ScriptedReply::json(200, bytes(fullReply())));
            QVERIFY(rig.fetch());
            QVERIFY(rig.videos.hasData());
        }
        // Taken between the two fetches, so that it holds what the first one left, or nothing
        // where there was none. Rows with stored false compare against it.
        const auto before = rig.videos.videosData();
        rig.standIn.enqueue("GET", OnboardingVideoService::kPath, ScriptedReply::json(status, body));
        QVERIFY(rig.fetch());
        QCOMPARE(rig.videos.hasData(), hasData);
        if (stored) {
            QVERIFY(rig.videos.videosData());
            // getSlide() answers from the stored reply even though success is false in this row;
            // "Hello" is the title fullReply() gives slide 1.
            QCOMPARE(rig.videos.getSlide(1)->title, std::optional<QString>("Hello"));
            QVERIFY(rig.videos.getVideoConfig());
        } else {
            QCOMPARE(rig.videos.videosData(), before);
        }
        // A marker is needed because an empty string could not stand for "no error": every message
        // starts with the empty string, so the prefix check would pass on any of them.
        if (error == "-") {
            QVERIFY(!rig.videos.errorMessage());
        } else {
            // Must come before the next line, which dereferences the optional.
            QVERIFY(rig.videos.errorMessage());
            QVERIFY2(rig.videos.errorMessage()->startsWith(error), qPrintable(*rig.videos.errorMessage()));
        }
    }

    // The stand-in stays silent past the time-out (shortened here, the rule is the same).
    void silenceTimesOut() {
        Rig rig(300);
        QVERIFY(rig.started);
        ScriptedReply late = ScriptedReply::json(200, bytes(fullReply()));
        // Longer than the normal ten seconds as well as the 300 ms used here, so the reply is late
        // under either limit, while fetch() still waits long enough to see the failure.
        late.delayMs = 11'000;
        rig.standIn.enqueue("GET", OnboardingVideoService::kPath, late);
        QVERIFY(rig.fetch());
        QCOMPARE(rig.videos.errorMessage(),
                 std::optional<QString>("Failed to load videos: Request timed out. Please try again"));
        QVERIFY(!rig.videos.videosData());
    }

    void noServiceAnswers() {
        Rig rig;
        QVERIFY(rig.started);
        // Stopped after the rig stored its address, so the request goes to a well-formed local
        // address where nobody listens any more. This failure has its own text, distinct from the
        // time-out's.
        rig.standIn.stop();
        QVERIFY(rig.fetch());
        QCOMPARE(rig.videos.errorMessage(), std::optional<QString>("Failed to load videos: Server is currently unavailable"));
    }

    // The stand-in's pages of the browser sign-in.
    // Started with a token it accepts, it hands back that token, so the browser route signs in.
    void standInSignInPages_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("sign-in") << "/auth/google?source=desktop" << QStringList{} << 302
                                 << "wispertail://auth?token=" + LocalService::kSignInToken.toLatin1();
        QTest::newRow("sign-in, one token accepted")
            << "/auth/google?source=desktop" << QStringList{"local-trial-token"} << 302
            << QByteArray("wispertail://auth?token=local-trial-token");
        // The token becomes one query value: & turns into %26, = into %3D and the space into %20.
        // Left as it is, the & would end the value and the receiver would read just "a".
        QTest::newRow("sign-in, a token needing escapes")
            << "/auth/google?source=desktop" << QStringList{"a&b=c d"} << 302
            << QByteArray("wispertail://auth?token=a%26b%3Dc%20d");
        // Without source=desktop the page answers 400 and names no location, so no token is handed
        // out.
        QTest::newRow("sign-in from elsewhere") << "/auth/google" << QStringList{} << 400 << QByteArray();
        QTest::newRow("dashboard") << "/dashboard" << QStringList{} << 200 << QByteArray();
    }
    void standInSignInPages() {
        QFETCH(QString, path);
        QFETCH(QStringList, accepted);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        Rig rig;
        QVERIFY(rig.started);
        rig.standIn.setAcceptedTokens(accepted);
        // Goes through the session directly; the video service plays no part in this test.
        HttpRequest request;
        request.url = QUrl(rig.standIn.baseUrl() + path);
        // Empty until the callback fills it. The wait below runs the event loop, then requires a
        // reply within ten seconds.
        std::optional<HttpResponse> reply;
        rig.session.send(request, nullptr, [&](const HttpResponse& r) { reply = r; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 10000);
        // Expecting 302 itself means the session must hand the redirect back and not follow it;
        // the target is an application scheme, not a web page.
        QCOMPARE(reply->status, status);
        // An absent header is read as empty, which is what the rows without a redirect expect.
        QCOMPARE(reply->header("location").value_or(QByteArray()), location);
    }

    // Decoding: absent optional slides, wrong types, required members.
    void decoding_data() {
        // A label that decoding() compares literally, not a small language it parses. A new row
        // needs its own branch there, or it would test the unchanged reply.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("decodes");
        // Null counts as absent, so the reply still decodes; a value of the wrong type, as in the
        // next row, rejects the whole reply.
        QTest::newRow("slide 2 null") << "slide_2=null" << true;
        QTest::newRow("slide member of another type") << "slide_1.title=7" << false;
        QTest::newRow("dictionary without content") << "dictionary" << true;
        QTest::newRow("dictionary without title") << "dictionary-title" << false;
        QTest::newRow("success missing") << "-success" << false;
        QTest::newRow("meta version missing") << "-meta.version" << false;
        QTest::newRow("offline video missing its page") << "-offline.video_url" << false;
    }
    void decoding() {
        QFETCH(QString, change);
        QFETCH(bool, decodes);
        QJsonObject reply = fullReply();
        QJsonObject videos = reply["onboarding_videos"].toObject();
        QJsonObject meta = reply["meta"].toObject();
        // Has a title but no content, so removing the title leaves exactly one required member
        // missing.
        const QJsonObject dictionary{{"video_title", "V"}, {"video_thumbnail_url", "t"}, {"video_url", "u"}, {"title", "T"}};
        if (change == "slide_2=null") videos["slide_2"] = QJsonValue::Null;
        // Replaces the whole slide, not one member. The other members are optional, as slide_1 and
        // slide_2 show between them, so the number 7 is the sole reason for the failure.
        if (change == "slide_1.title=7") videos["slide_1"] = QJsonObject{{"title", 7}};
        if (change == "dictionary") videos["dictionary_support"] = dictionary;
        if (change == "dictionary-title") {
            QJsonObject d = dictionary;
            d.remove("title");
            videos["dictionary_support"] = d;
        }
        if (change == "-success") reply.remove("success");
        if (change == "-meta.version") meta.remove("version");
        if (change == "-offline.video_url") {
            QJsonObject o = videos["offline_transcription_download"].toObject();
            o.remove("video_url");
            videos["offline_transcription_download"] = o;
        }
        // The branches above changed copies, so both objects must be put back before encoding.
        // Removing success acts on reply itself and is not undone by this.
        reply["onboarding_videos"] = videos;
        reply["meta"] = meta;
        const auto decoded = OnboardingVideoCatalog::decode(bytes(reply));
        // With the next line this keeps the decoder's rule: either a response and no error text,
        // or an error text and no response.
        QCOMPARE(decoded.response.has_value(), decodes);
        QCOMPARE(decoded.error.isEmpty(), decodes);
        // Slide 1 is checked too, so that a null slide 2 is seen to leave its neighbour alone.
        if (change == "slide_2=null") {
            QVERIFY(!decoded.response->onboardingVideos.slide2);
            QVERIFY(decoded.response->onboardingVideos.slide1);
        }
        if (change == "dictionary") QVERIFY(!decoded.response->onboardingVideos.dictionarySupport->content);
    }

    // The built-in slides, and which one a screen draws.
    void fallbackSlides() {
        TestEnvironment env;
        // The trailing slash is deliberate: the video address below must join to
        // "8123/onboarding/demo" with one slash, not two.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:8123/"));
        const OnboardingSlide one = OnboardingVideoService::getFallbackSlide(1);
        QCOMPARE(one.title, std::optional<QString>("Welcome to Wispertail"));
        QCOMPARE(one.subtitle, std::optional<QString>("Turn your speech into text by holding a key and speaking."));
        QCOMPARE(one.buttonTitle, std::optional<QString>("Start Now"));
        QVERIFY(!one.linkTitle);
        const OnboardingSlide two = OnboardingVideoService::getFallbackSlide(2);
        QCOMPARE(two.linkTitle, std::optional<QString>("Get your API key here"));
        QVERIFY(!two.title && !two.subtitle && !two.buttonTitle);
        for (const OnboardingSlide& s : {one, two, OnboardingVideoService::getFallbackSlide(3)}) {
            QCOMPARE(s.videoTitle, std::optional<QString>("Watch Demo"));
            // Nothing from an outside site: a page on the service, a still of our own.
            QCOMPARE(s.videoUrl, std::optional<QString>("http://127.0.0.1:8123/onboarding/demo"));
            QCOMPARE(s.videoThumbnailUrl, std::optional(OnboardingVideoService::kBundledThumbnailUrl));
        }
        // A number outside the slides gets the third built-in slide, so a caller always has
        // something to draw.
        QCOMPARE(OnboardingVideoService::getFallbackSlide(7), OnboardingVideoService::getFallbackSlide(3));
        QCOMPARE(OnboardingVideoService::getFallbackFinalSlide().title, std::optional<QString>("You're All Set!"));
        QCOMPARE(OnboardingVideoService::getFallbackFinalSlide().buttonTitle,
                 std::optional<QString>("Start Using Wispertail"));

        // No fetch is made here; the data is handed in with setVideosData(), which leaves the
        // display rules as the only thing tested.
        OnboardingVideoService videos(env.defaults.get());
        QVERIFY(!videos.hasData() && !videos.getSlide(1) && !videos.getVideoConfig());
        // Dereferenced directly, since this reply is known to decode: success false does not make
        // it invalid.
        OnboardingVideosResponse data = *OnboardingVideoCatalog::parse(bytes(fullReply(false)));
        videos.setVideosData(data);
        // success false: the screens draw the built-in slide, the getter still answers.
        QCOMPARE(videos.slideForDisplay(1), OnboardingVideoService::getFallbackSlide(1));
        QVERIFY(videos.getSlide(1));
        // The flag is the one change between the two halves, so the switch from the built-in slide
        // to "Hello" can come from nothing else.
        data.success = true;
        videos.setVideosData(data);
        QCOMPARE(videos.slideForDisplay(1).title, std::optional<QString>("Hello"));
        // A slide the service left out: the built-in one; a record present is used whole.
        QCOMPARE(videos.slideForDisplay(3), OnboardingVideoService::getFallbackSlide(3));
        // The built-in slide 2 has the link title "Get your API key here" and the reply's slide 2
        // has none. An empty link title shows that gaps in a record are not filled from the
        // built-in one.
        QVERIFY(!videos.slideForDisplay(2).linkTitle);
        // Slides are numbered from 1 to 3, so the numbers just outside give nothing instead of the
        // nearest slide.
        QVERIFY(!videos.getSlide(0) && !videos.getSlide(4));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the definition.
WT_TEST(TestOnboardingContent)
#include "TestOnboardingContent.moc"
