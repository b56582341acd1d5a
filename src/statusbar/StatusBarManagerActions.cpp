// What the menu's entries do.
#include "statusbar/StatusBarManager.h"

#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageService.h"
#include "dictionary/CorrectionWindow.h"
#include "history/TranscriptionHistoryItem.h"
#include "model/ProcessingMode.h"
#include "notify/NotificationService.h"
#include "notify/PermissionService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "settings/TranslationSettingsView.h"
#include "recording/KeyboardMonitor.h"
#include "statusbar/StatusBarManagerDetail.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "transcription/ServiceEndpoints.h"

#include <QAction>
#include <algorithm>
#include <QSystemTrayIcon>
#include <memory>

using namespace status_bar_detail;

namespace {
const QString kLanguageSelectionChanged = QStringLiteral("LanguageSelectionChanged");
}  // namespace

// The entry carries a language code, while the setting keeps the language's name, so the code is
// looked up in the service's current list first. A code that is no longer in the list changes
// nothing: no setting, no rebuild, no notice.
void StatusBarManager::selectTargetLanguage(QAction* item) {
    if (!d_.defaults || !item || item->data().metaType().id() != QMetaType::QString) return;
    const QString code = item->data().toString();
    const QList<Language> available = languages().availableLanguages();
    const auto found = std::find_if(available.cbegin(), available.cend(),
                                    [&code](const Language& l) { return l.code == code; });
    if (found == available.cend()) return;
    // Just the first letter is raised and the rest is kept as it is: "german" becomes "G" +
    // "erman" = "German". An empty name stays empty.
    const QString name = found->name.left(1).toUpper() + found->name.mid(1);
    d_.defaults->set(TranslationSettingsView::kTargetLanguageKey, name);
    // The rebuild runs later on the main loop, by which time the new value is already stored, so
    // the menu reads it.
    refreshMenu();
    Log::line(QStringLiteral("🌍 Translation target language set to: ") + name);
    announceTranslationChange();
}

// Unlike the target language, the key goes into the settings as the entry carries it, without a
// lookup in the list of tones.
void StatusBarManager::selectTranslationTone(QAction* item) {
    if (!d_.defaults || !item || item->data().metaType().id() != QMetaType::QString) return;
    const QString key = item->data().toString();
    d_.defaults->set(TranslationSettingsView::kToneKey, key);
    refreshMenu();
    Log::line(QStringLiteral("🎭 Translation tone set to: ") + key);
    announceTranslationChange();
}

