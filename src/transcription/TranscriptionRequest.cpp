/*
 * Builds the multipart/form-data body of an upload and picks its boundary. createMultipartBody
 * reads the settings once into locals, then feeds the parts through BodyWriter in a fixed order,
 * audio first and the closing delimiter last. The same locals fill the log summary afterwards, so
 * the log shows what was sent even if a setting changes meanwhile. buildCustomAIProviderData
 * decides separately whether the user's own AI provider goes along.
 */
#include "transcription/TranscriptionRequest.h"

#include "app/DeviceUUIDManager.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QUuid>

namespace {
// Multipart delimiters and part headers must end in CR LF; a bare line feed would not be valid
// framing.
const QByteArray kCrlf = "\r\n";

// Appends parts to a buffer owned by the caller. It keeps references to both the buffer and the
// boundary, so both must outlive it, and close() must come last because nothing after the final
// delimiter counts as a part.
class BodyWriter {
public:
    BodyWriter(QByteArray& out, const QByteArray& boundary) : out_(out), boundary_(boundary) {}

    // With boundary ABC, text("privacy", "true") appends "--ABC", the Content-Disposition line, an
    // empty line, then "true", each ended by CR LF. The empty line separates the headers from the
    // value.
    void text(const QByteArray& name, const QString& value) {
        open();
        out_ += "Content-Disposition: form-data; name=\"" + name + "\"" + kCrlf + kCrlf;
        out_ += value.toUtf8();
        out_ += kCrlf;
    }
    void audio(const QByteArray& data) {
        open();
        out_ += "Content-Disposition: form-data; name=\"audio\"; filename=\"audio.m4a\"" + kCrlf;
        out_ += "Content-Type: audio/mp4" + kCrlf + kCrlf;
        out_ += data;
        // This line break belongs to the delimiter that follows, not to the audio, so the receiver
        // gets the bytes exactly as they were passed in.
        out_ += kCrlf;
    }
    // The two extra hyphens after the boundary mark the end of the whole body: "--ABC--" instead
    // of "--ABC".
    void close() { out_ += "--" + boundary_ + "--" + kCrlf; }

private:
    void open() { out_ += "--" + boundary_ + kCrlf; }
    QByteArray& out_;
    const QByteArray& boundary_;
};

// Form fields are plain text, so flags travel as the words true and false.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// Keeps references only: the four objects must outlive this builder and any worker that still
// holds it.
TranscriptionRequest::TranscriptionRequest(Defaults& defaults, DeviceUUIDManager& deviceIds, LanguageMapper& languages,
                                           AIKeyValidationService& aiKeys)
    : defaults_(defaults), deviceIds_(deviceIds), languages_(languages), aiKeys_(aiKeys) {}

QString TranscriptionRequest::makeBoundary() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Gives a provider only when the feature is on and provider, model and key are all present; the
// first gap ends the search with nullopt, and the upload then goes without the custom_ai_provider
// fields.
std::optional<TranscriptionRequest::CustomAIProvider> TranscriptionRequest::buildCustomAIProviderData(
    bool isTranscribeOnly, bool improveText) const {
    // Plain transcription without text improvement needs no provider, so this ends before any
    // setting or key is read. With improveText true, a transcribe-only dictation still goes
    // through the checks below.
    if (isTranscribeOnly && !improveText) return std::nullopt;
    if (!defaults_.boolOr(QStringLiteral("ai_providers_enabled"), false)) {
        Log::line(QStringLiteral("🤖 AI Providers disabled"));
        return std::nullopt;
    }
    const QString provider = defaults_.stringOr(QStringLiteral("selected_ai_provider"));
    if (provider.isEmpty()) {
        Log::line(QStringLiteral("🤖 No AI provider selected"));
        return std::nullopt;
    }
    const QString model = defaults_.stringOr(QStringLiteral("selected_ai_model"));
    if (model.isEmpty()) {
        Log::line(QStringLiteral("🤖 No AI model selected for ") + provider);
        return std::nullopt;
    }
    // The key is loaded last, once a provider and a model are known. The log lines name the
    // provider and model but never the key.
    const Secret key = aiKeys_.loadAPIKey(provider);
    if (key.isEmpty()) {
        Log::line(QStringLiteral("🤖 No API key found for ") + provider);
        return std::nullopt;
    }
    Log::line(QStringLiteral("🤖 Custom AI provider configured: ") + provider + QStringLiteral(" with model ") + model);
    return CustomAIProvider{provider, model, key};
}

QByteArray TranscriptionRequest::createMultipartBody(const Inputs& in) const {
    const QByteArray boundary = in.boundary.toUtf8();
    QByteArray body;
    // Room for the audio plus 4096 bytes of fields and headers, so that appending usually needs no
    // second copy of the audio. A longer context simply makes the buffer grow.
    body.reserve(in.audio.size() + 4096);
    BodyWriter w(body, boundary);

    // Audio captured from the system is sent as "auto" whatever language the user has chosen; for
    // other sources the chosen language's code is used.
    const QString language = defaults_.stringOr(QStringLiteral("audio_input_source")) == QLatin1String("system")
                                 ? QStringLiteral("auto")
                                 : languages_.getCurrentLanguage().whisperCode;
    const QString deviceId = deviceIds_.getOrCreateDeviceUUID();
    const QString mode = ProcessingModes::apiModeString(in.mode);
    const bool improveText = defaults_.boolOr(QStringLiteral("ImproveTextEnabled"), false);
    const bool privacy = defaults_.boolOr(QStringLiteral("PrivacyModeEnabled"), false);
    const bool transcribeOnly = in.mode == ProcessingMode::transcribeOnly;

    w.audio(in.audio);
    w.text("language", language);
    w.text("device_uuid", deviceId);
    w.text("local_uid", in.localUID);
    w.text("mode", mode);
    // Both conditions must hold: a screen-intelligence dictation without a screen is sent without
    // the size fields. The summary uses the same flag.
    const bool withScreen = in.mode == ProcessingMode::screenIntelligence && in.screenSize.has_value();
    if (withScreen) {
        w.text("screen_width", QString::number(in.screenSize->width()));
        w.text("screen_height", QString::number(in.screenSize->height()));
    }
    // Outside transcribe-only mode the context part is present even without a context, as an empty
    // value. The application and window fields below are left out instead.
    if (!transcribeOnly) w.text("context", in.context.value_or(QString()));
    if (in.style) {
        w.text("style[id]", in.style->id.toString(QUuid::WithoutBraces).toUpper());
        w.text("style[name]", in.style->name);
        w.text("style[content]", in.style->instruction);
    }
    w.text("improve_text", boolText(improveText));
    w.text("privacy", boolText(privacy));
    w.text("key_used", in.keyUsed.rawValue());
    if (in.applicationName) w.text("application_name", *in.applicationName);
    if (in.windowIdentifier) w.text("application_window_id", *in.windowIdentifier);
    // Passes the improveText value already read, so the provider choice agrees with the
    // improve_text field sent above.
    const auto custom = buildCustomAIProviderData(transcribeOnly, improveText);
    if (custom) {
        w.text("custom_ai_provider[provider]", custom->provider);
        w.text("custom_ai_provider[model]", custom->model);
        // The key becomes plain text here because the body must carry it; the summary says only
        // "configured". The returned body therefore must not be logged.
        w.text("custom_ai_provider[apikey]", custom->apikey.reveal());
    }
    w.close();

    // The selected text of another application is private: the summary gives its length only.
    QStringList summary{QStringLiteral("📡 API PAYLOAD SENT:"),
                        QStringLiteral("   audio: <%1 bytes>").arg(in.audio.size()),
                        QStringLiteral("   language: ") + language,
                        QStringLiteral("   device_uuid: ") + deviceId.left(8),
                        QStringLiteral("   local_uid: ") + in.localUID,
                        QStringLiteral("   mode: ") + mode};
    if (withScreen)
        summary << QStringLiteral("   screen: %1x%2").arg(in.screenSize->width()).arg(in.screenSize->height());
    if (!transcribeOnly) summary << QStringLiteral("   context: ") + Log::lengthOf(in.context.value_or(QString()));
    // Absent values are logged as "null" although their parts are missing from the body. The total
    // is taken after close(), so it includes the final delimiter.
    summary << QStringLiteral("   style: ") + (in.style ? in.style->name : QStringLiteral("null"))
            << QStringLiteral("   improve_text: ") + boolText(improveText)
            << QStringLiteral("   privacy: ") + boolText(privacy)
            << QStringLiteral("   key_used: ") + in.keyUsed.rawValue()
            << QStringLiteral("   application_name: ") + in.applicationName.value_or(QStringLiteral("null"))
            << QStringLiteral("   application_window_id: ") + in.windowIdentifier.value_or(QStringLiteral("null"))
            << QStringLiteral("   custom_ai_provider: ") + (custom ? QStringLiteral("configured") : QStringLiteral("null"))
            << QStringLiteral("   total: %1 bytes").arg(body.size());
    for (const QString& line : summary) Log::line(line);
    return body;
}
