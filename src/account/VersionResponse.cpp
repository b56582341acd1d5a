// The version reply's parser, apart from the service so it builds on its own.
#include "account/JsonFields.h"
#include "account/VersionService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
using JsonFields::optionalText;
using JsonFields::requiredBool;
using JsonFields::requiredText;
}  // namespace

// Accepts a reply only as a whole. Malformed or empty input sets parseError, and a well-formed
// array at the top level is turned away by isObject().
std::optional<VersionResponse> VersionResponse::decode(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    VersionResponse r;
    // The chain stops at the first helper that returns false, the optional ones included. By then
    // r may be partly filled, but it is dropped, so callers do not see a half-read reply.
    if (!requiredText(o, "current_version", r.currentVersion) || !requiredText(o, "latest_version", r.latestVersion) ||
        !requiredText(o, "build_hash", r.buildHash) || !optionalText(o, "download_url", r.downloadUrl) ||
        !optionalText(o, "release_notes", r.releaseNotes) ||
        !requiredBool(o, "is_update_required", r.isUpdateRequired) ||
        !requiredBool(o, "is_update_available", r.isUpdateAvailable))
        return std::nullopt;
    return r;
}
