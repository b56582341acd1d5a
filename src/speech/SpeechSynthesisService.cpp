/*
 * Reads text aloud, one read-back at a time, by the system synthesizer or with audio fetched from
 * ElevenLabs. A read-back starts by ending the one before it, then the settings decide whether it
 * speaks and by which route. The cloud route takes three steps: read the API key, fetch the audio,
 * play it; a failure at a step hands the same text to the system voice. The counter number_ ties
 * these callbacks to their read-back, so late ones fall away, while stop_, cloudRequest_ and
 * player_ hold what has to be silenced.
 */
#include "speech/SpeechSynthesisService.h"

#include "catalogs/LanguageMapper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/SpeechSynthesizer.h"
#include "speech/ElevenLabsService.h"

#include <QPointer>
#include <algorithm>

SpeechSynthesisService::SpeechSynthesisService(QObject* parent) : QObject(parent) {}

SpeechSynthesisService::SpeechSynthesisService(SpeechSynthesizer* synthesizer, Defaults* defaults, QObject* parent)
    : QObject(parent) {
    deps_.synthesizer = synthesizer;
    deps_.defaults = defaults;
}

SpeechSynthesisService::SpeechSynthesisService(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

SpeechSynthesisService::~SpeechSynthesisService() {
    // The synthesizer is not owned and can outlive this object, so a handler installed here is
    // taken back; one never installed is left alone.
    if (SpeechSynthesizer* voice = synthesizer(); voice && synthesizerHooked_) voice->setFinishedHandler(nullptr);
}

SpeechSynthesisService& SpeechSynthesisService::shared() {
    static SpeechSynthesisService* instance = new SpeechSynthesisService;
    return *instance;
}

SpeechSynthesizer* SpeechSynthesisService::synthesizer() const {
    return deps_.synthesizer ? deps_.synthesizer : Platform::shared().speechSynthesizer;
}

Defaults& SpeechSynthesisService::defaults() const {
    if (deps_.defaults) return *deps_.defaults;
    if (Defaults* platformDefaults = Platform::shared().defaults) return *platformDefaults;
    return Defaults::shared();
}

SecretStore* SpeechSynthesisService::secrets() const {
    return deps_.secrets ? deps_.secrets : Platform::shared().secrets;
}

ElevenLabsService& SpeechSynthesisService::cloud() const {
    return deps_.cloud ? *deps_.cloud : ElevenLabsService::shared();
}

void SpeechSynthesisService::setSpeaking(bool speaking) {
    if (isSpeaking_ == speaking) return;
    isSpeaking_ = speaking;
    emit isSpeakingChanged(speaking);
}

void SpeechSynthesisService::beginSpeaking(std::function<void()> stop) {
    stop_ = std::move(stop);
    setSpeaking(true);
}

void SpeechSynthesisService::stopSpeaking() {
    // Raised before anything is cancelled, so a cloud callback that fires during the steps below
    // already carries an outdated number.
    ++number_;
    if (cloudRequest_ != 0) cloud().cancel(std::exchange(cloudRequest_, 0));
    // stop_ is emptied before it is called. If the synthesizer reports its end from inside the
    // stop, its handler finds no stop_ and returns.
    if (auto stop = std::exchange(stop_, nullptr)) stop();
    // The voice may still be talking after the flag went down (it ended the read-back on its own terms).
    if (SpeechSynthesizer* voice = synthesizer(); voice && voice->isSpeaking()) voice->stop();
    if (player_) {
        if (player_->isPlaying()) player_->stop();
        player_.reset();
    }
    setSpeaking(false);
}

void SpeechSynthesisService::speak(const QString& text) {
    stopSpeaking();
    // Taken after stopSpeaking() has raised the counter: if it stood at 4, this read-back is 5 and
    // callbacks still holding 4 are dropped.
    const quint64 number = number_;
    // Only a stored false silences it; a setting that was never written counts as on. What was
    // playing has been stopped either way.
    if (defaults().boolValue(kFeedbackEnabledKey) == std::optional(false)) {
        Log::line(QStringLiteral("🔇 Speech Service: Global speech feedback is DISABLED. Skipping."));
        return;
    }
    const QString engine = defaults().stringOr(kEngineKey, QStringLiteral("apple"));
    Log::line(QStringLiteral("🗣️ DEBUG: Speech Engine Preference: '") + engine + QLatin1Char('\''));
    if (engine == kCloudEngine) {
        Log::line(QStringLiteral("🗣️ DEBUG: Routing to ElevenLabs"));
        speakWithCloudVoice(text, number);
    } else {
        Log::line(QStringLiteral("🗣️ DEBUG: Routing to Apple Native"));
        speakWithSystemVoice(text);
    }
}

namespace {
// How well a voice fits the language: 3 its primary locale, 2 a listed locale, 1 the
// primary locale's language, 0 not at all (also a voice of unknown language).
int fit(const SpeechSynthesizer::Voice& v, const LanguageMapper::Language& language) {
    if (v.language.isEmpty()) return 0;
    const QString code = v.language.toLower();
    if (language.primaryLocale && LanguageMapper::sameLocale(language.primaryLocale->toLower(), code)) return 3;
    if (std::any_of(language.appleLocales.cbegin(), language.appleLocales.cend(),
                    [&code](const QString& l) { return LanguageMapper::sameLocale(l.toLower(), code); }))
        return 2;
    // Compares the first two letters alone. With en-US as primary locale the prefix is en, so
    // en-AU scores 1 unless it is a listed locale, which gives 2 above. The empty check matters
    // because every string starts with an empty prefix, which would give 1 to voices of any
    // language.
    const QString prefix = language.primaryLocale ? language.primaryLocale->toLower().left(2) : QString();
    return !prefix.isEmpty() && code.startsWith(prefix) ? 1 : 0;
}

QString displayName(const SpeechSynthesizer::Voice& v) {
    return v.language.isEmpty() ? v.name : v.name + QStringLiteral(" (") + v.language + QLatin1Char(')');
}
}  // namespace

LanguageMapper::Language SpeechSynthesisService::dictationLanguage() const {
    return deps_.currentLanguage ? deps_.currentLanguage() : LanguageMapper::shared().getCurrentLanguage();
}

bool SpeechSynthesisService::voicesReady() const {
    SpeechSynthesizer* voice = synthesizer();
    return !voice || voice->voicesListed();
}

void SpeechSynthesisService::loadVoices(QObject* context, std::function<void()> ready) {
    if (SpeechSynthesizer* voice = synthesizer()) {
        voice->listVoices(context, std::move(ready));
    } else {
        // Queued rather than called here, so the caller has returned before `ready` runs; Qt drops
        // the call if `context` is destroyed first.
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
    }
}

// Tries four sources in order: the stored voice, kDefaultVoice, the best fit for the dictation
// language, then en-US. The built-in default comes before the language, so the fit decides only
// where that voice is not installed.
QString SpeechSynthesisService::chosenVoiceId() {
    SpeechSynthesizer* voice = synthesizer();
    if (!voice || !voice->voicesListed()) return {};
    const QList<SpeechSynthesizer::Voice> voices = voice->voices();
    if (voices.isEmpty()) return {};
    auto has = [&voices](const QString& id) {
        return std::any_of(voices.cbegin(), voices.cend(), [&id](const auto& v) { return v.id == id; });
    };
    const QString stored = defaults().stringOr(kVoiceKey);
    if (!stored.isEmpty() && has(stored)) return stored;
    if (has(kDefaultVoice)) return kDefaultVoice;
    // The best fit of the dictation language, the first by name among equals.
    const LanguageMapper::Language language = dictationLanguage();
    const SpeechSynthesizer::Voice* best = nullptr;
    int bestFit = 0;
    for (const auto& v : voices) {
        const int f = fit(v, language);
        // A tie needs f > 0, and bestFit can equal it only after a voice has been taken, so best
        // is not null when dereferenced. Scores of 1, 2 and 2 leave the two voices with 2, and the
        // smaller display name wins.
        if (f > bestFit || (f > 0 && f == bestFit && displayName(v) < displayName(*best))) {
            best = &v;
            bestFit = f;
        }
    }
    if (best) return best->id;
    for (const auto& v : voices)
        if (LanguageMapper::sameLocale(v.language, QStringLiteral("en-US"))) return v.id;
    return {};
}

void SpeechSynthesisService::speakWithSystemVoice(const QString& text) {
    SpeechSynthesizer* voice = synthesizer();
    if (!voice) {
        Log::line(QStringLiteral("⚠️ SpeechSynthesisService: No system voice available"));
        return;
    }
    if (!synthesizerHooked_) {
        // One handler serves all read-backs by the system voice, so it is installed on first use
        // and carries no text or number.
        synthesizerHooked_ = true;
        QPointer<SpeechSynthesisService> self(this);
        voice->setFinishedHandler([self] {
            // No stop_ means the read-back was stopped, or cloud audio is playing, which registers
            // an empty one. The end of the system voice must not lower the flag then.
            if (!self || !self->stop_) return;
            self->stop_ = nullptr;
            self->setSpeaking(false);
            Log::line(QStringLiteral("🗣️ Speech Service (Apple): Finished speaking"));
        });
    }
    QString voiceId;
    if (voice->voicesListed()) {
        voiceId = chosenVoiceId();
    } else {
        // The list takes seconds: this read-back does not wait for it. The stored voice, else
        // the dictation language's default voice; the next read-back chooses from the list.
        voice->listVoices(this, [] {});
        voiceId = defaults().stringOr(kVoiceKey);
        if (voiceId.isEmpty()) {
            const LanguageMapper::Language language = dictationLanguage();
            // For en-US this gives "en-US/": a locale and no voice name. Without a primary locale
            // the id stays empty.
            if (language.primaryLocale) voiceId = *language.primaryLocale + QLatin1Char('/');
        }
    }
    voice->speakWith(text, voiceId);
    beginSpeaking([voice] { voice->stop(); });
    Log::line(QStringLiteral("🗣️ Speech Service (Apple): Speaking (%1 characters)").arg(text.size()));
}

// Voice and model are read up front and carried along, so a setting changed while the key or audio
// is under way affects the next read-back only.
void SpeechSynthesisService::speakWithCloudVoice(const QString& text, quint64 number) {
    const QString voiceId = defaults().stringOr(kCloudVoiceKey, kDefaultCloudVoice);
    const QString modelId = defaults().stringOr(kCloudModelKey, kDefaultCloudModel);
    SecretStore* store = secrets();
    if (!store) {
        speakWithSystemVoice(text);
        return;
    }
    QPointer<SpeechSynthesisService> self(this);
    store->read(ElevenLabsService::kKeyAccount, this, [self, text, voiceId, modelId, number](SecretStore::ReadResult key) {
        // The key may arrive after a stop or a newer speak(); then neither a request nor a
        // fallback may start.
        if (!self || self->number_ != number) return;
        if (!key.ok() || !key.secret || key.secret->isEmpty()) {
            Log::line(QStringLiteral("❌ DEBUG: ElevenLabs API Key is missing or empty! Falling back to Apple Native."));
            self->speakWithSystemVoice(text);
            return;
        }
        Log::line(QStringLiteral("🗣️ DEBUG: ElevenLabs API Key is present"));
        Log::line(QStringLiteral("🗣️ Speech Service (ElevenLabs): Fetching audio (%1 characters)").arg(text.size()));
        Log::line(QStringLiteral("   - Voice ID: ") + voiceId);
        Log::line(QStringLiteral("   - Model ID: ") + modelId);
        self->cloudRequest_ = self->cloud().generateSpeech(
            text, voiceId, modelId, self, [self, text, number](ElevenLabsService::SpeechResult result) {
                if (!self || self->number_ != number) return;
                self->cloudRequest_ = 0;
                if (result.error) {
                    const QString description = result.error->description();
                    Log::line(QStringLiteral("❌ Speech Service: ElevenLabs API Error: ") + description);
                    self->defaults().set(ElevenLabsService::kLastErrorKey, description);
                    Log::line(QStringLiteral("⚠️ Falling back to Apple Native Speech"));
                    self->speakWithSystemVoice(text);
                    return;
                }
                self->playCloudAudio(text, result.audio, number);
            });
    });
}

// The text travels along with the audio, so the system voice can still speak it after each of
// three failures: no player, no start, or an end without success.
void SpeechSynthesisService::playCloudAudio(const QString& text, const QByteArray& audio, quint64 number) {
    QString error;
    std::unique_ptr<SoundPlayer::FilePlayer> player;
    if (deps_.openAudio) {
        player = deps_.openAudio(audio, &error);
    } else if (SoundPlayer* sounds = Platform::shared().soundPlayer) {
        player = sounds->openData(audio, &error);
    } else {
        error = QStringLiteral("no audio player");
    }
    if (!player) {
        Log::line(QStringLiteral("❌ Speech Service: Audio Player Error: ") + error);
        speakWithSystemVoice(text);
        return;
    }
    QPointer<SpeechSynthesisService> self(this);
    SoundPlayer::FilePlayer* raw = player.get();
    // The player learns only while playing that the bytes are no audio it can play.
    player->setFinishedHandler([self, raw, text, number](bool successfully) {
        // Accepts the end only from the player still held. player_ is not reset here, because that
        // would destroy the player while its own callback runs; the next stopSpeaking() frees it.
        if (!self || self->number_ != number || self->player_.get() != raw) return;
        self->stop_ = nullptr;
        if (!successfully) {
            Log::line(QStringLiteral("❌ Speech Service: Audio Player Error: the audio cannot be played"));
            // Lowered before the fallback raises it again, so listeners see false, then true. With
            // no system voice it stays false.
            self->setSpeaking(false);
            self->speakWithSystemVoice(text);
            return;
        }
        self->setSpeaking(false);
        Log::line(QStringLiteral("🗣️ Speech Service (ElevenLabs): Finished speaking"));
    });
    // Stored before play(), since the handler compares against player_ and would ignore an end
    // reported by a player not yet stored.
    player_ = std::move(player);
    if (!player_->play()) {
        player_.reset();
        Log::line(QStringLiteral("❌ Speech Service: Audio Player Error: playback did not start"));
        speakWithSystemVoice(text);
        return;
    }
    beginSpeaking({});
    Log::line(QStringLiteral("🗣️ Speech Service (ElevenLabs): Playing audio..."));
}

QList<SpeechSynthesisService::VoiceEntry> SpeechSynthesisService::getAvailableVoices(bool filterByLanguage) {
    SpeechSynthesizer* voice = synthesizer();
    if (!voice) return {};
    const QList<SpeechSynthesizer::Voice> all = voice->voices();
    QList<SpeechSynthesizer::Voice> kept = all;
    if (filterByLanguage) {
        const LanguageMapper::Language language = dictationLanguage();
        kept.clear();
        for (const auto& v : all)
            if (fit(v, language) > 0) kept.append(v);
        if (kept.isEmpty()) kept = all;
    }
    QList<VoiceEntry> entries;
    for (const auto& v : kept) entries.append(VoiceEntry{v.id, displayName(v)});
    std::stable_sort(entries.begin(), entries.end(), [](const VoiceEntry& a, const VoiceEntry& b) { return a.name < b.name; });
    return entries;
}

// Stored without checking that the voice is installed; once the list is there, chosenVoiceId()
// passes over an id it does not contain.
void SpeechSynthesisService::setVoice(const QString& voiceId) {
    defaults().set(kVoiceKey, voiceId);
    Log::line(QStringLiteral("🗣️ Speech Service: Voice preference set to ") + voiceId);
}
