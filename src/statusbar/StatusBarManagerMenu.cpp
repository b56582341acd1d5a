// The status menu: its entries and their submenus, and how a new menu replaces the old one.
#include "statusbar/StatusBarManager.h"

#include "history/HistoryRetry.h"

#include "account/APITokenService.h"
#include "app/LocalizationService.h"
#include "account/UserAccountService.h"
#include "catalogs/LanguageOrder.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "history/HistoryRetry.h"
#include "history/StatsManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/CheckedNumber.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "settings/TranslationSettingsView.h"
#include "statusbar/StatusBarManagerDetail.h"
#include "statusbar/TrayMenuStyle.h"

#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>
#include <cmath>

using namespace status_bar_detail;

namespace {
// The value put in the entry's record, kept apart from the translated title. The tick compares in
// lower case, so a stored "auto detect" matches as well.
const QString kAutoDetect = QStringLiteral("Auto Detect");

// The key serves both as the key of the translated title and as the entry's object name; the
// seconds become the entry's data.
struct Duration {
    const char* key;
    double seconds;
};
// Whole seconds are exact as doubles, which lets the menu find the chosen duration with a plain
// ==.
constexpr Duration kDurations[] = {
    {"hands_free_1_min", 60},    {"hands_free_5_min", 300},   {"hands_free_10_min", 600},
    {"hands_free_15_min", 900},  {"hands_free_20_min", 1200}, {"hands_free_25_min", 1500},
    {"hands_free_30_min", 1800}, {"hands_free_35_min", 2100}, {"hands_free_40_min", 2400},
    {"hands_free_45_min", 2700}, {"hands_free_50_min", 3000},
};

// Replaces the format's one string placeholder.
QString formatted(const QString& format, const QString& argument) {
    // Tries the numbered form first, then the plain one, and replaces only the first match: "%1$@
    // words" with "1,234" gives "1,234 words". A format without a placeholder comes back unchanged
    // and the argument is dropped.
    QString result = format;
    for (const QString& placeholder : {QStringLiteral("%1$@"), QStringLiteral("%@")}) {
        const qsizetype at = result.indexOf(placeholder);
        if (at >= 0) return result.replace(at, placeholder.size(), argument);
    }
    return result;
}

// For a main entry the accent key is absent rather than empty, so a reader can tell "no accent" by
// whether the key is there.
QVariantMap languageRecord(const QString& language, const QString& type, const std::optional<QString>& accent = {}) {
    QVariantMap record{{QStringLiteral("language"), language}, {QStringLiteral("type"), type}};
    if (accent) record.insert(QStringLiteral("accent"), *accent);
    return record;
}
}  // namespace

// The key gives the translated text and also the object name, so an entry can be found by the same
// name in whatever language it is shown. A null action leaves the entry without a handler. The
// menu owns the entry.
QAction* StatusBarManager::addAction(QMenu* menu, const QString& key, void (StatusBarManager::*action)()) {
    QAction* item = menu->addAction(localized(key));
    item->setObjectName(key);
    if (action) connect(item, &QAction::triggered, this, action);
    return item;
}

namespace {
// Which of the three menus a menu is: a rebuild into another one reopens an open menu.
constexpr char kMenuKind[] = "wispertailMenuKind";
}  // namespace

// From here until storedTokenSettled(), a menu built without a token shows "Loading..." instead of
// offering to sign in. The menu already in place is not rebuilt by this call.
void StatusBarManager::awaitStoredToken() { awaitingToken_ = true; }

void StatusBarManager::storedTokenSettled() {
    // Reads and clears the flag in one step, so a second call, or one with no wait before it, does
    // not rebuild the menu.
    if (!std::exchange(awaitingToken_, false)) return;
    refreshMenu();
}

