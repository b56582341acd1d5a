/*
 * Turns the body and status of a transcription reply into either a response or an error, with
 * usage totals where the reply has them. The work has two stages: parse() reads the reply and
 * records whether its text still needs corrections, and finish() applies them and judges the
 * result again. parseResponse() runs both in one go. Within parse() the order matters, since
 * status, JSON form and acceptance are each settled before any result field is read. Members of
 * the wrong type are treated as absent, so a malformed optional field does not fail the whole
 * reply.
 */
#include "transcription/TranscriptionReply.h"

#include "platform/CheckedNumber.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace {
// Missing, null and wrongly typed members all give nullopt, while an empty string is a present
// value. Step 7 depends on that difference.
std::optional<QString> textOf(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    return std::nullopt;
}
// A number sent as a string, such as "12", counts as absent.
std::optional<double> numberOf(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    return std::nullopt;
}
// Out of range or with a fraction counts as absent, like a value of the wrong type.
std::optional<qint64> integerOf(const QJsonValue& v) { return CheckedNumber::fromJson<qint64>(v); }
std::optional<bool> boolOf(const QJsonValue& v) {
    if (v.isBool()) return v.toBool();
    return std::nullopt;
}
std::optional<QJsonObject> objectOf(const QJsonValue& v) {
    if (v.isObject()) return v.toObject();
    return std::nullopt;
}

// The `message` member of a JSON object body, if there is one.
std::optional<QString> messageOf(const QByteArray& body) {
    // A body that is not JSON gives a null document, which the next test turns away, so HTML error
    // pages are harmless here.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    return textOf(document.object().value(QStringLiteral("message")));
}

// Whether an empty text is a result rather than an error.
bool emptyTextExpected(bool hasCoordinates, bool privacySucceeded) {
    // Called by parse() for a text that arrived empty and by finish() for one the corrections
    // emptied, so both follow the same rule.
    if (hasCoordinates) {
        Log::line(QStringLiteral("📍 Cursor Mode: Empty text is expected"));
        return true;
    }
    if (privacySucceeded) {
        Log::line(QStringLiteral("🔒 Privacy Mode: Empty text is expected for privacy protection"));
        return true;
    }
    return false;
}

QString coordinatesText(const QMap<QString, double>& map) {
    QStringList parts;
    // QMap iterates in key order, so x is printed before y. The default number format keeps six
    // significant digits: 1234.567 is logged as 1234.57.
    for (auto it = map.cbegin(); it != map.cend(); ++it) parts << it.key() + ": " + QString::number(it.value());
    return parts.join(QStringLiteral(", "));
}
}  // namespace

TranscriptionReply::Outcome TranscriptionReply::parseResponse(const QByteArray& body, std::optional<int> status,
                                                              const QList<QPair<QByteArray, QByteArray>>& headers,
                                                              const QString& localUID, ProcessingMode requestedMode,
                                                              bool privacyModeEnabled, const Corrections& corrections) {
    // For callers that need no gap between the stages; others can call parse() and finish()
    // separately.
    return finish(parse(body, status, headers, localUID, requestedMode, privacyModeEnabled), corrections);
}

TranscriptionReply::Outcome TranscriptionReply::finish(Parsed parsed, const Corrections& corrections) {
    Outcome out = std::move(parsed.outcome);
    // Errors carry no response, and a text that arrived empty was already judged in parse(), so
    // both pass through unchanged, as does everything when no corrections function is given.
    if (!parsed.awaitsCorrections || !out.response || !corrections) return out;
    const QString text = corrections(out.response->message);
    // Corrections can remove the whole text. The outcome is then replaced, not patched, so the
    // response is dropped along with whatever else was parsed.
    if (text.isEmpty() && !emptyTextExpected(parsed.hasCoordinates, parsed.privacySucceeded))
        return Outcome{std::nullopt, TranscriptionError::of(TranscriptionError::Kind::emptyTranscription), std::nullopt};
    // Only the message changes. The word timings and the separate transcription texts stay as
    // parse() read them.
    out.response->message = text;
    return out;
}

