#pragma once
#include "catalogs/LanguageMapper.h"
#include "platform/SoundPlayer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Defaults;
class ElevenLabsService;
class SecretStore;
class SpeechSynthesizer;

// Spoken read-back of results, by a system voice or the cloud vendor's voice, falling
// back to the system voice whenever the cloud cannot speak. Main thread.
//
// Every speak() gets a number; stopSpeaking() and the next speak() end the number in
// force, cancel its cloud request, and whatever an older number still brings (audio,
// a failure, a fallback) is dropped.
class SpeechSynthesisService : public QObject {
    Q_OBJECT
public:
    static inline const QString kFeedbackEnabledKey = QStringLiteral("speechFeedbackEnabled");
    static inline const QString kEngineKey = QStringLiteral("speechEngine");
    static inline const QString kCloudEngine = QStringLiteral("elevenlabs");
    static inline const QString kVoiceKey = QStringLiteral("screen_intelligence_voice_id");
    static inline const QString kCloudVoiceKey = QStringLiteral("elevenLabsVoiceId");
    static inline const QString kCloudModelKey = QStringLiteral("elevenLabsModelId");
    static inline const QString kDefaultCloudVoice = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
    static inline const QString kDefaultCloudModel = QStringLiteral("eleven_multilingual_v2");
    static inline const QString kDefaultVoice = QStringLiteral("com.apple.voice.compact.en-US.Samantha");

    // Plays cloud audio from memory; null with `error` set when it cannot even be loaded.
    using AudioOpener = std::function<std::unique_ptr<SoundPlayer::FilePlayer>(const QByteArray&, QString* error)>;

    struct Dependencies {
        SpeechSynthesizer* synthesizer = nullptr;
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        ElevenLabsService* cloud = nullptr;
        AudioOpener openAudio;
        // The dictation language the voice list is filtered by; the shared mapper's when empty.
        std::function<LanguageMapper::Language()> currentLanguage;
    };

    // Without collaborators the platform's voice and the process-wide settings are used.
    explicit SpeechSynthesisService(QObject* parent = nullptr);
    SpeechSynthesisService(SpeechSynthesizer* synthesizer, Defaults* defaults, QObject* parent = nullptr);
    SpeechSynthesisService(Dependencies dependencies, QObject* parent = nullptr);
    ~SpeechSynthesisService() override;
    static SpeechSynthesisService& shared();

    bool isSpeaking() const { return isSpeaking_; }
    // Silences the read-back now, including a cloud request still under way.
    void stopSpeaking();

    // Stops what is playing, then reads the text aloud unless read-back is
    // switched off. Returns at once while the voice speaks.
    void speak(const QString& text);

    struct VoiceEntry {
        QString id;
        QString name;  // "<voice> (<language>)"
        friend bool operator==(const VoiceEntry&, const VoiceEntry&) = default;
    };
    // The system voices, those of the dictation language when asked and any match, sorted by name.
    // Empty until the list has arrived (voicesReady()); never waits for it. A voice whose
    // language is unknown belongs to no language: it shows only when nothing matches.
    QList<VoiceEntry> getAvailableVoices(bool filterByLanguage);
    void setVoice(const QString& voiceId);
    // Whether the system voice list is there.
    bool voicesReady() const;
    // Lists the system voices in the background (once); `ready` runs on the main thread
    // when they are there, unless `context` has gone.
    void loadVoices(QObject* context, std::function<void()> ready);
    // The system voice a read-back speaks with: the stored one when installed, else a voice
    // of the dictation language, else one of American English; empty for the engine's own
    // default. Empty too while the list has not arrived.
    QString chosenVoiceId();

    // The voice that is speaking registers how to silence it.
    void beginSpeaking(std::function<void()> stop);

signals:
    void isSpeakingChanged(bool speaking);

private:
    SpeechSynthesizer* synthesizer() const;
    Defaults& defaults() const;
    SecretStore* secrets() const;
    ElevenLabsService& cloud() const;
    void setSpeaking(bool speaking);
    void speakWithSystemVoice(const QString& text);
    void speakWithCloudVoice(const QString& text, quint64 number);
    void playCloudAudio(const QString& text, const QByteArray& audio, quint64 number);
    void fallBack(const QString& text, quint64 number);
    LanguageMapper::Language dictationLanguage() const;

    Dependencies deps_;
    bool isSpeaking_ = false;
    std::function<void()> stop_;
    quint64 number_ = 0;          // the speak() in force
    quint64 cloudRequest_ = 0;    // its cloud request, 0 when none
    std::unique_ptr<SoundPlayer::FilePlayer> player_;
    bool synthesizerHooked_ = false;
};
