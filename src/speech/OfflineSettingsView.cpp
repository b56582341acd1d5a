/*
 * Builds the settings pane for on-device transcription and keeps its status in step with the
 * switch and the chosen language. The constructor lays out four sections and ends with
 * checkOfflineModeSupport, which works out the language name and whether the recogniser serves it,
 * then calls refresh. The switch handler stores the new setting and calls refresh directly,
 * without checking the language again. refresh alone turns enabled_, available_ and languageName_
 * into what the changing widgets show, so new state should go through it.
 */
#include "speech/OfflineSettingsView.h"

#include "app/LocalizationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/SpeechRecognizer.h"
#include "settings/SettingsSection.h"
#include "speech/SpeechPaneLook.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

QColor statusColor(OfflineSettingsView::Status status) {
    switch (status) {
    case OfflineSettingsView::Status::disabled: return SpeechPaneLook::gray();
    case OfflineSettingsView::Status::active: return SpeechPaneLook::green();
    case OfflineSettingsView::Status::warning: return SpeechPaneLook::orange();
    }
    return SpeechPaneLook::gray();
}

QString withAlpha(const QColor& c, int alpha) {
    // HexArgb puts alpha first, the order Qt style sheets read: alpha 128 on pure red gives
    // "#80ff0000".
    return QColor(c.red(), c.green(), c.blue(), alpha).name(QColor::HexArgb);
}
}  // namespace

// Availability counts only once the feature is on: disabled with a missing model is still
// "disabled", enabled with a missing model is "warning".
OfflineSettingsView::Status OfflineSettingsView::statusFor(bool enabled, bool available) {
    if (!enabled) return Status::disabled;
    return available ? Status::active : Status::warning;
}

// Returns the English text, which refresh uses as the localisation key.
QString OfflineSettingsView::statusText(Status status) {
    switch (status) {
    case Status::disabled: return QStringLiteral("Disabled");
    case Status::active: return QStringLiteral("Active");
    case Status::warning: return QStringLiteral("Warning");
    }
    return {};
}

OfflineSettingsView::OfflineSettingsView()
    : OfflineSettingsView(Dependencies{Platform::shared().defaults, &LanguageMapper::shared(),
                                       Platform::shared().speechRecognizer, Platform::shared().workspace,
                                       QLocale::system().bcp47Name()}) {}