// Builds a complete menu for the present account state and hands it over unattached; assignMenu()
// puts it in the tray. Building has side effects: the hands-free part may set stopEntry_ and the
// stats part may start a refresh, so this is not a call to make just to look at the entries.
std::unique_ptr<QMenu> StatusBarManager::createMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::optional<Secret> token = d_.tokens ? d_.tokens->currentValidatedToken() : std::nullopt;
    const bool signedIn = token && !token->isEmpty();
    // A token that is already there wins over the wait, so the full menu does not have to wait for
    // storedTokenSettled().
    if (awaitingToken_ && !signedIn) {
        // assignMenu() compares this property between the open menu and the new one, so each
        // branch has to set its own value.
        menu->setProperty(kMenuKind, QStringLiteral("loading"));
        QAction* loading = menu->addAction(localized(QStringLiteral("Loading...")));
        loading->setObjectName(QStringLiteral("loading_account_menu_item"));
        loading->setEnabled(false);
        menu->addSeparator();
        QAction* quit = addAction(menu.get(), QStringLiteral("quit_app_menu_item"), &StatusBarManager::quitApp);
        // addAction() has set the text with its placeholder still in it; it is set again here with
        // the application's name filled in.
        quit->setText(formatted(localized(QStringLiteral("quit_app_menu_item")), kAppName));
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    } else if (signedIn) {
        menu->setProperty(kMenuKind, QStringLiteral("signedIn"));
        menu->addAction(createLanguageMenuItem(menu.get()));
        // The one builder here that may return null, which it does when translation is off, so its
        // result is tested before it is added.
        if (QAction* translation = createTranslationMenuItem(menu.get())) menu->addAction(translation);
        menu->addAction(createMicrophoneMenuItem(menu.get()));
        menu->addAction(createRecentTranscriptsMenuItem(menu.get()));
        menu->addSeparator();
        // Can be added without a test: when hands-free is switched off the builder returns an
        // invisible entry instead of null.
        menu->addAction(createHandsFreeMenuItem(menu.get()));
        addAction(menu.get(), QStringLiteral("settings_menu_item"), &StatusBarManager::showSettings);
        menu->addSeparator();
        addAction(menu.get(), QStringLiteral("training_menu_item"), &StatusBarManager::showTraining);
        menu->addAction(createStatsMenuItem(menu.get()));
        menu->addSeparator();
        // Made without addAction(), because here the text's key and the object name differ and
        // addAction() would use one string for both.
        QAction* updates = menu->addAction(localized(QStringLiteral("Check for Updates...")));
        updates->setObjectName(QStringLiteral("check_for_updates"));
        connect(updates, &QAction::triggered, this, &StatusBarManager::checkForUpdates);
        menu->addSeparator();
        addAction(menu.get(), QStringLiteral("sign_out_menu_item"), &StatusBarManager::signOut);
        QAction* quit = addAction(menu.get(), QStringLiteral("quit_menu_item"), &StatusBarManager::quitApp);
        // One quit entry whether signed in or not: "Quit" alone beside its shortcut read as
        // another item.
        quit->setText(formatted(localized(QStringLiteral("quit_app_menu_item")), kAppName));
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    } else {
        using S = APITokenService::TokenState;
        // Without a token service the state counts as signed out, which leads to the sign-in
        // entry.
        const S state = d_.tokens ? d_.tokens->tokenState() : S::signedOut;
        if (state == S::keyringLocked || state == S::keyringNotAnswering) {
            // Not signed out: the token is in a keyring that has not given it.
            menu->setProperty(kMenuKind, QStringLiteral("keyringHoldsToken"));
            QAction* retry = menu->addAction(localized(QStringLiteral("keyring_try_again_menu_item")));
            retry->setObjectName(QStringLiteral("keyring_try_again_menu_item"));
            // Asks the token service to try once more; the menu itself is not changed by the
            // click.
            connect(retry, &QAction::triggered, this, [this] {
                if (d_.tokens) d_.tokens->retryStoredToken();
            });
        } else {
            menu->setProperty(kMenuKind, QStringLiteral("signedOut"));
            addAction(menu.get(), QStringLiteral("sign_in_menu_item"), &StatusBarManager::showLoginWindow);
        }
        menu->addSeparator();
        QAction* quit = addAction(menu.get(), QStringLiteral("quit_app_menu_item"), &StatusBarManager::quitApp);
        quit->setText(formatted(localized(QStringLiteral("quit_app_menu_item")), kAppName));
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    }
    // The number includes separators, so the loading menu, with its label, separator and quit
    // entry, counts as 3.
    Log::line(QStringLiteral("📋 Menu created with %1 items").arg(menu->actions().size()));
    return menu;
}

