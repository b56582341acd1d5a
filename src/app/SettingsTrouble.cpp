/*
 * Builds the warnings shown when settings or history cannot be read or saved. Each function only
 * fills in an AlertRequest with a single OK button and returns it; showing it is left to the
 * caller. atStart() is the one that also changes something: it logs and may store the launch mark,
 * so it has to run before that mark is used to tell a first launch. The settings alerts carry
 * fixed English text, while the history alerts take theirs from LocalizationService.
 */
#include "app/SettingsTrouble.h"

#include "app/LocalizationService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace SettingsTrouble {

// Returns nothing, and leaves the defaults untouched, when the settings loaded without trouble.
std::optional<AlertRequest> atStart(Defaults& defaults) {
    const Defaults::LoadTrouble trouble = defaults.loadTrouble();
    if (trouble.kind == Defaults::LoadTrouble::Kind::none) return std::nullopt;
    Log::line(QStringLiteral("⚠️ Settings: ") + defaults.lastError());
    // Only a stored value counts here. If the mark was among the recovered settings it is left as
    // it is; otherwise it is set now, or the lost mark would make this look like a first launch.
    if (!defaults.containsStored(kHasLaunchedBeforeKey)) {
        defaults.set(kHasLaunchedBeforeKey, true);
        Log::line(QStringLiteral("🔄 Settings: the settings file shows an earlier launch; not a first launch"));
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    // A damaged file has been copied aside and its readable settings taken over, so the text names
    // the copy; any other trouble names the original file and the reason.
    if (trouble.kind == Defaults::LoadTrouble::Kind::damaged) {
        alert.title = QStringLiteral("Settings File Was Damaged");
        alert.text = QStringLiteral("Wispertail could not read its settings file. A copy of it was kept at\n%1\n\n")
                         .arg(trouble.keptCopy);
        // With 3 recovered settings the text says "3 settings were recovered"; with none it says
        // so outright instead of giving a zero.
        alert.text += trouble.salvaged > 0
                          ? QStringLiteral("%1 settings were recovered from it; the others are back to their "
                                           "defaults.")
                                .arg(trouble.salvaged)
                          : QStringLiteral("No setting could be recovered from it; they are back to their defaults.");
    } else {
        alert.title = QStringLiteral("Settings File Could Not Be Read");
        alert.text = QStringLiteral("Wispertail could not read its settings file\n%1\n(%2).\n\n"
                                    "The file was left as it is. Until it can be read, Wispertail runs with default "
                                    "settings and changes are not saved.")
                         .arg(trouble.file, trouble.reason);
    }
    return alert;
}

// The two values go into a single arg() call, which fills %1 and %2 in one pass, so a percent sign
// in the path is not mistaken for a place to fill.
AlertRequest writeFailureAlert(const QString& file, const QString& reason) {
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alert.title = QStringLiteral("Settings Cannot Be Saved");
    alert.text = QStringLiteral("Wispertail cannot save its settings to\n%1\n(%2).\n\n"
                                "Changes made now are lost when Wispertail quits.")
                     .arg(file, reason);
    return alert;
}

AlertRequest historyFailureAlert(const QString& file, const QString& reason) {
    const LocalizationService& l = LocalizationService::shared();
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alert.title = l.localizedString(QStringLiteral("history_save_failed_title"));
    // The translated text has to hold %1 for the file and %2 for the reason.
    alert.text = l.localizedString(QStringLiteral("history_save_failed_text")).arg(file, reason);
    return alert;
}

AlertRequest historySetAsideAlert(const QString& movedTo, qint64 recovered) {
    const LocalizationService& l = LocalizationService::shared();
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alert.title = l.localizedString(QStringLiteral("history_set_aside_title"));
    // This sentence becomes %2 of the text below. The two English wordings go along with the key,
    // one for a single record and one for several; a count of zero uses a text without a number.
    const QString kept =
        recovered > 0 ? l.localizedCount(QStringLiteral("history_set_aside_recovered"), recovered,
                                         QStringLiteral("%1 record was recovered from it into a fresh history."),
                                         QStringLiteral("%1 records were recovered from it into a fresh history."))
                      : l.localizedString(QStringLiteral("history_set_aside_none"));
    alert.text = l.localizedString(QStringLiteral("history_set_aside_text")).arg(movedTo, kept);
    return alert;
}

// Only the body text depends on whether the records are listed; the title is the same in both
// cases.
AlertRequest newerHistoryAlert(const QString& file, bool shown) {
    const LocalizationService& l = LocalizationService::shared();
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alert.title = l.localizedString(QStringLiteral("history_newer_title"));
    alert.text = l.localizedString(shown ? QStringLiteral("history_newer_shown_text")
                                         : QStringLiteral("history_newer_hidden_text"))
                     .arg(file);
    return alert;
}

}  // namespace SettingsTrouble
