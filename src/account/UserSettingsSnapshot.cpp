// How the settings snapshot is read from the local settings.
#include "account/RegionNames.h"
#include "account/UserAccountService.h"
#include "account/UserSettingsService.h"

#include "app/DeviceUUIDManager.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "model/ContextSettings.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QLocale>
#include <QTimeZone>

// An empty answer from the injected d_.localeName hook counts as none, and the system locale then
// decides. The name has two uses here: it picks the language in which getRegionCode compares
// region names, and baseSnapshot sends it as systemLanguage.
QString UserSettingsService::localeName() const {
    const QString name = d_.localeName ? d_.localeName() : QString();
    return name.isEmpty() ? QLocale::system().name() : name;
}

// Tries three lookups in order: the accent by its display name, forLanguage as an accent name,
// then UserAccountService. An accent the mapper does not know falls through to the next lookup
// instead of failing.
QString UserSettingsService::getLanguageCode(const QString& forLanguage, const std::optional<QString>& accent) const {
    // The service expects a locale-form code ("en-IN"): a mapped language's locale
    // when it has one, else its recognition code.
    auto codeOf = [](const LanguageMapper::Language& l) { return l.primaryLocale.value_or(l.whisperCode); };
    if (accent && !accent->isEmpty())
        if (auto mapped = d_.languages->getLanguageFromDisplayName(*accent)) return codeOf(*mapped);
    if (auto mapped = d_.languages->getLanguageFromAccentName(forLanguage)) return codeOf(*mapped);
    // A language chosen by its own name ("german"): the same code the account refresh sends.
    return UserAccountService::getLanguageCode(forLanguage, accent);
}

// Works backwards from the stored display name: each ISO code is rendered in the current locale
// and compared exactly, so forRegion has to be spelled as that locale spells it. The first match
// wins, and a name that matches no code gives "US".
QString UserSettingsService::getRegionCode(const QString& forRegion) const {
    const QString locale = localeName();
    for (const QString& code : RegionNames::isoRegionCodes())
        if (RegionNames::displayName(code, locale) == forRegion) return code;
    return QStringLiteral("US");
}

// Only the zone id is returned; the abbreviation and the offset serve the log.
QString UserSettingsService::getSystemTimezone() const {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // Abbreviation and offset depend on the moment as well as the zone, since daylight saving
    // changes both, so they are asked for one shared instant.
    const QDateTime now = d_.clock->now();
    const QString abbreviation = zone.abbreviation(now);
    Log::line(QStringLiteral("🕒 UserSettings: System timezone: ") + id);
    Log::line(QStringLiteral("🕒 UserSettings: Timezone abbreviation: ") +
              (abbreviation.isEmpty() ? QStringLiteral("N/A") : abbreviation));
    // Integer division keeps whole hours: 19800 seconds (UTC+5:30) is logged as 5.
    Log::line(QStringLiteral("🕒 UserSettings: GMT offset: %1 hours").arg(zone.offsetFromUtc(now) / 3600));
    return id;
}

// The key is revealed just long enough for keyHintsFor to derive the hints, so callers get a
// prefix and suffix and not the key.
std::optional<KeyHints> UserSettingsService::storedKeyHints(const std::optional<QString>& provider) const {
    if (!provider) return std::nullopt;
    return keyHintsFor(d_.aiKeys->loadAPIKey(*provider).reveal());
}

// The part shared by quickSnapshot and fullSnapshot. Texts read without value_or stay unset when
// nothing is stored, so the payload can tell "not chosen" from a default.
UserSettingsPayload UserSettingsService::baseSnapshot(bool contextAlwaysPresent) const {
    const Defaults& s = *d_.defaults;
    auto text = [&s](const char* key) { return s.stringValue(QLatin1String(key)); };
    UserSettingsPayload p;
    p.deviceUuid = d_.deviceIds->getOrCreateDeviceUUID();
    UserPreferences& pr = p.preferences;
    pr.language = text("SelectedLanguage").value_or(QStringLiteral("english"));
    pr.languageAccent = text("SelectedLanguageAccent");
    pr.accent = pr.languageAccent;
    // Language and accent must be filled in before this line, as the code is derived from them;
    // regionCode depends on region in the same way.
    pr.languageCode = getLanguageCode(pr.language, pr.languageAccent);
    pr.region = text("SelectedRegion").value_or(QStringLiteral("United States"));
    pr.regionCode = getRegionCode(pr.region);
    pr.timezone = getSystemTimezone();
    pr.profession = text("SelectedProfession").value_or(QStringLiteral("general"));
    pr.specialty = text("SelectedSpecialty");
    // The two branches fill the same seven fields: one from a loaded ContextSettings object, the
    // other key by key, where a key that was not stored leaves its field unset.
    if (contextAlwaysPresent) {
        const ContextSettings c = ContextSettings::load(s);
        pr.meetingLink = c.meetingLink;
        pr.googleMap = c.googleMap;
        pr.address = c.address;
        pr.phone = c.phoneNumber;
        pr.miscellaneous = c.miscellaneous;
        pr.email = c.email;
        pr.name = c.name;
    } else {
        pr.meetingLink = s.stringValue(ContextSettings::kMeetingLinkKey);
        pr.googleMap = s.stringValue(ContextSettings::kGoogleMapKey);
        pr.address = s.stringValue(ContextSettings::kAddressKey);
        pr.phone = s.stringValue(ContextSettings::kPhoneNumberKey);
        pr.miscellaneous = s.stringValue(ContextSettings::kMiscellaneousKey);
        pr.email = s.stringValue(ContextSettings::kEmailKey);
        pr.name = s.stringValue(ContextSettings::kNameKey);
    }
    pr.selectedSearchProvider = text("SelectedSearchProvider");
    pr.aiProvidersEnabled = s.boolOr(QStringLiteral("ai_providers_enabled"), false);
    pr.selectedAIProvider = text("selected_ai_provider");
    pr.selectedAIModel = text("selected_ai_model");
    pr.systemLanguage = localeName();

    TranslationPreferences& t = p.translation;
    t.targetLanguage = text("translation_target_language");
    t.tone = text("translation_tone");
    t.style = text("translation_style_id");
    t.enhanceText = s.boolOr(QStringLiteral("translation_enhance_text"), false);
    t.preserveFormatting = s.boolOr(QStringLiteral("translation_preserve_formatting"), false);
    return p;
}

// Leaves out key hints and dictionary settings, so it does not load the API key.
UserSettingsPayload UserSettingsService::quickSnapshot() const { return baseSnapshot(true); }

UserSettingsPayload UserSettingsService::fullSnapshot() const {
    UserSettingsPayload p = baseSnapshot(false);
    // With no provider selected, prefix and suffix keep the values a fresh payload starts with.
    if (auto hints = storedKeyHints(p.preferences.selectedAIProvider)) {
        p.preferences.aiApiKeyPrefix = hints->prefix;
        p.preferences.aiApiKeySuffix = hints->suffix;
    }
    p.dictionarySettings = d_.dictionary->dictionarySettingsForPush();
    return p;
}