// The submenu is a child of the menu being built and goes with it when that is deleted. What is
// returned is the submenu's own action, which the caller adds. The other builders that return a
// submenu follow the same pattern.
QAction* StatusBarManager::createLanguageMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("language_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("language_sub_menu_item"));
    const QString current = d_.defaults ? d_.defaults->stringOr(LanguageService::kSelectedLanguageKey,
                                                                 QStringLiteral("English"))
                                        : QStringLiteral("English");
    const std::optional<QString> savedAccent =
        d_.defaults ? d_.defaults->stringValue(LanguageService::kSelectedAccentKey) : std::nullopt;
    // An empty stored accent counts as none; otherwise the language's own row would lose its tick
    // with no accent to take it.
    const bool hasAccent = savedAccent && !savedAccent->isEmpty();

    // The handler passes on the clicked action, whose data holds the language record, so the
    // choice does not depend on the displayed title with its flag and indentation.
    auto entry = [this, submenu](const QString& title, const QVariantMap& record, bool ticked) {
        QAction* action = submenu->addAction(title);
        action->setData(record);
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, [this, action] { selectLanguageOption(action); });
        return action;
    };
    entry(localized(QStringLiteral("auto_detect_menu_item")), languageRecord(kAutoDetect, QStringLiteral("main")),
          current.toLower() == QStringLiteral("auto detect"))
        ->setObjectName(QStringLiteral("auto_detect_menu_item"));
    submenu->addSeparator();

    const QList<Language> sorted = LanguageOrder::sorted(languages().availableLanguages());
    // With no languages known yet a disabled note takes the place of the list. Auto Detect was
    // added before this test and can still be chosen.
    if (sorted.isEmpty()) {
        QAction* loading = submenu->addAction(localized(QStringLiteral("loading_languages_menu_item")));
        loading->setObjectName(QStringLiteral("loading_languages_menu_item"));
        loading->setEnabled(false);
        return item;
    }
    for (const Language& language : std::as_const(sorted)) {
        // Compared without regard to case, so a stored "english" still ticks "English".
        const bool ownLanguage = language.name.toLower() == current.toLower();
        // The main row is ticked only while no accent is saved. With English and a saved accent
        // "British", the English row stays clear and the accent's row below takes the tick.
        entry(getLanguageDisplayText(language), languageRecord(language.name, QStringLiteral("main")),
              ownLanguage && !hasAccent);
        if (!language.accents) continue;
        // Accents stand in the same flat list right after their language, set off by the leading
        // spaces. Their records carry both the language and the accent, so one click says which
        // language the accent belongs to.
        for (const LanguageAccent& accent : *language.accents) {
            // Two languages may name an accent alike: only the chosen language's is ticked.
            entry(QStringLiteral("    ") + accent.name + QLatin1Char(' ') + accent.flag,
                  languageRecord(language.name, QStringLiteral("accent"), accent.name),
                  hasAccent && *savedAccent == accent.name && ownLanguage);
        }
    }
    return item;
}