OfflineSettingsView::OfflineSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
    using namespace SpeechPaneLook;
    // Read before the widgets are built, since the switch takes its initial position from it. An
    // unset key means off.
    enabled_ = deps_.defaults->boolOr(kEnabledKey, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // Status.
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(8, 8, 8, 0);
    statusRow->setSpacing(16);
    auto* indicator = new QWidget(status);
    indicator->setFixedWidth(80);
    auto* indicatorColumn = new QVBoxLayout(indicator);
    indicatorColumn->setContentsMargins(0, 0, 0, 0);
    indicatorColumn->setAlignment(Qt::AlignHCenter);
    dot_ = new QWidget(indicator);
    // The style sheet in refresh selects the dot by this name, so the two must change together.
    dot_->setObjectName(QStringLiteral("statusDot"));
    // Half of this size is the 6px corner radius set in refresh, which makes the square a circle.
    dot_->setFixedSize(12, 12);
    dot_->setAttribute(Qt::WA_StyledBackground);
    indicatorColumn->addWidget(dot_, 0, Qt::AlignHCenter);
    QFont captionMedium = caption();
    captionMedium.setWeight(Typography::FontWeight::medium);
    // Created empty, like the language name and mark below; refresh fills them in.
    statusText_ = text({}, captionMedium, AppColors::secondaryText(), false, indicator);
    statusText_->setAlignment(Qt::AlignHCenter);
    indicatorColumn->addWidget(statusText_, 0, Qt::AlignHCenter);
    statusRow->addWidget(indicator);
    auto* divider = new QFrame(status);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(40);
    statusRow->addWidget(divider);
    auto* switchColumn = new QVBoxLayout;
    switchColumn->setSpacing(4);
    switch_ = new ToggleSwitch(tr_(QStringLiteral("Enable Native Transcription")), status);
    switch_->setFont(body());
    // Set before the signal is connected, so showing the stored value does not write it back to
    // the settings.
    switch_->setChecked(enabled_);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        enabled_ = on;
        deps_.defaults->set(kEnabledKey, on);
        refresh();
    });
    switchColumn->addWidget(switch_);
    switchColumn->addWidget(text(tr_(QStringLiteral("Uses the on-device speech recogniser (PocketSphinx).")), caption(),
                                 AppColors::secondaryText(), true, status));
    statusRow->addLayout(switchColumn, 1);
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Status")), status, this));

    // Language Support.
    auto* support = new QWidget;
    auto* supportColumn = new QVBoxLayout(support);
    supportColumn->setContentsMargins(0, 0, 0, 0);
    supportColumn->setSpacing(12);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(text(tr_(QStringLiteral("Current Language:")), body(), AppColors::secondaryText(), false, support));
    QFont medium = body();
    medium.setWeight(Typography::FontWeight::medium);
    languageText_ = text({}, medium, AppColors::primaryText(), false, support);
    languageRow->addWidget(languageText_);
    mark_ = new QLabel(support);
    languageRow->addWidget(mark_);
    languageRow->addStretch(1);
    supportColumn->addLayout(languageRow);
    readyLine_ = text(tr_(QStringLiteral("✅ Your selected language is ready for offline use.")), caption(), green(), true, support);
    supportColumn->addWidget(readyLine_);
    // An alpha of 26 out of 255 is about 10 percent, a faint tint of the warning colour.
    const QColor orange10(orange().red(), orange().green(), orange().blue(), 26);
    warningCard_ = new WindowParts::Card(orange10, WindowParts::kCardRadius, support);
    warningCard_->setObjectName(QStringLiteral("warningCard"));
    auto* cardColumn = new QVBoxLayout(warningCard_);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    cardColumn->setSpacing(8);
    cardColumn->addWidget(text(tr_(QStringLiteral("⚠️ Offline model not detected for this language.")), caption(), orange(),
                               true, warningCard_));
    // Language models here are system packages: there is no download to offer.
    cardColumn->addWidget(text(tr_(QStringLiteral("Language models are system packages (English: pocketsphinx-en-us).")),
                               caption(), AppColors::secondaryText(), true, warningCard_));
    supportColumn->addWidget(warningCard_);
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Language Support")), support, this));

    // Privacy & Processing.
    auto* privacy = new QWidget;
    auto* privacyRow = new QHBoxLayout(privacy);
    privacyRow->setContentsMargins(0, 4, 0, 4);
    privacyRow->setSpacing(12);
    privacyRow->addWidget(symbol(QStringLiteral("lock.shield.fill"), QStringLiteral("🛡"), green(), 20, privacy));
    privacyRow->addWidget(text(tr_(QStringLiteral("Processed on this computer")), headline(), AppColors::primaryText(), false, privacy));
    privacyRow->addStretch(1);
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Privacy & Processing")), privacy, this));

    // Current Limitations.
    auto* limits = new QWidget;
    auto* limitsColumn = new QVBoxLayout(limits);
    limitsColumn->setContentsMargins(0, 0, 0, 0);
    limitsColumn->setSpacing(10);
    // Each row pairs a symbol name with a glyph and an English text that is also its localisation
    // key. The glyphs are UTF-8 and must be decoded as such; the symbol names are plain ASCII.
    const struct {
        const char* icon;
        const char* glyph;
        const char* text;
    } rows[] = {
        {"bolt.slash.fill", "⚡", "Accuracy may be lower than online AI models"},
        {"text.bubble", "💬", "No automatic punctuation or advanced formatting"},
        {"globe", "🌐", "Requires downloaded language files"},
    };
    for (const auto& r : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        QLabel* icon = symbol(QString::fromLatin1(r.icon), QString::fromUtf8(r.glyph), AppColors::secondaryText(), 14, limits);
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        line->addWidget(icon);
        line->addWidget(text(tr_(QString::fromUtf8(r.text)), caption(), AppColors::secondaryText(), false, limits), 1);
        limitsColumn->addLayout(line);
    }
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Current Limitations")), limits, this));
    // Takes up the spare height, keeping the sections at the top.
    column->addStretch(1);

    // Has to come last: it ends in refresh, which writes to widgets created above.
    checkOfflineModeSupport();
}

