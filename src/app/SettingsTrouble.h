#pragma once
#include "account/AlertPresenter.h"

#include <optional>

class Defaults;

// What start-up does about a settings file that was damaged or could not be read,
// and what the user is told. Either way the file proves an earlier launch, so
// this start is not a first one (no first-launch defaults, no sign-in window).
namespace SettingsTrouble {

inline const QString kHasLaunchedBeforeKey = QStringLiteral("HasLaunchedBefore");

// Logs the trouble, keeps the earlier launch, and returns the alert that tells
// the user, when there is trouble.
std::optional<AlertRequest> atStart(Defaults& defaults);
// The alert for changes that no longer reach the settings file.
AlertRequest writeFailureAlert(const QString& file, const QString& reason);
// The alert for a history whose changes no longer reach its file.
AlertRequest historyFailureAlert(const QString& file, const QString& reason);
// The alert for a history file that did not read: where it went, what of it was kept.
AlertRequest historySetAsideAlert(const QString& movedTo, qint64 recovered);
// The alert for a history file a newer version wrote; `shown` when its records are listed.
AlertRequest newerHistoryAlert(const QString& file, bool shown);

}  // namespace SettingsTrouble
