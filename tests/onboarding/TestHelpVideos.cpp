// The help videos: their entries in the catalogue reply, the shared thumbnail
// fetched from the stand-in over a real socket, and which addresses may go out.
#include "HelpVideoFixtures.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include "onboarding/NetworkImage.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtEndian>

using namespace help_fixtures;
using localservice::LocalService;
using localservice::ScriptedReply;

namespace {
// Puts the two fragments unquoted and unchecked into a reply that is otherwise fixed and complete,
// so when a parse fails the fragment under test is the cause. Callers must pass whole JSON values,
// which may be of the wrong type. The dictionary entry leaves out both optional texts, so the rows
// that parse also show that it may.
QByteArray replyWith(const QByteArray& actionsEntry, const QByteArray& shadow) {
    return R"({"success": true, "onboarding_videos": {"dictionary_support": {"video_title": "V", "video_thumbnail_url": "t",
               "video_url": "u", "title": "Dictionary Help"}, "actions_support": )" +
           actionsEntry + R"(}, "meta": {"total_slides": 3, "version": "1.0", "updated_at": "2026-01-01", "video_config": {"default_width": 640, "default_height": 360, "corner_radius": 12,
               "shadow": )" +
           shadow + R"(, "play_button": {"type": "circle", "color": "#FF0000", "size": 64, "icon": "play.fill"}}}})";
}
// Plain literals where moc misreads a raw string ("//", "#" in its text).
const QByteArray kFullEntry = "{\"video_title\": \"VT\", \"video_thumbnail_url\": \"https://i/t.png\", "
                              "\"video_url\": \"https://v/\", \"title\": \"T\", \"content\": \"C\", "
                              "\"button_title\": \"B\"}";
// The valid partner for the tests that vary the entry, as kFullEntry is for those that vary the
// shadow.
const QByteArray kShadow = R"({"color": "#112233", "opacity": 0.5, "radius": 8, "x": -2, "y": 3})";

// CRC-32 of PNG chunks (type and data).
quint32 pngCrc(const QByteArray& bytes) {
    // The register starts with all bits set and is inverted at the end, as PNG requires; without
    // either step a reader would see a damaged chunk.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed,
        // which would disturb the upper 24 bits.
        crc ^= quint8(c);
        // The low bit becomes a mask without a branch: 0u - 1u is all ones and applies the
        // polynomial, 0u - 0u is zero and leaves just the shift.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// Builds length, type, data and checksum in the order PNG lays them out, which adds 12 bytes to
// the data. The length counts the data alone while the checksum covers type and data: the 13 byte
// header gets the length bytes 00 00 00 0D and a chunk of 25 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    // Filled to four bytes first because qToBigEndian writes in place and does not grow the array.
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCrc(body), crc.data());
    return out + body + crc;
}
// A PNG whose header claims width by height (8-bit grey) and whose pixel data is
// a token: its size can be read, its pixels never decode.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // Thirteen bytes: width and height of four each, then five single-byte fields. Those not set
    // below stay 0.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bit depth; colour type 0 (grey), no interlace
    // The explicit lengths matter for the pixel data, which holds zero bytes: built from a bare
    // literal, the array would end at the first of them.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", {});
}
// A real picture, encoded.
QByteArray encoded(QSize size, const char* format = "PNG") {
    QImage image(size, QImage::Format_Grayscale8);
    // One flat grey compresses very well, which is what lets a picture of many megapixels stay a
    // small body.
    image.fill(90);
    QByteArray body;
    // The buffer writes straight into body, so body has to outlive it and holds the encoded file
    // once save returns.
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return body;
}
}  // namespace