TranscriptionReply::Parsed TranscriptionReply::parse(const QByteArray& body, std::optional<int> status,
                                                     const QList<QPair<QByteArray, QByteArray>>& headers,
                                                     const QString& localUID, ProcessingMode requestedMode,
                                                     bool privacyModeEnabled) {
    Parsed parsed;
    Outcome& out = parsed.outcome;
    // `out` refers into `parsed`, so the error set here is part of the copy that is returned.
    auto fail = [&parsed, &out](TranscriptionError error) {
        out.error = std::move(error);
        return parsed;
    };

    // 1. Status.
    if (status) {
        // Without a status this step is skipped and the body alone decides the outcome.
        Log::line(QStringLiteral("📡 API Response Status: %1").arg(*status));
        if (*status != 200 && *status != 201) {
            // A refusal may echo the request (the AI provider's key, the personal
            // context) or set cookies: only the framing and the service's own
            // message are logged and shown, never the body or other headers.
            QStringList headerTexts;
            for (const auto& h : headers) {
                // Header names are case-insensitive, so the comparison uses a lower-cased copy
                // while the log keeps the original spelling.
                const QByteArray name = h.first.toLower();
                if (name == "content-type" || name == "content-length")
                    headerTexts << QString::fromLatin1(h.first + ": " + h.second);
            }
            const std::optional<QString> message = messageOf(body);
            Log::line(QStringLiteral("❌ HTTP Error %1").arg(*status));
            Log::line(QStringLiteral("❌ Response headers: ") + headerTexts.join(QStringLiteral(", ")));
            Log::line(QStringLiteral("❌ Response body: %1 bytes, message: ").arg(body.size()) +
                      (message ? *message : QStringLiteral("nil")));
            // 401 has its own error kind, and like 403 it shows a fixed text; the service's
            // message goes only to the log for these two.
            if (*status == 401) return fail(TranscriptionError::unauthorizedError(QStringLiteral("Action Unauthorized - Enter Correct API Token")));
            if (*status == 403) return fail(TranscriptionError::apiError(QStringLiteral("HTTP 403: Forbidden")));
            // A 500 with the message "busy" gives "HTTP 500: busy", which description() shows as
            // "API Error: HTTP 500: busy".
            return fail(TranscriptionError::apiError(QStringLiteral("HTTP %1: ").arg(*status) +
                                                     message.value_or(QStringLiteral("Unknown error"))));
        }
    }

    // 2. The reply may echo the captured context of another application: only its size is logged.
    Log::line(QStringLiteral("📡 API Response: <%1 bytes>").arg(body.size()));

    // 3. JSON object.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is not an object, such as an array, is refused too, as is an empty body.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        Log::line(QStringLiteral("❌ TranscriptionService: Failed to parse JSON response"));
        return fail(TranscriptionError::of(TranscriptionError::Kind::invalidResponse));
    }
    const QJsonObject json = document.object();

    // 4. Diagnostics.
    QStringList keys = json.keys();
    keys.sort();
    const std::optional<bool> success = boolOf(json.value(QStringLiteral("success")));
    // Presence alone counts: a `coordinates` member that is null or of another type still sets
    // this. Step 13 checks the contents.
    const bool hasCoordinates = json.contains(QStringLiteral("coordinates"));
    Log::line(QStringLiteral("🔍 Response keys: ") + keys.join(QStringLiteral(", ")));
    Log::line(QStringLiteral("🔍 success: ") +
              (success ? (*success ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("nil/missing")));
    Log::line(QStringLiteral("🔍 has coordinates: ") + (hasCoordinates ? QStringLiteral("true") : QStringLiteral("false")));

    // 5. Acceptance.
    const bool succeeded = success.value_or(false);
    // One of the four signs is enough, so a cursor reply without `success` is accepted, even if
    // `success` is false.
    const bool accepted = succeeded || boolOf(json.value(QStringLiteral("found"))).value_or(false) || hasCoordinates ||
                          json.contains(QStringLiteral("cursor"));
    // A refusal can arrive with status 200; the service's message then becomes the error text.
    if (!accepted)
        return fail(TranscriptionError::apiError(textOf(json.value(QStringLiteral("message"))).value_or(QStringLiteral("Unknown error"))));

    // 6. Pending result.
    const std::optional<QString> replyStatus = textOf(json.value(QStringLiteral("status")));
    // An absent status does not compare equal to 201, so it cannot lead to a pending result. A 201
    // with another status word, or with none, goes on to be read as a finished reply.
    if (status == 201 && replyStatus) {
        const QString lowered = replyStatus->toLower();
        if (lowered == QLatin1String("processing") || lowered == QLatin1String("queued") || lowered == QLatin1String("pending")) {
            Log::line(QStringLiteral("🔄 Created - Status: ") + *replyStatus + QStringLiteral(" (Online Processing)"));
            TranscriptionResponse r;
            // A placeholder, since no text exists yet; callers must look at isPending before using
            // the message. The early return also skips the totals, timings and coordinates.
            r.message = QStringLiteral("[Processing...]");
            r.isPending = true;
            r.status = replyStatus;
            r.uid = textOf(json.value(QStringLiteral("uid")));
            r.mode = textOf(json.value(QStringLiteral("mode")));
            r.createdAt = textOf(json.value(QStringLiteral("created_at")));
            r.language = textOf(json.value(QStringLiteral("language")));
            r.audioLength = numberOf(json.value(QStringLiteral("audioLength")));
            r.localUID = localUID;
            out.response = r;
            return parsed;
        }
    }

    // 7. Text.
    const std::optional<QJsonObject> textObject = objectOf(json.value(QStringLiteral("text")));
    // The first source holding a string wins: the message, then the processed text, then the plain
    // transcription. An empty `message` still wins, so the later ones are not tried.
    std::optional<QString> chosen = textOf(json.value(QStringLiteral("message")));
    if (!chosen && textObject) chosen = textOf(textObject->value(QStringLiteral("processed_transcription")));
    if (!chosen && textObject) chosen = textOf(textObject->value(QStringLiteral("audio_transcription")));
    // Needs an explicit success. With privacy mode on but no success, a missing text remains an
    // error unless coordinates are present.
    if (!chosen && privacyModeEnabled && succeeded) {
        chosen = QStringLiteral("[Privacy Mode - Text Not Stored]");
        Log::line(QStringLiteral("🔒 Privacy Mode: Server returned null text as expected for privacy protection"));
    }
    // A cursor reply may have no text at all; an empty string lets it through to step 9, which
    // accepts it.
    if (!chosen && hasCoordinates) chosen = QString();
    if (!chosen) return fail(TranscriptionError::of(TranscriptionError::Kind::emptyTranscription));
    const QString rawText = *chosen;

    // 8. Corrections come in finish(); a text the service left empty is decided here.
    const QString text = rawText;
    // An empty text is settled for good in step 9, so finish() must not run corrections on it or
    // judge it a second time.
    parsed.awaitsCorrections = !text.isEmpty();
    parsed.hasCoordinates = hasCoordinates;
    // Kept for finish(), which sees neither the privacy setting nor the reply.
    parsed.privacySucceeded = privacyModeEnabled && succeeded;

    // 9. Empty text.
    if (text.isEmpty() && !emptyTextExpected(hasCoordinates, parsed.privacySucceeded))
        return fail(TranscriptionError::of(TranscriptionError::Kind::emptyTranscription));

    // 10. Fields.
    TranscriptionResponse r;
    r.message = text;
    r.localUID = localUID;
    r.uid = textOf(json.value(QStringLiteral("uid")));
    // The requested mode fills in when the reply names none. The override below comes after this,
    // so it looks at whichever of the two was taken.
    QString mode = textOf(json.value(QStringLiteral("mode"))).value_or(ProcessingModes::apiModeString(requestedMode));
    if (requestedMode == ProcessingMode::detectIntent && mode == QLatin1String("transcription")) {
        mode = QStringLiteral("processing");
        Log::line(QStringLiteral("⚠️ API returned 'transcription' for Processing request. Overriding to 'processing'."));
    }
    r.mode = mode;
    r.audioLength = numberOf(json.value(QStringLiteral("audioLength")));
    r.createdAt = textOf(json.value(QStringLiteral("created_at")));
    // Kept apart from the message, which holds only the one text chosen in step 7.
    if (textObject) {
        r.audioTranscription = textOf(textObject->value(QStringLiteral("audio_transcription")));
        r.context = textOf(textObject->value(QStringLiteral("context")));
        r.processedTranscription = textOf(textObject->value(QStringLiteral("processed_transcription")));
    }
    Log::line(QStringLiteral("✅ Transcription UID: ") + r.uid.value_or(QStringLiteral("nil")) +
              QStringLiteral(", mode: ") + mode + QStringLiteral(", audio length: ") +
              (r.audioLength ? QString::number(*r.audioLength) : QStringLiteral("nil")));

    // 11. All-time totals.
    if (const auto credits = objectOf(json.value(QStringLiteral("credits_usage")))) {
        // Once `credits_usage` is an object, totals are always reported: missing parts become 0 or
        // "0 minutes". Without that object allTimeStats stays unset, so a caller can tell zero
        // from not sent.
        const QJsonObject allTime = objectOf(credits->value(QStringLiteral("all_time"))).value_or(QJsonObject());
        AllTimeStats stats;
        stats.wordsUsed = integerOf(allTime.value(QStringLiteral("words_used"))).value_or(0);
        stats.timeSavedSeconds = integerOf(allTime.value(QStringLiteral("time_saved_in_seconds"))).value_or(0);
        const QJsonObject saved = objectOf(allTime.value(QStringLiteral("time_saved"))).value_or(QJsonObject());
        stats.timeSavedFormatted = textOf(saved.value(QStringLiteral("formatted"))).value_or(QStringLiteral("0 minutes"));
        out.allTimeStats = stats;
    }

    // 12. Word timings.
    const QJsonValue words = json.value(QStringLiteral("words"));
    // One element that is not an object rejects the whole array, and the timings are then
    // estimated. An empty array passes and gives an empty list, with no estimate.
    bool wordObjects = words.isArray();
    if (wordObjects)
        for (const QJsonValue& item : words.toArray())
            if (!item.isObject()) wordObjects = false;
    if (wordObjects) {
        Log::line(QStringLiteral("⏱️ Found explicit 'words' array in response"));
        QList<WordTiming> timings;
        for (const QJsonValue& item : words.toArray()) {
            const QJsonObject o = item.toObject();
            const auto word = textOf(o.value(QStringLiteral("word")));
            const auto start = numberOf(o.value(QStringLiteral("start")));
            const auto end = numberOf(o.value(QStringLiteral("end")));
            // An incomplete entry is dropped without affecting the others, so the list can be
            // shorter than the array.
            if (!word || !start || !end) continue;
            // The last field is a duration, not an end time: start 1.5 and end 2.0 are stored as
            // 1.5 and 0.5.
            timings.append(WordTiming{*word, *start, *end - *start});
        }
        Log::line(QStringLiteral("⏱️ Parsed %1 word timings").arg(timings.size()));
        r.wordTimings = timings;
    } else if (r.audioLength && *r.audioLength > 0) {
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        const QStringList pieces = rawText.split(whitespace, Qt::SkipEmptyParts);
        // Guards the division below; a text without words leaves the timings unset.
        if (!pieces.isEmpty()) {
            // Each word gets an equal share whatever its length. Three words over an audio length
            // of 6 get 2 each and start at 0, 2 and 4.
            const double each = *r.audioLength / static_cast<double>(pieces.size());
            QList<WordTiming> timings;
            for (qsizetype i = 0; i < pieces.size(); ++i)
                timings.append(WordTiming{pieces.at(i), each * static_cast<double>(i), each});
            Log::line(QStringLiteral("⚠️ Generated %1 estimated word timings (linear interpolation)").arg(pieces.size()));
            r.wordTimings = timings;
        }
    }

    // 13. Coordinates.
    const QJsonValue coordinates = json.value(QStringLiteral("coordinates"));
    if (coordinates.isObject()) {
        const QJsonObject o = coordinates.toObject();
        // The object is taken whole only if each member is a number. Otherwise x and y are rescued
        // on their own, so {x: 10, y: 20, unit: "px"} still gives the point 10, 20.
        bool allNumbers = true;
        QMap<QString, double> map;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isDouble()) {
                allNumbers = false;
                break;
            }
            map.insert(it.key(), it.value().toDouble());
        }
        if (allNumbers) {
            r.coordinates = map;
        } else if (const auto x = numberOf(o.value(QStringLiteral("x"))), y = numberOf(o.value(QStringLiteral("y"))); x && y) {
            r.coordinates = QMap<QString, double>{{QStringLiteral("x"), *x}, {QStringLiteral("y"), *y}};
        }
    }
    // `cursor` is only a second choice, read when `coordinates` gave nothing usable, and it needs
    // both x and y.
    if (!r.coordinates) {
        if (const auto cursor = objectOf(json.value(QStringLiteral("cursor")))) {
            const auto x = numberOf(cursor->value(QStringLiteral("x")));
            const auto y = numberOf(cursor->value(QStringLiteral("y")));
            if (x && y) r.coordinates = QMap<QString, double>{{QStringLiteral("x"), *x}, {QStringLiteral("y"), *y}};
        }
    }
    if (r.coordinates) Log::line(QStringLiteral("📍 Received cursor coordinates: ") + coordinatesText(*r.coordinates));

    // 14. Screen cursor.
    if (const auto sc = objectOf(json.value(QStringLiteral("screen_cursor")))) {
        Log::line(QStringLiteral("📍 Received screen_cursor data"));
        // Each field stands alone: a missing or fractional number leaves just that one empty. The
        // data is attached even when no field could be read, so callers must check the fields they
        // use.
        ScreenCursorData data;
        data.x = integerOf(sc->value(QStringLiteral("x")));
        data.y = integerOf(sc->value(QStringLiteral("y")));
        data.centerX = integerOf(sc->value(QStringLiteral("center_x")));
        data.centerY = integerOf(sc->value(QStringLiteral("center_y")));
        data.width = integerOf(sc->value(QStringLiteral("width")));
        data.height = integerOf(sc->value(QStringLiteral("height")));
        data.found = boolOf(sc->value(QStringLiteral("found"))).value_or(false);
        r.screenCursorData = data;
    }

    // Set last, after the final point where parsing can fail, so an error from parse() comes
    // without a response.
    out.response = r;
    return parsed;
}