void StatusBarManager::toggleEnhanceTranslation() {
    if (!d_.defaults) return;
    // A missing setting counts as off, so the first toggle on a fresh profile turns enhancement
    // on.
    const bool on = !d_.defaults->boolOr(TranslationSettingsView::kEnhanceKey, false);
    d_.defaults->set(TranslationSettingsView::kEnhanceKey, on);
    refreshMenu();
    Log::line(QStringLiteral("✨ Translation enhancement ") + (on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    announceTranslationChange();
}

// After the setting is stored: the pane reloads on the notice, the service gets every preference.
void StatusBarManager::announceTranslationChange() {
    if (d_.notifications) d_.notifications->post(TranslationSettingsView::kChangedNotification);
    if (!d_.pushSettings) return;
    // The callback captures nothing of this object, so it may run at any later time. A failed push
    // is logged and leaves the local setting in place.
    d_.pushSettings([](bool ok, std::optional<QString> message) {
        if (ok)
            Log::line(QStringLiteral("✅ StatusBar: Translation settings synced to API"));
        else
            Log::line(QStringLiteral("⚠️ StatusBar: Failed to sync translation settings to API: ") +
                      message.value_or(QStringLiteral("Unknown")));
    });
}

// The entry carries a map that must hold "language" and "type". The accent counts if the type is
// "accent" and the key is present: {language: "en", type: "accent", accent: "British"} selects
// "en" with "British", while another type selects "en" with no accent even if the map has one.
void StatusBarManager::selectLanguageOption(QAction* item) {
    if (!item || item->data().metaType().id() != QMetaType::QVariantMap) return;
    const QVariantMap record = item->data().toMap();
    if (!record.contains(QStringLiteral("language")) || !record.contains(QStringLiteral("type"))) return;
    const QString language = record.value(QStringLiteral("language")).toString();
    std::optional<QString> accent;
    if (record.value(QStringLiteral("type")).toString() == QStringLiteral("accent") &&
        record.contains(QStringLiteral("accent")))
        accent = record.value(QStringLiteral("accent")).toString();
    Log::line(QStringLiteral("🌐 Language selected: ") + language +
              (accent ? QStringLiteral(" (") + *accent + QStringLiteral(")") : QString()));
    // The service takes the choice before the notice goes out, so a listener that asks it on the
    // notice finds the new language.
    languages().setSelectedLanguage(language, accent);
    if (d_.notifications) d_.notifications->post(kLanguageSelectionChanged);
    refreshMenu();
}

// An entry without a string, or no entry at all, means the device "Default" here; the other
// selection handlers return in that case.
void StatusBarManager::selectMicrophone(QAction* item) {
    const QVariant value = item ? item->data() : QVariant();
    const QString device = value.metaType().id() == QMetaType::QString ? value.toString() : QStringLiteral("Default");
    Log::line(QStringLiteral("🎤 Microphone selected: ") + device);
    if (d_.defaults) {
        d_.defaults->set(QStringLiteral("SelectedMicrophone"), device);
        // Picking a microphone also sets the input source to "mic", whatever source was stored
        // before.
        d_.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("mic"));
    }
    refreshMenu();
    // Must come after the settings are written: the recorder switches to the stored microphone, so
    // calling it earlier would apply the old one.
    if (d_.applyMicrophone) d_.applyMicrophone();
    if (d_.notifications) d_.notifications->post(kAudioInputChanged);
}

void StatusBarManager::startHandsFreeWithDuration(QAction* item) {
    // The data must be a double exactly. An entry made with the integer 600 would be ignored, so
    // menu code has to store 600.0.
    if (!item || item->data().metaType().id() != QMetaType::Double) return;
    startHandsFreeWithDuration(item->data().toDouble());
}

// Shows the stop entry first, asks the delegate to start, then takes the entry back if the start
// was refused. Without a delegate the duration is still remembered, the flag is cleared and
// nothing starts. The log gives minutes: 600 seconds reads as 10.
void StatusBarManager::startHandsFreeWithDuration(double seconds) {
    handsFreeTimerDuration_ = seconds;
    StatusBarMenuDelegate* d = delegate();
    KeyboardMonitor* monitor = d ? d->keyboardMonitor() : nullptr;
    // The stop entry shows at once; it stays only while a recording is on its way.
    isHandsFreeActive_ = d != nullptr;
    refreshMenu();
    if (!d) return;
    Log::line(QStringLiteral("👐 Hands-free from the menu: %1 minutes").arg(seconds / 60.0));
    d->startHandsFreeMode(seconds);
    // The start counts as refused when the monitor is not in hands-free, does not allow it for
    // this mode, and the last displayed state is not a hands-free one. If any of these fails, or
    // there is no monitor to ask, the stop entry stays.
    if (monitor && !monitor->isHandsFreeActive() && !monitor->isHandsFreeAllowedForMode(ProcessingMode::transcribeOnly) &&
        !isHandsFree(previousState_.kind())) {
        isHandsFreeActive_ = false;
        refreshMenu();
    }
}

// Handles three cases in order: a running recording is stopped, a start still pending is
// cancelled, and otherwise just a leftover stop entry is cleared. The order matters because the
// monitor's toggle is called in the first two cases alone; calling it with nothing running could
// begin a recording.
void StatusBarManager::toggleHandsFreeMode() {
    StatusBarMenuDelegate* d = delegate();
    if (!d) return;
    KeyboardMonitor* monitor = d->keyboardMonitor();
    if (monitor && monitor->isHandsFreeActive()) {
        monitor->toggleHandsFreeMode();
        return;
    }
    if (monitor && monitor->isHandsFreeStartPending()) {
        // Chosen while the held dictation was still ending: hands-free never begins.
        monitor->toggleHandsFreeMode();
        // While the last displayed state is still a hands-free one, the flag is left alone, so the
        // stop entry does not vanish under a recording the icon still shows.
        if (isHandsFreeActive_ && !isHandsFree(previousState_.kind())) {
            isHandsFreeActive_ = false;
            refreshMenu();
        }
        return;
    }
    // The entry stops; with nothing running there is nothing to stop, and nothing starts.
    Log::line(QStringLiteral("👐 Hands-free recording has already ended - nothing to stop"));
    if (isHandsFreeActive_ && !isHandsFree(previousState_.kind())) {
        isHandsFreeActive_ = false;
        refreshMenu();
    }
}

// The entry's data holds the text to copy; its title is trimmed and cut to 50 characters, so it
// must not be used instead.
void StatusBarManager::handleRecentTranscriptSelection(QAction* item) {
    if (!item || item->data().metaType().id() != QMetaType::QString) return;
    const QString text = item->data().toString();
    Log::line(QStringLiteral("📋 Recent transcript copied: ") + Log::lengthOf(text));
    if (d_.pasteboard) {
        d_.pasteboard->clearContents();
        d_.pasteboard->setString(text);
    }
    toasts().showTranscriptionNotification(text);
}

void StatusBarManager::retryRecentTranscript(const TranscriptionHistoryItem& item) {
    if (!d_.retryTranscript) return;
    // A result rewrites the record, and the menu follows the history; a failure is told.
    d_.retryTranscript(this, item, [this](std::optional<QString> error) {
        if (!error) return;
        toasts().showNotification(localized(QStringLiteral("Failed")), *error, std::nullopt, std::nullopt, std::nullopt,
                                  NotificationService::NotificationType::system);
    });
}

void StatusBarManager::showSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Account"));
}

void StatusBarManager::showTokenInSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Account"));
}

void StatusBarManager::showStatsInSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Stats"));
}