QAction* StatusBarManager::createTranslationMenuItem(QMenu* parent) {
    using Pane = TranslationSettingsView;
    // A setting that was never stored counts as on. Past this line d_.defaults is known to be set,
    // so the rest of the method uses it without a test.
    if (!d_.defaults || !d_.defaults->boolOr(Pane::kModeEnabledKey, true)) return nullptr;
    auto* submenu = new QMenu(localized(QStringLiteral("translation_sub_menu_item")), parent);
    submenu->setToolTipsVisible(true);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("translation_sub_menu_item"));

    // Each nested menu has the one above it as parent, so deleting the top menu deletes the whole
    // tree.
    auto* targets = new QMenu(localized(QStringLiteral("translation_target_language_menu_item")), submenu);
    targets->menuAction()->setObjectName(QStringLiteral("translation_target_language_menu_item"));
    submenu->addMenu(targets);
    const QString target = d_.defaults->stringOr(Pane::kTargetLanguageKey, QStringLiteral("English"));
    // The pane's list and names: what one of them stores, the other ticks.
    for (const auto& [name, code] : Pane::targetLanguageEntries(languages().availableLanguages())) {
        QAction* entry = targets->addAction(name);
        // The language's code travels as data, while the tick below is decided by name, because
        // the stored target is a name, as its default "English" shows. This comparison is
        // sensitive to case, unlike the one in the language submenu.
        entry->setData(code);
        entry->setCheckable(true);
        entry->setChecked(name == target);
        connect(entry, &QAction::triggered, this, [this, entry] { selectTargetLanguage(entry); });
    }
    // Without a target to list, a disabled note is put in, so the submenu does not open empty.
    if (targets->isEmpty()) {
        QAction* loading = targets->addAction(localized(QStringLiteral("loading_languages_menu_item")));
        loading->setEnabled(false);
    }

    auto* toneMenu = new QMenu(localized(QStringLiteral("translation_tone_menu_item")), submenu);
    // QMenu does not show its actions' tooltips unless told to, and each tone's description is
    // given as one.
    toneMenu->setToolTipsVisible(true);
    toneMenu->menuAction()->setObjectName(QStringLiteral("translation_tone_menu_item"));
    submenu->addMenu(toneMenu);
    const QString tone = d_.defaults->stringOr(Pane::kToneKey, QStringLiteral("default"));
    for (const ToneGroup& group : tones().toneGroups()) {
        // The separator goes in before every group but the first, so the menu does not begin with
        // a line.
        if (!toneMenu->isEmpty()) toneMenu->addSeparator();
        QAction* heading = toneMenu->addAction(group.label);
        // A disabled entry serves as the group's heading: it can be read but not chosen.
        heading->setEnabled(false);
        for (const ToneItem& toneItem : group.items) {
            QAction* entry = toneMenu->addAction(toneItem.label);
            entry->setData(toneItem.key);
            entry->setToolTip(toneItem.description);
            entry->setCheckable(true);
            // Matched by key and not by label, so the tick does not depend on how the tone is
            // worded.
            entry->setChecked(toneItem.key == tone);
            connect(entry, &QAction::triggered, this, [this, entry] { selectTranslationTone(entry); });
        }
    }

    submenu->addSeparator();
    QAction* enhance = submenu->addAction(localized(QStringLiteral("translation_enhance_menu_item")));
    enhance->setObjectName(QStringLiteral("translation_enhance_menu_item"));
    enhance->setCheckable(true);
    // Off until a value has been stored. Qt flips the tick on a click by itself; the next menu
    // built takes it from the stored setting again.
    enhance->setChecked(d_.defaults->boolOr(Pane::kEnhanceKey, false));
    connect(enhance, &QAction::triggered, this, [this] { toggleEnhanceTranslation(); });
    return item;
}

QString StatusBarManager::getLanguageDisplayText(const Language& language) {
    // Only the first letter is raised and the rest stays as given. An English entry "english" with
    // code "en" and no flag of its own becomes "English (Default) 🇺🇸" where "(Default)" is not
    // translated; other names get a single space before the flag.
    QString text = language.name.isEmpty() ? language.name : language.name.left(1).toUpper() + language.name.mid(1);
    text += language.name.toLower() == QStringLiteral("english")
                ? QLatin1Char(' ') + LocalizationService::shared().localizedString(QStringLiteral("(Default)")) + QLatin1Char(' ')
                : QStringLiteral(" ");
    return text + (language.flag ? *language.flag : getLanguageFlag(language.code));
}