// Tells whether the recogniser covers a locale, by exact match or by language alone. With "en_GB"
// wanted and "en-US" served the answer is yes, because the region is not required to match. No
// recogniser or an empty locale means no.
bool OfflineSettingsView::recognizerServes(const QString& locale) const {
    if (!deps_.recognizer || locale.isEmpty()) return false;
    // Underscores become dashes on both sides, so "de_DE" and "de-DE" are read as the same locale.
    const QLocale wanted(QString(locale).replace(QLatin1Char('_'), QLatin1Char('-')));
    for (const QString& served : deps_.recognizer->supportedLocales())
        if (LanguageMapper::sameLocale(served, locale) ||
            QLocale(QString(served).replace(QLatin1Char('_'), QLatin1Char('-'))).language() == wanted.language())
            return true;
    return false;
}

bool OfflineSettingsView::checkLanguageAvailabilityOnDevice(const QString& baseLanguage,
                                                            const std::optional<QString>& accent) const {
    // The accent, when given, replaces the base language in the lookup instead of refining it.
    const QString name = accent ? *accent : baseLanguage;
    if (const auto found = deps_.languages->getLanguageFromDisplayName(name)) {
        // A language that exists but has no recogniser here is not served by
        // the system locale's recogniser either.
        const auto session = deps_.languages->getSpeechRecognizer(*found);
        return session.has_value() && recognizerServes(session->locale);
    }
    // Reached when the catalogue does not know the name; the system locale then stands in for it.
    return recognizerServes(deps_.systemLocale);
}

// Reads the stored language and accent, then updates the shown name and the availability together,
// so the label and its mark describe the same choice. With no stored language the detected system
// language is used.
void OfflineSettingsView::checkOfflineModeSupport() {
    const std::optional<QString> stored = deps_.defaults->stringValue(LanguageService::kSelectedLanguageKey);
    const QString language = stored ? *stored : LanguageService::detectSystemLanguage().name;
    const std::optional<QString> accent = deps_.defaults->stringValue(LanguageService::kSelectedAccentKey);
    // A non-empty accent takes precedence over the language for the name on display.
    const QString name = accent && !accent->isEmpty() ? *accent : language;
    // Stored names are catalogue keys ("german"): shown as the catalogue names them.
    const auto found = deps_.languages->getLanguageFromDisplayName(name);
    // Falls back to the stored name when the catalogue has no entry or an entry without a display
    // name, so the label still says something.
    languageName_ = found && !found->displayName.isEmpty() ? found->displayName : name;
    available_ = checkLanguageAvailabilityOnDevice(language, accent);
    refresh();
}

// Rewrites every changing widget from the current fields, so it can be called again at any time
// after construction.
void OfflineSettingsView::refresh() {
    using namespace SpeechPaneLook;
    const Status status = statusFor(enabled_, available_);
    const QColor color = statusColor(status);
    // The dot is filled with the solid status colour and ringed with the same colour at half
    // opacity.
    dot_->setStyleSheet(QStringLiteral("#statusDot { background: %1; border-radius: 6px; border: 2px solid %2; }")
                            .arg(color.name(), withAlpha(color, 128)));
    statusText_->setText(tr_(statusText(status)));
    languageText_->setText(languageName_);
    const QString markName = available_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
    // A temporary label without a parent, so it must be deleted here once its contents have been
    // copied to mark_.
    QLabel* fresh = symbol(markName, available_ ? QStringLiteral("✓") : QStringLiteral("⚠"), available_ ? green() : orange(), 14);
    mark_->setObjectName(markName);
    // With no pixmap the glyph is shown as text, and its font and colour have to be copied too.
    // QLabel holds either text or a pixmap, so setting one replaces what the previous refresh
    // left.
    if (fresh->pixmap().isNull()) {
        mark_->setText(fresh->text());
        mark_->setFont(fresh->font());
        mark_->setPalette(fresh->palette());
    } else {
        mark_->setPixmap(fresh->pixmap());
    }
    delete fresh;
    mark_->setToolTip(available_ ? tr_(QStringLiteral("Language pack installed and ready"))
                                 : tr_(QStringLiteral("Language pack missing or not supported")));
    // Exactly one of the ready line and the warning card is shown, whatever the switch says: with
    // the feature off and the model missing, the dot reads "Disabled" while the card still
    // appears.
    readyLine_->setVisible(available_);
    warningCard_->setVisible(!available_);
}
