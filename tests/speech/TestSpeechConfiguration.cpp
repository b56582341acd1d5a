/*
 * Tests the values that speech settings are stored and exchanged in: the raw names of the engines
 * and the JSON records for voices and models. Most checks are round trips, where text is decoded,
 * encoded again and compared byte for byte, or must be refused. Nothing here needs a service, a
 * clock or an event loop.
 */
#include "speech/ElevenLabsVoice.h"
#include "speech/SpeechEngine.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// A document holds an array or an object at its top level. Text that does not parse gives an empty
// object, which a record decoder refuses for its missing keys.
QJsonValue json(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}
// QJsonObject keeps its keys in alphabetical order, so equal records always give equal bytes,
// whatever the order of the input.
QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
}  // namespace

// The engine setting and the vendor's voice and model records.
class TestSpeechConfiguration : public QObject {
    Q_OBJECT
private slots:
    void engineRawValues_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("engine");  // -1: none
        QTest::newRow("apple") << "apple" << int(SpeechEngine::apple);
        QTest::newRow("elevenlabs") << "elevenlabs" << int(SpeechEngine::elevenlabs);
        // The match is exact; a stored value in another capitalisation counts as no engine.
        QTest::newRow("other capitalisation is no engine") << "ElevenLabs" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void engineRawValues() {
        QFETCH(QString, raw);
        QFETCH(int, engine);
        const auto parsed = SpeechEngines::fromRawValue(raw);
        // The optional is mapped to -1 so that one integer column can also stand for no engine.
        QCOMPARE(parsed ? int(*parsed) : -1, engine);
        if (parsed) QCOMPARE(SpeechEngines::rawValue(*parsed), raw);
        QCOMPARE(SpeechEngines::allCases(), (QList<SpeechEngine>{SpeechEngine::apple, SpeechEngine::elevenlabs}));
    }

    void voiceDecoding_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("encoded");  // empty: decoding fails
        QTest::newRow("required keys only, encodes back to them")
            << QByteArray(R"({"voice_id":"v","name":"N"})") << QByteArray(R"({"name":"N","voice_id":"v"})");
        // An explicit null is read as absent and is not written back, so both spellings of a
        // missing value encode the same.
        QTest::newRow("null optional is absent") << QByteArray(R"({"voice_id":"v","name":"N","preview_url":null})")
                                                 << QByteArray(R"({"name":"N","voice_id":"v"})");
        QTest::newRow("all keys, unknown ignored")
            << QByteArray(R"({"voice_id":"v","name":"N","category":"premade","preview_url":"p.mp3","age":3})")
            << QByteArray(R"({"category":"premade","name":"N","preview_url":"p.mp3","voice_id":"v"})");
        QTest::newRow("missing name") << QByteArray(R"({"voice_id":"v"})") << QByteArray();
        // A number is not converted to text, so 7 does not become "7" and the record fails.
        QTest::newRow("id of the wrong type") << QByteArray(R"({"voice_id":7,"name":"N"})") << QByteArray();
        // An optional key may be missing or null, but a value of the wrong type fails the whole
        // record instead of being dropped.
        QTest::newRow("optional of the wrong type") << QByteArray(R"({"voice_id":"v","name":"N","category":1})")
                                                    << QByteArray();
    }
    void voiceDecoding() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, encoded);
        const auto voice = ElevenLabsVoice::fromJson(json(input));
        // An empty expected encoding means that decoding must fail; a decoded voice never encodes
        // to nothing, so the two cannot be confused.
        QCOMPARE(voice.has_value(), !encoded.isEmpty());
        if (voice) QCOMPARE(compact(voice->toJson()), encoded);
    }

    // One bad record fails the list; identity is the id, equality covers every field.
    void listsAndIdentity() {
        // The first entry is complete and the second lacks its name, so no list is returned at
        // all.
        QVERIFY(!ElevenLabsVoice::listFromJson(json(R"([{"voice_id":"a","name":"A"},{"voice_id":"b"}])")));
        QCOMPARE(ElevenLabsVoice::listFromJson(json(R"([{"voice_id":"a","name":"A"}])"))->size(), 1);
        const ElevenLabsVoice one{"v", "One", std::nullopt, std::nullopt};
        ElevenLabsVoice other = one;
        other.name = "Other";
        QCOMPARE(one.id(), other.id());
        QVERIFY(!(one == other));
        ElevenLabsVoice withCategory = one;
        // Assigning a null QString still gives the optional a value, so this category is present
        // but empty.
        withCategory.category = QString();
        QVERIFY(!(one == withCategory));  // absent differs from present, even empty
        const auto model = ElevenLabsModel::fromJson(json(R"({"model_id":"m","name":"M","description":null})"));
        QVERIFY(model && !model->description);
        QCOMPARE(compact(model->toJson()), QByteArray(R"({"model_id":"m","name":"M"})"));
        // A model without its model_id is refused, just like a voice without a required key.
        QVERIFY(!ElevenLabsModel::fromJson(json(R"({"name":"M"})")));
        QStringList offered;
        for (const auto& m : ElevenLabsModel::offered()) offered << m.model_id;
        // The order is checked as well as the content, so moving an entry fails the test.
        QCOMPARE(offered, (QStringList{"eleven_multilingual_v2", "eleven_turbo_v2_5", "eleven_monolingual_v1",
                                       "eleven_multilingual_v1"}));
    }
};

WT_TEST(TestSpeechConfiguration)
#include "TestSpeechConfiguration.moc"
