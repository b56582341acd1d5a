// The content reply's decoder, apart from the service so it builds on its own.
#include "onboarding/OnboardingVideoService.h"

#include "platform/CheckedNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <cmath>

namespace {
// Walks one object; the first problem is kept and every later read is a no-op.
// Required members must be there with their type; optional ones may be missing
// or null, but not of another type.
class Reader {
public:
    // Every Reader of one decode shares the caller's `error` string, which must start empty and
    // outlive them all: an empty string is what "no problem so far" means.
    Reader(const QJsonObject& object, QString path, QString* error)
        : o_(object), path_(std::move(path)), error_(error) {}

    // True for a failure found by any Reader on the same string, so a problem in a nested object
    // also stops its parent and the members read after it.
    bool failed() const { return !error_->isEmpty(); }

    // The typed reads share one pattern: fetch, leave if anything has failed, check the type,
    // convert. The comma in the return lines records the mismatch first and then yields the
    // placeholder value.
    QString string(const char* key) {
        const QJsonValue v = required(key);
        if (failed()) return {};
        if (!v.isString()) return mismatch(key, "a string"), QString();
        return v.toString();
    }
    // Absence leaves the error untouched, so none here means either "not sent" or "already
    // failed"; only failed() tells them apart.
    std::optional<QString> optionalString(const char* key) {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (failed() || v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isString()) return mismatch(key, "a string"), std::nullopt;
        return v.toString();
    }
    // Whole numbers in [min, max]; a fraction or a number outside is a type mismatch.
    int integer(const char* key, int min = 0, int max = 10'000) {
        // The message for a number out of range is the one for a wrong type: a "default_width" of
        // 10001 under "video_config" gives "Expected a whole number for key 'default_width' in
        // 'meta.video_config'".
        const QJsonValue v = required(key);
        if (failed()) return 0;
        const std::optional<int> n = CheckedNumber::fromJson<int>(v, min, max);
        if (!n) return mismatch(key, "a whole number"), 0;
        return *n;
    }
    double number(const char* key) {
        const QJsonValue v = required(key);
        if (failed()) return 0;
        const std::optional<double> n = v.isDouble() ? CheckedNumber::finiteFromJson(v) : std::nullopt;
        if (!n) return mismatch(key, "a number"), 0;
        return *n;
    }
    bool boolean(const char* key) {
        const QJsonValue v = required(key);
        if (failed()) return false;
        if (!v.isBool()) return mismatch(key, "a boolean"), false;
        return v.toBool();
    }
    // With `isRequired`, none always goes with a recorded error, so a caller may simply skip its
    // block. Without it, a missing or null member gives none and decoding goes on.
    std::optional<QJsonObject> object(const char* key, bool isRequired) {
        const QJsonValue v = isRequired ? required(key) : o_.value(QLatin1String(key));
        if (failed() || v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isObject()) return mismatch(key, "an object"), std::nullopt;
        return v.toObject();
    }
    // Extends the dotted path used in messages: "meta", then "video_config", then "shadow" reads
    // as 'meta.video_config.shadow'. The error pointer is handed on, which is how a child's
    // failure reaches its parent.
    Reader child(const QJsonObject& object, const char* key) const {
        return Reader(object, path_.isEmpty() ? QString::fromLatin1(key) : path_ + QLatin1Char('.') + QLatin1String(key),
                      error_);
    }

private:
    // Null counts as missing here. The value returned after a failure has no meaning, so callers
    // test failed() before they look at it.
    QJsonValue required(const char* key) {
        if (failed()) return {};
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            *error_ = QStringLiteral("No value for key '%1'%2").arg(QLatin1String(key), where());
        return v;
    }
    // Overwrites whatever is in the string; the first problem survives only because callers check
    // failed() before they come here.
    void mismatch(const char* key, const char* expected) {
        *error_ = QStringLiteral("Expected %1 for key '%2'%3").arg(QLatin1String(expected), QLatin1String(key), where());
    }
    // Empty for the root object, so a message about a top-level member ends after the key.
    QString where() const { return path_.isEmpty() ? QString() : QStringLiteral(" in '") + path_ + QLatin1Char('\''); }

