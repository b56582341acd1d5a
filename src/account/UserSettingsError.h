#pragma once
#include "transcription/NetworkFailure.h"

#include <QString>
#include <optional>

// A failure of a settings push that the push itself detects.
struct UserSettingsError {
    enum class Kind { serverError, invalidURL, invalidResponse, noAPIToken, unauthorized, invalidData };
    Kind kind = Kind::invalidResponse;
    int status = 0;  // serverError only

    static UserSettingsError server(int status) { return {Kind::serverError, status}; }
    static UserSettingsError of(Kind kind) { return {kind, 0}; }
    QString errorDescription() const;
    friend bool operator==(const UserSettingsError&, const UserSettingsError&) = default;
};

// Why a push failed: its own finding, or the transport's failure.
struct SettingsPushFailure {
    std::optional<UserSettingsError> error;  // none: `transport` holds the failure
    NetworkFailure transport;

    static SettingsPushFailure of(UserSettingsError e) { return {e, {}}; }
    static SettingsPushFailure ofTransport(NetworkFailure f) { return {std::nullopt, std::move(f)}; }
    QString description() const { return error ? error->errorDescription() : transport.description; }
};
