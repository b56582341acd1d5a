/*
 * Points the PocketSphinx recogniser first at a temporary model directory, with and without a
 * model file, and then at the packaged model, and compares the locales it reports. The second test
 * hands that recogniser to a LanguageMapper without a language service, so the mapper's answers
 * depend on the settings written just before each call.
 */
#include "catalogs/LanguageMapper.h"
#include "platform/linux/SphinxSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The PocketSphinx recogniser reports only the models really installed, and the
// mapping falls back on that set.
class TestLanguageRecognizerLocales : public QObject {
    Q_OBJECT
private slots:
    void onlyAnInstalledModelIsReported_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("locales");
        QTest::newRow("no model files") << false << QStringList{};
        QTest::newRow("the American English model") << true << QStringList{"en-US"};
    }
    void onlyAnInstalledModelIsReported() {
        QFETCH(bool, installed);
        QFETCH(QStringList, locales);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (installed) {
            QVERIFY(QDir(dir.path()).mkpath("en-us"));
            QFile mdef(dir.filePath("en-us/mdef"));
            QVERIFY(mdef.open(QIODevice::WriteOnly));
            // Five filler bytes are enough: the expected en-US rests on the file being there, not
            // on a model that could be loaded. The file closes at the end of this block, before
            // the recogniser is created.
            QCOMPARE(mdef.write("model"), qint64(5));
        }
        SphinxSpeechRecognizer recognizer(dir.path());
        QCOMPARE(recognizer.supportedLocales(), locales);
    }

    void thePackagedModelServesEnglishAccentsOnly() {
        if (!QFileInfo::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef"))
            QSKIP("the packaged PocketSphinx model is not installed");
        SphinxSpeechRecognizer recognizer;
        QCOMPARE(recognizer.supportedLocales(), QStringList{"en-US"});

        TestEnvironment env;
        LanguageMapper mapper(*env.defaults, nullptr, &recognizer);
        env.defaults->set("SelectedLanguageAccent", "British English");
        const LanguageMapper::Language british = mapper.getCurrentLanguage();
        QCOMPARE(british.whisperCode, QString("en-GB"));
        // British English asks for en-GB, which the model lacks, so the mapper settles for en-US.
        // The empty Language turns a missing answer into a failed comparison.
        QCOMPARE(mapper.getSpeechRecognizer(british).value_or(SpeechRecognizer::Language{}).locale, QString("en-US"));

        env.defaults->set("SelectedLanguage", "German");
        env.defaults->set("SelectedLanguageAccent", "Swiss German");
        const LanguageMapper::Language german = mapper.getCurrentLanguage();
        QCOMPARE(german.whisperCode, QString("german"));
        // The fallback stays within one language: with just en-US installed, German gets no
        // recogniser language.
        QVERIFY(!mapper.getSpeechRecognizer(german));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
WT_TEST(TestLanguageRecognizerLocales)
#include "TestLanguageRecognizerLocales.moc"