QString StatusBarManager::getLanguageFlag(const QString& code) {
    static const QHash<QString, const char*> regions{
        {"en", "US"}, {"es", "ES"}, {"fr", "FR"}, {"de", "DE"}, {"it", "IT"}, {"pt", "PT"}, {"ru", "RU"},
        {"ja", "JP"}, {"ko", "KR"}, {"zh", "CN"}, {"ar", "SA"}, {"hi", "IN"}, {"nl", "NL"}, {"sv", "SE"},
        {"no", "NO"}, {"da", "DK"}, {"fi", "FI"}, {"pl", "PL"}, {"tr", "TR"}, {"th", "TH"},
    };
    // The whole code has to match, apart from case: "EN" finds "en", but "pt-BR" is not shortened
    // to "pt" and falls through to the globe.
    const auto it = regions.constFind(code.toLower());
    if (it == regions.constEnd()) return QStringLiteral("🌍");
    QString flag;
    for (const char* letter = *it; *letter; ++letter)
    {
        // A flag is two regional indicator symbols, which run in alphabetical order from U+1F1E6
        // for A. For "US", U is 20 letters on and gives U+1F1FA, S is 18 on and gives U+1F1F8. The
        // table's letters therefore have to be capitals from A to Z.
        const char32_t indicator = 0x1F1E6 + static_cast<char32_t>(*letter - 'A');
        // These code points lie above U+FFFF and take two QChars each, so they are converted from
        // UCS-4 and not appended as single characters.
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QAction* StatusBarManager::createMicrophoneMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("microphone_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("microphone_sub_menu_item"));
    const QString source = d_.defaults ? d_.defaults->stringOr(QStringLiteral("audio_input_source"), QStringLiteral("mic"))
                                       : QStringLiteral("mic");
    const QString selection = d_.defaults ? d_.defaults->stringOr(QStringLiteral("SelectedMicrophone"),
                                                                  QStringLiteral("Default"))
                                          : QStringLiteral("Default");
    // Everything except "system" counts as the microphone, an unfamiliar value included. With
    // "system" stored, no row in this submenu is ticked, though the selected microphone remains
    // stored.
    const bool microphone = source != QStringLiteral("system");
    auto entry = [this, submenu](const QString& title, const QString& value, bool ticked) {
        QAction* action = submenu->addAction(title);
        action->setData(value);
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, [this, action] { selectMicrophone(action); });
        return action;
    };
    // The stored value is the fixed word "Default", not the translated title, so the tick survives
    // a change of the interface's language.
    entry(localized(QStringLiteral("default_system_mic_menu_item")), QStringLiteral("Default"),
          microphone && selection == QStringLiteral("Default"))
        ->setObjectName(QStringLiteral("default_system_mic_menu_item"));
    submenu->addSeparator();
    // The list is asked for at each build. Rows are matched by device id, so two devices of the
    // same name are still told apart; without a device source only the default row is shown.
    if (d_.inputDevices)
        for (const AudioDeviceManager::AudioDevice& device : d_.inputDevices())
            entry(device.name, device.id, microphone && selection == device.id);
    return item;
}

QString StatusBarManager::recentTranscriptTitle(const QString& text) {
    const QString trimmed = text.trimmed();
    // Characters as the user sees them: an emoji or an accented letter is one.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    // The finder starts at 0 and returns -1 after the end, so the list receives the end offset of
    // each character and its size is the number of characters. Empty text gives an empty list and
    // is returned as it is.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) boundaries << at;
    if (boundaries.size() <= kTitleLimit) return trimmed;
    // Entry n holds the end of character n + 1, so this keeps kTitleLimit - 3 characters and the
    // three dots bring the title to the limit: with a limit of 50, at(46) ends the 47th character,
    // and 47 + 3 is 50. Cutting at a boundary does not split an emoji. The limit has to be at
    // least 4.
    return trimmed.left(boundaries.at(kTitleLimit - 4)) + QStringLiteral("...");
}

QAction* StatusBarManager::createRecentTranscriptsMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("recent_transcripts_sub_menu_item")), parent);
    submenu->setTitle(localized(QStringLiteral("recent_transcripts_sub_menu_item")));
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("recent_transcripts_sub_menu_item"));
    const QList<TranscriptionHistoryItem>& items = history().items();
    if (items.isEmpty()) {
        QAction* none = submenu->addAction(localized(QStringLiteral("no_transcripts_menu_item")));
        none->setObjectName(QStringLiteral("no_transcripts_menu_item"));
        none->setEnabled(false);
        return item;
    }
    // Takes the first entries in the order the history keeps them, at most kRecentTranscripts.
    // Failed and unfinished ones count towards that number too.
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kRecentTranscripts); ++i) {
        const TranscriptionHistoryItem& record = items.at(i);
        if (record.status == HistoryItemStatus::failed) {
            // Its error and a Retry, never the placeholder to copy.
            const QString message = record.errorMessage.value_or(QString()).trimmed();
            // A long error is shortened like a transcript, and the tooltip keeps the full message.
            // An empty or blank message leaves just "Failed", without the colon.
            const QString title = recentTranscriptTitle(
                localized(QStringLiteral("Failed")) + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
            // Without a retry function, or for a record that cannot be retried, the failure is
            // shown as a single disabled line instead of a submenu with nothing useful in it.
            if (!d_.retryTranscript || !HistoryRetry::canRetry(record)) {
                QAction* entry = submenu->addAction(title);
                entry->setObjectName(QStringLiteral("failed_transcript"));
                entry->setToolTip(message);
                entry->setEnabled(false);
                continue;
            }
            QMenu* failed = submenu->addMenu(title);
            failed->menuAction()->setObjectName(QStringLiteral("failed_transcript"));
            failed->menuAction()->setToolTip(message);
            QAction* retry = failed->addAction(localized(QStringLiteral("Retry")));
            retry->setObjectName(QStringLiteral("retry_transcript"));
            // The record is captured by copy. The loop's reference points into the history's list,
            // which may have changed by the time the entry is clicked.
            connect(retry, &QAction::triggered, this, [this, record] { retryRecentTranscript(record); });
            continue;
        }
        QAction* entry = submenu->addAction(recentTranscriptTitle(record.text));
        if (!record.hasTranscript()) {
            // Still being transcribed: there is nothing to copy yet.
            entry->setEnabled(false);
            continue;
        }
        // The full text travels as data, because the visible title may have been cut short.
        entry->setData(record.text);
        connect(entry, &QAction::triggered, this, [this, entry] { handleRecentTranscriptSelection(entry); });
    }
    return item;
}