// Without a stored token or finished onboarding the full flow opens at once, with no permission
// queries. Otherwise three queries run, and the last answer decides where training starts.
void StatusBarManager::showTraining() {
    // Any stored token counts here, even an empty one.
    const bool hasToken = d_.tokens && d_.tokens->currentValidatedToken().has_value();
    const bool onboarded = d_.defaults && d_.defaults->boolOr(QStringLiteral("onboardingCompleted"), false);
    if (!hasToken || !onboarded) {
        openTrainingFor(false);
        return;
    }
    // The desktop is asked afresh: what it allows may have changed since start-up.
    using Type = PermissionService::PermissionType;
    PermissionService& service = permissions();
    // The answers may arrive after this object is destroyed, so the callbacks hold it weakly.
    QPointer<StatusBarManager> self(this);
    // One counter shared by the three callbacks, going 3, 2, 1, 0. The answers may come in any
    // order; the one that reaches 0 goes on, so training opens once.
    auto remaining = std::make_shared<int>(3);
    for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility}) {
        service.checkStatus(type, [self, remaining, &service] {
            if (--*remaining > 0 || !self) return;
            // All three permissions must be authorized to start at "readyToUse". If one is
            // missing, a user who has finished onboarding still gets the full flow.
            const bool granted = service.statusOf(Type::microphone) == PermissionService::PermissionStatus::authorized &&
                                 service.statusOf(Type::speechRecognition) ==
                                     PermissionService::PermissionStatus::authorized &&
                                 service.statusOf(Type::accessibility) == PermissionService::PermissionStatus::authorized;
            self->openTrainingFor(granted);
        });
    }
}

void StatusBarManager::openTrainingFor(bool existingUser) {
    Log::line(existingUser ? QStringLiteral("🎓 Starting training from transcription practice for existing user")
                           : QStringLiteral("🎓 Starting full training flow for new/incomplete user"));
    Log::line(QStringLiteral("📍 OnboardingWindow.forTraining() called - creating training mode window"));
    if (d_.showTraining) d_.showTraining(existingUser ? QStringLiteral("readyToUse") : QStringLiteral("logoAnimation"));
}

void StatusBarManager::checkForUpdates() {
    Log::line(QStringLiteral("🔄 Checking for updates..."));
    if (d_.checkForUpdates) d_.checkForUpdates();
}

void StatusBarManager::quitApp() {
    if (StatusBarMenuDelegate* d = delegate()) d->quitApplication();
}

void StatusBarManager::showLoginWindow() {
    Log::line(QStringLiteral("🔑 Showing Login Window"));
    if (d_.showSignIn) d_.showSignIn();
}

void StatusBarManager::signOut() {
    Log::line(QStringLiteral("🚪 Signing out..."));
    // Queued, so the menu action's handler returns before the token and account data are removed.
    QMetaObject::invokeMethod(this, &StatusBarManager::finishSignOut, Qt::QueuedConnection);
}

void StatusBarManager::finishSignOut() {
    if (d_.tokens) d_.tokens->removeStoredToken();
    if (d_.defaults) {
        for (const char* key : {"APIToken", "openai_api_key", "api_token", "apiToken"})
            d_.defaults->remove(QString::fromLatin1(key));
        d_.defaults->synchronize();
    }
    accounts().clearAccountInfo();
    refreshMenu();
    Log::line(QStringLiteral("✅ Signed out"));

    // Signing out is complete at this point; without an identifier just the desktop notice is
    // skipped.
    const QString identifier = d_.applicationIdentifier ? d_.applicationIdentifier() : QString();
    if (identifier.isEmpty()) {
        Log::line(QStringLiteral("⚠️ No application identifier - skipping the sign-out notification"));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] {
            const QString title = QStringLiteral("Signed Out"), body = QStringLiteral("You have been signed out.");
            if (d_.postUserNotification)
                d_.postUserNotification(title, body);
            else if (statusBarItem_)
                statusBarItem_->showMessage(title, body, QSystemTrayIcon::Information);
        },
        Qt::QueuedConnection);
}

// The panel is created once and kept, so the target window recorded here belongs to the same panel
// that is shown later, when the selected text arrives.
void StatusBarManager::showCorrectionWindow() {
    Log::line(QStringLiteral("🪄 Correction shortcut: capturing the selection"));
    // The window the selection is in, before anything of ours comes to the front.
    correctionWindow().recordTargetWindow();
    if (!d_.captureSelectedText) {
        correctionWindow().show(QString());
        return;
    }
    d_.captureSelectedText(this, [this](std::optional<QString> text) {
        // No answer and an empty selection are treated alike: the panel opens with no text.
        correctionWindow().show(text && !text->isEmpty() ? *text : QString());
    });
}

// The address is built from the settings, so without them nothing opens. An address that isWebPage
// rejects is dropped silently.
void StatusBarManager::openDashboard() {
    if (!d_.defaults || !d_.openUrl) return;
    const QUrl dashboard = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/dashboard"));
    if (ServiceEndpoints::isWebPage(dashboard)) d_.openUrl(dashboard);
}

