#include "app/SettingsTrouble.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

namespace SettingsTrouble {

std::optional<AlertRequest> atStart(Defaults& defaults) {
    const Defaults::LoadTrouble trouble = defaults.loadTrouble();
    if (trouble.kind == Defaults::LoadTrouble::Kind::none) return std::nullopt;
    Log::line(QStringLiteral("⚠️ Settings: ") + defaults.lastError());
    if (!defaults.containsStored(kHasLaunchedBeforeKey)) {
        defaults.set(kHasLaunchedBeforeKey, true);
        Log::line(QStringLiteral("🔄 Settings: the settings file shows an earlier launch; not a first launch"));
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    if (trouble.kind == Defaults::LoadTrouble::Kind::damaged) {
        alert.title = QStringLiteral("Settings File Was Damaged");
        alert.text = QStringLiteral("Wispertail could not read its settings file. A copy of it was kept at\n%1\n\n")
                         .arg(trouble.keptCopy);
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
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    alert.title = QStringLiteral("History Cannot Be Saved");
    alert.text = QStringLiteral("Wispertail cannot save its transcription history to\n%1\n(%2).\n\n"
                                "Dictations made now are kept until Wispertail quits, and saved as soon as the file "
                                "can be written again.")
                     .arg(file, reason);
    return alert;
}

}  // namespace SettingsTrouble