// Used both when the entry is made and on each countdown update, so the two agree in form. The
// time is added only if the last state given to updateStatusBarIcon() was a hands-free one; with
// 65 seconds left the title ends in " (01:05)".
QString StatusBarManager::stopEntryTitle() const {
    QString title = localized(QStringLiteral("hands_free_stop_menu_item"));
    if (isHandsFree(previousState_.kind())) title += QStringLiteral(" (") + countdownText(handsFreeTimeRemaining_) + ')';
    return title;
}

QAction* StatusBarManager::createHandsFreeMenuItem(QMenu* parent) {
    // Tested before the setting and the network, so a running recording can still be stopped from
    // the menu after hands-free was switched off or the connection was lost.
    if (isHandsFreeActive_) {
        auto* stop = new QAction(stopEntryTitle(), parent);
        stop->setObjectName(QStringLiteral("hands_free_stop_menu_item"));
        connect(stop, &QAction::triggered, this, &StatusBarManager::toggleHandsFreeMode);
        // Remembered so that applyCountdown() can change the title of this very entry while the
        // menu is in use.
        stopEntry_ = stop;
        return stop;
    }
    if (!d_.defaults || !d_.defaults->boolOr(QStringLiteral("hands_free_enabled"), false)) {
        auto* hidden = new QAction(QStringLiteral("Hands-Free Mode"), parent);
        hidden->setObjectName(QStringLiteral("hands_free_hidden"));
        hidden->setVisible(false);
        return hidden;
    }
    // Offline, the durations give way to one disabled line, so a new hands-free recording cannot
    // be started from here. networkStatusDidChange() rebuilds the menu when this changes.
    if (isCurrentlyOffline_) {
        auto* offline = new QAction(localized(QStringLiteral("hands_free_offline_menu_item")), parent);
        offline->setObjectName(QStringLiteral("hands_free_offline_menu_item"));
        offline->setEnabled(false);
        return offline;
    }
    auto* submenu = new QMenu(localized(QStringLiteral("hands_free_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("hands_free_sub_menu_item"));
    for (const Duration& duration : kDurations) {
        QAction* entry = submenu->addAction(localized(QString::fromLatin1(duration.key)));
        entry->setObjectName(QString::fromLatin1(duration.key));
        entry->setData(duration.seconds);
        entry->setCheckable(true);
        // Exact comparison is enough for whole seconds. A duration that is not in the table leaves
        // every row without a tick.
        entry->setChecked(duration.seconds == handsFreeTimerDuration_);
        connect(entry, &QAction::triggered, this,
                [this, entry] { startHandsFreeWithDuration(entry); });
    }
    return item;
}

qint64 StatusBarManager::wholeSeconds(double seconds) {
    // Turns a stored number into seconds for the menu: 59.9 gives 59, while NaN, infinity and
    // values with no exact qint64 give 0.
    if (!std::isfinite(seconds)) return 0;
    return CheckedNumber::exactInteger<qint64>(std::trunc(seconds)).value_or(0);
}

QAction* StatusBarManager::createStatsMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("stats_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("stats_sub_menu_item"));
    // Both sources of figures, the account and the local totals, go through this one helper, so
    // the rows look and behave alike. A click on either row opens the stats in the settings.
    auto figures = [this, submenu](qint64 words, qint64 seconds) {
        QAction* wordsEntry = submenu->addAction(
            formatted(localized(QStringLiteral("words_processed_menu_item")), formatNumber(words)));
        wordsEntry->setObjectName(QStringLiteral("words_processed_menu_item"));
        connect(wordsEntry, &QAction::triggered, this, &StatusBarManager::showStatsInSettings);
        QAction* timeEntry = submenu->addAction(
            formatted(localized(QStringLiteral("time_saved_menu_item")), formatTimeSavedForMenu(seconds)));
        timeEntry->setObjectName(QStringLiteral("time_saved_menu_item"));
        connect(timeEntry, &QAction::triggered, this, &StatusBarManager::showStatsInSettings);
    };

    UserAccountService& account = accounts();
    const bool hasValidData = account.hasValidData();
    // Both tests are needed: the info is dereferenced below, so valid data alone is not enough.
    // With account figures the method ends here and starts no refresh.
    if (hasValidData && account.accountInfo()) {
        const UsageAllTimeData& allTime = account.accountInfo()->usage.allTime;
        figures(allTime.wordsUsed, allTime.timeSaved.seconds);
        return item;
    }

    // Called before the totals are read, so any change it makes to them already shows in this
    // menu.
    if (d_.touchLocalStats) d_.touchLocalStats();
    const qint64 words = d_.defaults ? d_.defaults->intOr(StatsManager::kTotalWordsKey, 0) : 0;
    const qint64 seconds = d_.defaults ? wholeSeconds(d_.defaults->doubleOr(StatsManager::kTotalTimeSavedKey, 0)) : 0;
    Log::line(QStringLiteral("📊 Local stats: %1 words, %2 seconds saved (hasValidData: %3, accountInfo: %4)")
                  .arg(words)
                  .arg(seconds)
                  .arg(hasValidData ? QStringLiteral("true") : QStringLiteral("false"),
                       account.accountInfo() ? QStringLiteral("present") : QStringLiteral("none")));

    // One refresh at a time; the menu its success rebuilds does not start another.
    const bool skip = skipNextStatsRefresh_;
    // The flag is spent by this one build. A successful refresh sets it and asks for a rebuild;
    // that build skips the refresh, and the next one may start another. Without it each success
    // would lead to a rebuild, a refresh and the next success, without end.
    skipNextStatsRefresh_ = false;
    if (!skip && !statsRefreshInFlight_ && d_.refreshStats) {
        // Set before the call, so a callback that runs at once can clear it. Set afterwards, it
        // would stay true and block later refreshes.
        statsRefreshInFlight_ = true;
        // The answer may come after this object is gone; the QPointer is then null and the
        // callback returns without touching it.
        QPointer<StatusBarManager> self(this);
        d_.refreshStats(this, [self](bool ok) {
            if (!self) return;
            self->statsRefreshInFlight_ = false;
            // A failure leaves the menu as it is. The in-flight flag is already cleared, so a
            // later build tries again.
            if (!ok) return;
            self->skipNextStatsRefresh_ = true;
            self->refreshMenu();
        });
    }

    // Both totals have to be zero for the note. With 0 words and 30 seconds the figures are shown,
    // the time as "0m".
    if (words == 0 && seconds == 0) {
        QAction* none = submenu->addAction(localized(QStringLiteral("no_stats_yet_menu_item")));
        none->setObjectName(QStringLiteral("no_stats_yet_menu_item"));
        none->setEnabled(false);
    } else {
        figures(words, seconds);
    }
    return item;
}

QString StatusBarManager::formatNumber(qint64 value) {
    // Groups digits as the default locale does: 1234567 reads "1,234,567" in US English.
    const QString text = QLocale().toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}

QString StatusBarManager::formatTimeSavedForMenu(qint64 seconds) {
    // Shows one unit, rounded down: 3599 seconds give "59m", 3600 give "1h", 7199 still "1h", and
    // less than a minute gives "0m".
    if (seconds >= 3600) return QString::number(seconds / 3600) + QLatin1Char('h');
    return QString::number(seconds / 60) + QLatin1Char('m');
}

void StatusBarManager::refreshMenu() {
    // Any number of requests before the queued call runs lead to a single rebuild, so callers may
    // ask freely, even several times during one change.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, &StatusBarManager::rebuildMenu, Qt::QueuedConnection);
}

void StatusBarManager::rebuildMenu() {
    // Cleared before the build and not after it, so a request made while createMenu() runs, for
    // example by a stats refresh that answers at once, queues another rebuild and is not lost.
    refreshQueued_ = false;
    // Without a tray item or a first menu there is nothing to replace. The first menu has to come
    // through assignMenu(), not through a refresh.
    if (!statusBarItem_ || !menu_) return;
    assignMenu(createMenu());
    Log::line(QStringLiteral("🔄 Menu refreshed with %1 items").arg(menu_->actions().size()));
}

void StatusBarManager::assignMenu(std::unique_ptr<QMenu> menu) {
    std::unique_ptr<QMenu> old = std::move(menu_);
    // The new menu is in place and known to the tray before the old one is dealt with, so the tray
    // is not left pointing at a deleted menu. QSystemTrayIcon does not own its context menu; menu_
    // does.
    menu_ = std::move(menu);
    TrayMenuStyle::dress(menu_.get());
    if (statusBarItem_) statusBarItem_->setContextMenu(menu_.get());
    if (old) {
        // Taken out of the unique_ptr, which would delete it at the end of this block. From here
        // deleteLater() is responsible for it.
        QMenu* retired = old.release();
        // An open menu goes when it closes; deleting it under the user's pointer would crash.
        if (retired->isVisible()) {
            // aboutToHide comes before the menu has actually closed, so the deletion is queued for
            // a later turn of the loop.
            connect(retired, &QMenu::aboutToHide, retired, &QObject::deleteLater, Qt::QueuedConnection);
            // menu_ no longer refers to it, so it is remembered here; a later rebuild can then
            // still find the menu on screen.
            openRetiredMenu_ = retired;
        } else {
            retired->deleteLater();
        }
    }
    // The menu on screen may be one retired by an earlier rebuild. Loading, signed in, signed
    // out: one of another kind is wrong as it stands, so the new one takes its place (other
    // changes wait for the next opening).
    QMenu* open = openRetiredMenu_ && openRetiredMenu_->isVisible() ? openRetiredMenu_.data() : nullptr;
    if (open && open->property(kMenuKind) != menu_->property(kMenuKind)) {
        // The position is taken before hiding, so the new menu opens where the old one stood.
        const QPoint at = open->pos();
        openRetiredMenu_.clear();
        // Hiding emits aboutToHide, and the connection made when this menu was retired then
        // deletes it. Nothing more has to be freed here.
        open->hide();
        // popup() returns at once, unlike exec(), so the rebuild finishes while the menu is open.
        menu_->popup(at);
        Log::line(QStringLiteral("📋 The open menu was replaced: ") + menu_->property(kMenuKind).toString());
    }
    // Sent last, when menu_, the tray and any menu on screen have been brought up to date, so a
    // receiver sees the finished result.
    emit menuRebuilt();
}