    QJsonObject o_;
    QString path_;
    QString* error_;
};

// No member is required, so an empty object still gives a slide, with nothing set. That is
// different from an absent slide, for which a screen would draw the built-in one.
OnboardingSlide slideFrom(Reader r) {
    OnboardingSlide s;
    s.title = r.optionalString("title");
    s.subtitle = r.optionalString("subtitle");
    s.videoTitle = r.optionalString("video_title");
    s.buttonTitle = r.optionalString("button_title");
    s.videoUrl = r.optionalString("video_url");
    s.videoThumbnailUrl = r.optionalString("video_thumbnail_url");
    s.linkTitle = r.optionalString("link_title");
    return s;
}

FinalSlide finalSlideFrom(Reader r) {
    FinalSlide s;
    s.title = r.optionalString("title");
    s.buttonTitle = r.optionalString("button_title");
    s.welcomeMessage = r.optionalString("welcome_message");
    return s;
}

// The entry itself is optional but its members are not: an empty "offline_transcription_download"
// object fails the decode with "No value for key 'video_title'".
OfflineTranscriptionVideo offlineVideoFrom(Reader r) {
    OfflineTranscriptionVideo v;
    v.videoTitle = r.string("video_title");
    v.videoThumbnailUrl = r.string("video_thumbnail_url");
    v.videoUrl = r.string("video_url");
    return v;
}

// Unlike the offline video, this one also needs a "title"; only "content" may be left out.
DictionaryVideo dictionaryVideoFrom(Reader r) {
    DictionaryVideo v;
    v.videoTitle = r.string("video_title");
    v.videoThumbnailUrl = r.string("video_thumbnail_url");
    v.videoUrl = r.string("video_url");
    v.title = r.string("title");
    v.content = r.optionalString("content");
    return v;
}

ActionsVideo actionsVideoFrom(Reader r) {
    ActionsVideo v;
    v.videoTitle = r.string("video_title");
    v.videoThumbnailUrl = r.string("video_thumbnail_url");
    v.videoUrl = r.string("video_url");
    v.title = r.string("title");
    v.content = r.optionalString("content");
    v.buttonTitle = r.optionalString("button_title");
    return v;
}

// Runs to its end even after a failure, since later reads do nothing. The half-filled result is
// harmless because decode() drops it once it sees the error.
VideoConfig configFrom(Reader r) {
    VideoConfig c;
    c.defaultWidth = r.integer("default_width");
    c.defaultHeight = r.integer("default_height");
    c.cornerRadius = r.integer("corner_radius");
    if (const auto shadow = r.object("shadow", true)) {
        Reader s = r.child(*shadow, "shadow");
        c.shadow.color = s.string("color");
        c.shadow.opacity = s.number("opacity");
        c.shadow.radius = s.integer("radius");
        // The shadow's offsets may be negative, so they widen the default range, which starts at
        // 0.
        c.shadow.x = s.integer("x", -10'000, 10'000);
        c.shadow.y = s.integer("y", -10'000, 10'000);
    }
    if (const auto button = r.object("play_button", true)) {
        Reader b = r.child(*button, "play_button");
        c.playButton.type = b.string("type");
        c.playButton.color = b.string("color");
        c.playButton.size = b.integer("size");
        c.playButton.icon = b.string("icon");
    }
    return c;
}

// Reads an optional member with `read` when it is an object.
template <typename T, typename F>
std::optional<T> optionalMember(Reader& parent, const char* key, F read) {
    // `read` gets a child Reader. Testing the parent afterwards catches the child's failure
    // through the shared string, so a partly read value is not handed on.
    const std::optional<QJsonObject> object = parent.object(key, false);
    if (!object) return std::nullopt;
    T value = read(parent.child(*object, key));
    if (parent.failed()) return std::nullopt;
    return value;
}
}  // namespace

// Three gates in turn: the bytes must parse as JSON, the top level must be an object, and the
// members must fit. Exactly one of `response` and `error` is filled in the result.
OnboardingVideoCatalog::Decoded OnboardingVideoCatalog::decode(const QByteArray& body) {
    Decoded out;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        out.error = QStringLiteral("The data is not valid JSON (") + parseError.errorString() + QLatin1Char(')');
        return out;
    }
    // An array is valid JSON too, so the parse check alone does not rule it out.
    if (!doc.isObject()) {
        out.error = QStringLiteral("Expected an object at the top level");
        return out;
    }
    // Declared before the Readers because they keep its address.
    QString error;
    Reader root(doc.object(), QString(), &error);
    OnboardingVideosResponse r;
    r.success = root.boolean("success");
    if (const auto videos = root.object("onboarding_videos", true)) {
        Reader v = root.child(*videos, "onboarding_videos");
        // Keeps members that have no field here as well; hasActionsVideo() looks into this object.
        r.onboardingVideos.raw = *videos;
        r.onboardingVideos.slide1 = optionalMember<OnboardingSlide>(v, "slide_1", slideFrom);
        r.onboardingVideos.slide2 = optionalMember<OnboardingSlide>(v, "slide_2", slideFrom);
        r.onboardingVideos.slide3 = optionalMember<OnboardingSlide>(v, "slide_3", slideFrom);
        r.onboardingVideos.finalSlide = optionalMember<FinalSlide>(v, "final_slide", finalSlideFrom);
        r.onboardingVideos.offlineTranscriptionDownload =
            optionalMember<OfflineTranscriptionVideo>(v, "offline_transcription_download", offlineVideoFrom);
        r.onboardingVideos.dictionarySupport =
            optionalMember<DictionaryVideo>(v, "dictionary_support", dictionaryVideoFrom);
        r.onboardingVideos.actionsSupport = optionalMember<ActionsVideo>(v, "actions_support", actionsVideoFrom);
    }
    if (const auto meta = root.object("meta", true)) {
        Reader m = root.child(*meta, "meta");
        // Given its own upper limit in place of the default 10'000.
        r.meta.totalSlides = m.integer("total_slides", 0, 1'000'000);
        r.meta.version = m.string("version");
        r.meta.updatedAt = m.string("updated_at");
        // Required, so a reply that gets past the error check below has a config, although the
        // field is optional in the type.
        if (const auto config = m.object("video_config", true)) r.meta.videoConfig = configFrom(m.child(*config, "video_config"));
    }
    // One check at the end is enough: the first failure turns the remaining reads into no-ops, and
    // `r` is moved out only when there was none.
    if (!error.isEmpty()) {
        out.error = error;
        return out;
    }
    out.response = std::move(r);
    return out;
}

// For callers that need no reason: a failure of any kind becomes none.
std::optional<OnboardingVideosResponse> OnboardingVideoCatalog::parse(const QByteArray& body) {
    return decode(body).response;
}