// The tests work at three depths. Catalogue tests hand JSON to the parser directly, picture limits
// call NetworkImage on bytes in memory, and thumbnail tests run a real widget, most of them
// against a LocalService that also records what was asked of it. HelpRig supplies the session and
// the modal's surroundings. Loaded pictures are kept beyond a single thumbnail, so a test that
// reuses an address must allow for one kept earlier.
class TestHelpVideos : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // The actions entry: four texts required, two optional (missing or null); an
    // entry that lacks a required text, or holds one of another type, fails the whole reply.
    void actionsEntry_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("content");      // "-": absent
        QTest::addColumn<QString>("buttonTitle");  // "-": absent
        QTest::newRow("full") << kFullEntry << true << "C" << "B";
        QTest::newRow("optional texts missing")
            << QByteArray(R"({"video_title": "VT", "video_thumbnail_url": "t", "video_url": "u", "title": "T"})") << true
            << "-" << "-";
        QTest::newRow("optional texts null")
            << QByteArray(R"({"video_title": "VT", "video_thumbnail_url": "t", "video_url": "u", "title": "T",
                             "content": null, "button_title": null})")
            << true << "-" << "-";
        // An optional text may be missing or null, yet a number in its place fails the reply. The
        // expected texts of failing rows are never compared, since the test returns as soon as
        // parse gives nothing.
        QTest::newRow("button title of another type")
            << QByteArray(R"({"video_title": "VT", "video_thumbnail_url": "t", "video_url": "u", "title": "T",
                             "button_title": 7})")
            << false << "" << "";
        QTest::newRow("title missing")
            << QByteArray(R"({"video_title": "VT", "video_thumbnail_url": "t", "video_url": "u", "content": "C"})")
            << false << "" << "";
        QTest::newRow("video url a number")
            << QByteArray(R"({"video_title": "VT", "video_thumbnail_url": "t", "video_url": 3, "title": "T"})") << false
            << "" << "";
        // A bare string is still valid JSON in that place, so this row fails on the entry's type
        // and not on the reply's syntax.
        QTest::newRow("not an object") << QByteArray(R"("VT")") << false << "" << "";
    }
    void actionsEntry() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, present);
        QFETCH(QString, content);
        QFETCH(QString, buttonTitle);
        const auto parsed = OnboardingVideoCatalog::parse(replyWith(entry, kShadow));
        QCOMPARE(parsed.has_value(), present);
        // Nothing below may run without a value, since it all reads through the optional.
        if (!present) return;
        QVERIFY(parsed->onboardingVideos.dictionarySupport);
        const auto& video = parsed->onboardingVideos.actionsSupport;
        QVERIFY(video);
        QCOMPARE(video->videoTitle, QStringLiteral("VT"));
        QCOMPARE(video->title, QStringLiteral("T"));
        // An absent text turns into "-", which keeps it apart from one that is present but empty.
        QCOMPARE(video->content.value_or("-"), content);
        QCOMPARE(video->buttonTitle.value_or("-"), buttonTitle);
        // The other rows that parse use "t" and "u" as addresses, so these two values hold for the
        // full entry alone.
        if (entry == kFullEntry) {
            QCOMPARE(video->videoThumbnailUrl, QStringLiteral("https://i/t.png"));
            QCOMPARE(video->videoUrl, QStringLiteral("https://v/"));
        }
    }

    // Every shadow member; offsets may be negative. A fraction, a number out of range
    // or a member of another type fails the whole reply.
    void shadowMembers_data() {
        QTest::addColumn<QByteArray>("shadow");
        QTest::addColumn<QString>("color");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all members") << kShadow << "#112233" << 0.5 << 8 << -2 << 3 << true;
        // A JSON 1 has to be read as the fraction 1.0. The same row takes an offset of 10000,
        // while -20000 is refused further down; the rows leave the exact limit open.
        QTest::newRow("opacity a whole number")
            << QByteArray("{\"color\": \"#000\", \"opacity\": 1, \"radius\": 0, \"x\": 0, \"y\": 10000}") << "#000" << 1.0 << 0
            << 0 << 10000 << true;
        // 1.5 is neither rounded nor cut to a whole number: the parse fails.
        QTest::newRow("radius a fraction")
            << QByteArray("{\"color\": \"#000\", \"opacity\": 1, \"radius\": 1.5, \"x\": 0, \"y\": 0}") << "" << 0.0 << 0 << 0
            << 0 << false;
        QTest::newRow("offset out of range")
            << QByteArray("{\"color\": \"#000\", \"opacity\": 1, \"radius\": 1, \"x\": -20000, \"y\": 0}") << "" << 0.0
            << 0 << 0 << 0 << false;
        // The sign is what is refused here: -2 is accepted as an offset in the first row, -1 is
        // not accepted as a radius.
        QTest::newRow("negative radius")
            << QByteArray("{\"color\": \"#000\", \"opacity\": 1, \"radius\": -1, \"x\": 0, \"y\": 0}") << "" << 0.0 << 0 << 0
            << 0 << false;
        QTest::newRow("colour a number")
            << QByteArray(R"({"color": 5, "opacity": 1, "radius": 1, "x": 0, "y": 0})") << "" << 0.0 << 0 << 0 << 0
            << false;
        // A missing member gets no default; the reply fails as it does for a wrong type.
        QTest::newRow("opacity missing") << QByteArray("{\"color\": \"#000\", \"radius\": 1, \"x\": 0, \"y\": 0}") << ""
                                         << 0.0 << 0 << 0 << 0 << false;
    }
    void shadowMembers() {
        QFETCH(QByteArray, shadow);
        QFETCH(QString, color);
        QFETCH(double, opacity);
        QFETCH(int, radius);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, decodes);
        const auto parsed = OnboardingVideoCatalog::parse(replyWith(kFullEntry, shadow));
        QCOMPARE(parsed.has_value(), decodes);
        if (!decodes) return;
        // The configuration is optional, so it is checked before it is dereferenced. The three
        // sizes compared first are the fixed ones from replyWith.
        QVERIFY(parsed->meta.videoConfig);
        const VideoConfig& config = *parsed->meta.videoConfig;
        QCOMPARE(config.cornerRadius, 12);
        QCOMPARE(config.defaultWidth, 640);
        QCOMPARE(config.defaultHeight, 360);
        QCOMPARE(config.shadow.color, color);
        QCOMPARE(config.shadow.opacity, opacity);
        QCOMPARE(config.shadow.radius, radius);
        QCOMPARE(config.shadow.x, x);
        QCOMPARE(config.shadow.y, y);
    }

    void hasActionsVideoFollowsTheContent() {
        HelpRig rig;
        QVERIFY(!rig.videos.hasActionsVideo());
        QVERIFY(!rig.videos.actionsVideo());
        // A dictionary video alone must not count as an actions video. The next call then supplies
        // the opposite pair, so the answer has to follow the latest content.
        rig.videos.setVideosData(content(dictionaryVideo(), std::nullopt));
        QVERIFY(!rig.videos.hasActionsVideo());
        rig.videos.setVideosData(content(std::nullopt, actionsVideo()));
        QVERIFY(rig.videos.hasActionsVideo());
        QCOMPARE(rig.videos.actionsVideo(), actionsVideo());
        QVERIFY(rig.videos.getVideoConfig());
    }

    // The stand-in's catalogue reads whole, and its thumbnails point back at it.
    void standInCatalogue() {
        LocalService standIn;
        QVERIFY(standIn.start());
        HelpRig rig;
        QVERIFY(rig.loadFromStandIn(standIn));
        const OnboardingVideosResponse& data = *rig.videos.videosData();
        QVERIFY(data.success);
        QVERIFY(data.onboardingVideos.dictionarySupport);
        QVERIFY(data.onboardingVideos.actionsSupport);
        QCOMPARE(data.onboardingVideos.actionsSupport->buttonTitle, std::optional<QString>("Got It!"));
        // Both addresses must begin with the running service's own base URL, so the check holds
        // whatever port it got. On failure the message shows the address.
        for (const QString& url : {data.onboardingVideos.dictionarySupport->videoThumbnailUrl,
                                   data.onboardingVideos.actionsSupport->videoThumbnailUrl})
            QVERIFY2(url.startsWith(standIn.baseUrl() + "/media/help-thumbnail.png?video="), qPrintable(url));
        const VideoConfig config = *rig.videos.getVideoConfig();
        QCOMPARE(config.cornerRadius, 12);
        QCOMPARE(config.shadow.color, QStringLiteral("#33000000"));
        QCOMPARE(config.shadow.radius, 10);
        QCOMPARE(config.shadow.y, 4);
        // Exactly one request is expected for the whole load. The size is compared first, and a
        // failed comparison leaves the test, so at(0) has an element to read.
        const auto sent = standIn.requests("GET", "/api/onboarding-videos");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).header("accept"), QByteArray("application/json"));
    }

    // The picture arrives over a real socket, decoded, and is kept: a second
    // thumbnail of the same address shows it at once without asking again.
    void thumbnailFromTheStandIn() {
        LocalService standIn;
        QVERIFY(standIn.start());
        HelpRig rig;
        const QString url = standIn.baseUrl() + "/media/help-thumbnail.png?video=actions";
        HelpVideoThumbnail first(url, 12, HelpVideoThumbnail::Unparsable::placeholder, rig.session);
        // The state is read before the event loop runs again, so loading is what a new thumbnail
        // starts in when its picture is not kept yet.
        QCOMPARE(first.state(), HelpVideoThumbnail::State::loading);
        QCOMPARE(first.size(), QSize(360, 203));
        // Spins the event loop until the picture is there, for at most 10 seconds, because the
        // transfer needs that loop to progress.
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), HelpVideoThumbnail::State::picture, 10000);
        // The picture held is 480 by 270 while the widget measures 360 by 203, so it is not
        // reduced to the frame's size.
        QCOMPARE(first.picture().size(), QSize(480, 270));
        const auto sent = standIn.requests("GET", "/media/help-thumbnail.png");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).query, QStringLiteral("video=actions"));
        QCOMPARE(sent.at(0).header("accept"), QByteArray("image/*"));

        // The radius differs from the first thumbnail's, so the kept picture must not depend on
        // it. The state is compared with no turn of the event loop in between, which a new request
        // could not satisfy.
        HelpVideoThumbnail second(url, 0, HelpVideoThumbnail::Unparsable::placeholder, rig.session);
        QCOMPARE(second.state(), HelpVideoThumbnail::State::picture);
        // Lets a request posted for later go out before the count is taken.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(standIn.requests("GET", "/media/help-thumbnail.png").size(), 1);
    }

    // A picture from the network is sized from its header before any pixel is
    // decoded: too many pixels, too long a side, too many bytes or a format no
    // thumbnail comes in is refused.
    void pictureLimits_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QSize>("accepted");  // invalid: refused
        // 16777216 bytes. The largest pixel count accepted below is the same number, 4096 times
        // 4096, though the two limits are separate.
        const qint64 limit = 16 * 1024 * 1024;
        QTest::newRow("a header claiming 30000 by 30000") << pngClaiming(30000, 30000) << QSize();
        // 4096 times 4097 is 16781312, which is 4096 pixels too many, while both sides are well
        // within the side limit.
        QTest::newRow("one pixel row over the count") << pngClaiming(4096, 4097) << QSize();
        QTest::newRow("exactly the count") << pngClaiming(4096, 4096) << QSize(4096, 4096);
        // 163850 pixels are far below the count, so the side of 16385 alone must cause the
        // refusal. The row after it shows that 16384 still passes.
        QTest::newRow("a side too long, few pixels") << pngClaiming(16385, 10) << QSize();
        QTest::newRow("the longest side") << pngClaiming(16384, 10) << QSize(16384, 10);
        QTest::newRow("a height too long, few pixels") << pngClaiming(10, 16385) << QSize();
        QTest::newRow("the tallest side") << pngClaiming(10, 16384) << QSize(10, 16384);
        QTest::newRow("no size at all") << pngClaiming(0, 0) << QSize();
        QTest::newRow("a small real picture") << encoded({480, 270}) << QSize(480, 270);
        QTest::newRow("a JPEG") << encoded({64, 48}, "JPEG") << QSize(64, 48);
        QTest::newRow("a BMP") << encoded({64, 48}, "BMP") << QSize(64, 48);
        const QByteArray small = encoded({480, 270});
        // Zero bytes after the end of the PNG do not change the size its header gives. Padding to
        // exactly 16777216 bytes therefore tests the limit itself; the next row exceeds it by the
        // length of the encoded picture.
        QTest::newRow("exactly the byte limit") << small + QByteArray(limit - small.size(), '\0') << QSize(480, 270);
        QTest::newRow("over the byte limit")
            << encoded({480, 270}) + QByteArray(limit, '\0') << QSize();
        // The escape \x2f is a slash, written so that the source has no double slash inside the
        // literal.
        QTest::newRow("an SVG") << QByteArray("<svg xmlns=\"http:\x2f/www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>")
                                << QSize();
        QTest::newRow("not a picture") << QByteArray("hello") << QSize();
    }
    void pictureLimits() {
        QFETCH(QByteArray, body);
        QFETCH(QSize, accepted);
        // Repeats the value from the data function; the two must stay equal or the byte limit rows
        // no longer sit on the edge.
        const qint64 limit = 16 * 1024 * 1024;
        const std::optional<QSize> size = NetworkImage::acceptedSize(body, limit);
        // A refusal gives no value and becomes the invalid QSize() that the refused rows hold.
        QCOMPARE(size.value_or(QSize()), accepted);
        // Refused bodies must also give no image when decode is called directly. Accepted rows are
        // not decoded here, since the made-up PNG files have no pixels to give. 720 by 406 is
        // twice the thumbnail's 360 by 203.
        if (!accepted.isValid()) QVERIFY(NetworkImage::decode(body, {720, 406}, limit).isNull());
    }

    // A real picture over the pixel count (a few kilobytes that decode to 20
    // megapixels) is never decoded: the thumbnail stays on its placeholder. One
    // within it is decoded, scaled down to cover the frame.
    void aHugePictureIsNotDecoded_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("state");
        QTest::addColumn<QSize>("shown");
        // 5000 times 4000 is 20000000 pixels, above the 16777216 accepted. States are stored as
        // int so that the column needs no registered enum type.
        QTest::newRow("20 megapixels") << QSize(5000, 4000) << int(HelpVideoThumbnail::State::failed) << QSize();
        // Covering 720 by 406 takes the larger of the factors 720/2500 = 0.288 and 406/1600 =
        // 0.254. The height becomes 1600 * 0.288 = 460.8, cut to 460, so the picture is taller
        // than the frame but leaves no gap.
        QTest::newRow("4 megapixels") << QSize(2500, 1600) << int(HelpVideoThumbnail::State::picture) << QSize(720, 460);
    }
    void aHugePictureIsNotDecoded() {
        QFETCH(QSize, size);
        QFETCH(int, state);
        QFETCH(QSize, shown);
        LocalService standIn;
        QVERIFY(standIn.start());
        ScriptedReply reply;
        reply.body = encoded(size);
        // Makes sure the body is small, so that a refusal comes from the pixel count and not from
        // the bytes.
        QVERIFY(reply.body.size() < 1024 * 1024);
        // The reply has to be queued before the thumbnail exists, since the thumbnail starts
        // loading when it is constructed.
        standIn.enqueue("GET", "/media/big.png", reply);
        HelpRig rig;
        // Both rows use the same path, and a picture kept from an earlier load could answer in
        // place of the queued reply.
        HelpVideoThumbnail::clearCache();
        HelpVideoThumbnail thumbnail(standIn.baseUrl() + "/media/big.png", 12, HelpVideoThumbnail::Unparsable::placeholder,
                                     rig.session);
        // Waits for any outcome, not for the expected one, so a wrong state fails on the next line
        // instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.state() != HelpVideoThumbnail::State::loading, 20000);
        QCOMPARE(int(thumbnail.state()), state);
        // A picture that was never set has size 0 by 0, while the row's invalid QSize() is -1 by
        // -1, hence the translation.
        QCOMPARE(thumbnail.picture().size(), shown.isValid() ? shown : QSize(0, 0));
    }

    // What a thumbnail shows when there is no picture to be had.
    void thumbnailWithoutAPicture_data() {
        QTest::addColumn<QString>("address");  // "@" stands for the stand-in's base URL
        QTest::addColumn<int>("status");       // the stand-in's scripted reply; 0: none
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("badgeOnlyWhenUnparsable");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("reachesStandIn");
        QTest::addColumn<bool>("logged");
        using S = HelpVideoThumbnail::State;
        QTest::newRow("not found") << "@/media/t.png" << 404 << QByteArray("{}") << false << int(S::failed) << true << false;
        QTest::newRow("not an image") << "@/media/t.png" << 200 << QByteArray("hello") << false << int(S::failed) << true
                                      << false;
        // Fails without the log line about an ignored address, unlike the ftp and file rows. Plain
        // http is not refused as such: a thumbnail loads from the local service's own address.
        QTest::newRow("plain http elsewhere") << "http://img.example.org/t.png" << 0 << QByteArray() << false
                                              << int(S::failed) << false << false;
        // The loopback host does not make another scheme acceptable.
        QTest::newRow("ftp") << "ftp://127.0.0.1/t.png" << 0 << QByteArray() << false << int(S::failed) << false << true;
        QTest::newRow("file") << "file:///etc/hostname" << 0 << QByteArray() << false << int(S::failed) << false << true;
        // This row and the next share the empty address and differ in the Unparsable argument
        // alone, which decides between the placeholder and the bare badge.
        QTest::newRow("empty, placeholder") << "" << 0 << QByteArray() << false << int(S::failed) << false << false;
        QTest::newRow("empty, badge only") << "" << 0 << QByteArray() << true << int(S::badgeOnly) << false << false;
        QTest::newRow("unparsable, badge only") << "http://exa mple.org/t.png" << 0 << QByteArray() << true
                                                << int(S::badgeOnly) << false << false;
    }
    void thumbnailWithoutAPicture() {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, badgeOnlyWhenUnparsable);
        QFETCH(int, state);
        QFETCH(bool, reachesStandIn);
        QFETCH(bool, logged);
        LocalService standIn;
        QVERIFY(standIn.start());
        // Rows with status 0 queue no reply, because their address is not meant to reach the
        // service.
        if (status) {
            ScriptedReply reply;
            reply.status = status;
            reply.body = body;
            standIn.enqueue("GET", "/media/t.png", reply);
        }
        HelpRig rig;
        // Must exist before the thumbnail, which may already log a refusal while it is being
        // constructed.
        LogCapture log;
        address.replace("@", standIn.baseUrl());
        HelpVideoThumbnail thumbnail(address, 12,
                                     badgeOnlyWhenUnparsable ? HelpVideoThumbnail::Unparsable::badgeOnly
                                                             : HelpVideoThumbnail::Unparsable::placeholder,
                                     rig.session);
        QTRY_COMPARE_WITH_TIMEOUT(int(thumbnail.state()), state, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // Compared again after the drain, so a late event that moves the thumbnail out of its
        // final state is caught.
        QCOMPARE(int(thumbnail.state()), state);
        // Counts requests for any path, so a refused address must cause no traffic to the service
        // at all.
        QCOMPARE(standIn.requests().size(), reachesStandIn ? 1 : 0);
        QCOMPARE(log.anyStartsWith("⚠️ Help video: ignoring a thumbnail address"), logged);
        const bool badgeOnly = state == int(HelpVideoThumbnail::State::badgeOnly);
        // Without a placeholder the widget shrinks from the full frame to 64 by 64.
        QCOMPARE(thumbnail.size(), badgeOnly ? QSize(64, 64) : QSize(360, 203));
        auto* text = thumbnail.findChild<QLabel*>("thumbnailPlaceholderText");
        // The thumbnail is never shown, so isVisible() would be false in every row; isVisibleTo
        // asks whether the label would appear together with its parent.
        QCOMPARE(text->isVisibleTo(&thumbnail), !badgeOnly);
        QCOMPARE(text->text(), QStringLiteral("Video Thumbnail"));
    }

    // Only web pages go to the desktop; every click closes the modal all the same.
    void videoAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("logged");
        QTest::newRow("https") << "https://videos.example.org/watch?v=1" << true << false;
        QTest::newRow("http") << "http://videos.example.org/watch" << true << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << true;
        QTest::newRow("file") << "file:///etc/passwd" << false << true;
        QTest::newRow("ftp") << "ftp://videos.example.org/v" << false << true;
        QTest::newRow("own scheme") << "wispertail://settings" << false << true;
        // Neither opened nor logged: the log line is expected for addresses that parse but have a
        // scheme other than http or https.
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("unparsable") << "http://exa mple.org/v" << false << false;
    }
    void videoAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QFETCH(bool, logged);
        HelpRig rig;
        // Puts one modal on show with a second waiting behind it, so that a dismissal can be seen
        // by which one is current.
        rig.showWithOneWaiting("dictionary-help-1A2B3C4D");
        // Starts after the modal is up, so it holds just the lines that the click causes.
        LogCapture log;
        HelpVideoThumbnail::openVideoAndDismiss(address, rig.deps());
        QCOMPARE(rig.workspace.openedUrls().size(), opened ? 1 : 0);
        if (opened) QCOMPARE(rig.workspace.openedUrls().at(0), QUrl(address));
        QCOMPARE(log.anyStartsWith("⚠️ Help video: ignoring a video address"), logged);
        // The waiting modal has moved up in every row, including those whose address was refused,
        // which shows that the dismissal does not depend on the opening.
        QCOMPARE(rig.currentId(), QStringLiteral("next-help-1"));
    }

    // Corners follow the settings' radius, 0 giving square ones.
    void cornerRadius() {
        HelpRig rig;
        for (int radius : {0, 24}) {
            // An empty address goes to the placeholder with no request, so the face can be painted
            // straight away.
            HelpVideoThumbnail thumbnail("", radius, HelpVideoThumbnail::Unparsable::placeholder, rig.session);
            // Renders the widget without showing it. The image is in device pixels, so its size is
            // divided by the ratio before the comparison.
            const QImage face = thumbnail.grab().toImage();
            QCOMPARE(face.size() / face.devicePixelRatio(), QSize(360, 203));
            // The corner pixel shows the placeholder's grey exactly when nothing rounds it off.
            const QRgb inside = face.pixel(face.width() / 8, face.height() / 2);
            // At scale 1 the reference pixel is at (45, 101), beyond the reach of a 24 pixel
            // corner. Pixel (1, 1) lies about 32 pixels from that corner's centre at (24, 24), so
            // the rounding cuts it away, while radius 0 leaves it the same grey.
            QCOMPARE(face.pixel(1, 1) == inside, radius == 0);
        }
    }
};

WT_TEST(TestHelpVideos)
#include "TestHelpVideos.moc"
