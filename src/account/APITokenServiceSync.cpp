// Applying the account data of a validated reply to the device.
#include "account/APITokenService.h"

#include "actions/ActionService.h"
#include "app/NotificationCenter.h"
#include "dictionary/DictionaryManager.h"
#include "model/ContextSettings.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QUuid>
#include <QVariantMap>

namespace {
// Matching is exact and case-sensitive. Any other text, the empty one included, falls back to
// keepSpaces, so an unknown option leaves spacing alone.
SpacingOption spacingFromWire(const QString& wire) {
    if (wire == "trimLeft") return SpacingOption::trimLeft;
    if (wire == "trimRight") return SpacingOption::trimRight;
    if (wire == "trimBoth") return SpacingOption::trimBoth;
    return SpacingOption::keepSpaces;
}
}  // namespace

// The token, dictionary and settings are applied before this returns. Only the actions step works
// through a callback, so it comes last and carries the end of the sync.
void APITokenService::syncDataFromServer(const Secret& token, const UserAccountResponse& reply,
                                         std::function<void()> done) {
    saveValidatedToken(token, reply);
    syncDictionaryFromAPIResponse(reply);
    syncSettingsFromAPIResponse(reply);
    syncActionsFromAPI([this, done] {
        // Posted after the actions step has called back, so listeners find the dictionary and
        // settings already applied; `done` follows the notice.
        if (d_.notifications) d_.notifications->post(kTokenUpdated, QVariantMap{{"skipAutoValidation", true}});
        if (done) done();
    });
}

// A reply without a dictionary leaves the present rules untouched, while one with an empty entry
// list still hands over an empty list.
void APITokenService::syncDictionaryFromAPIResponse(const UserAccountResponse& reply) {
    if (!reply.user.dictionary) {
        Log::line(QStringLiteral("ℹ️ APITokenService: No dictionary data in API response"));
        return;
    }
    // One time for the whole batch, so its rules share createdAt and updatedAt; it is a null
    // QDateTime without a clock.
    const QDateTime now = d_.clock ? d_.clock->now() : QDateTime();
    QList<WordReplacement> rules;
    int enabled = 0;
    for (const UserDictionaryEntry& e : reply.user.dictionary->entries) {
        WordReplacement w;
        // Ids are new on each sync, so an id kept from an earlier sync matches none of these
        // rules.
        w.id = QUuid::createUuid();
        // The terms become one text: "colour" and "color" are stored as "colour|color".
        w.searchTerms = e.searchTerms.join('|');
        w.replacement = e.replacement;
        w.isEnabled = e.isEnabled;
        w.createdAt = now;
        w.updatedAt = now;
        w.spacingOption = spacingFromWire(e.spacingOption);
        w.type = e.type;
        enabled += e.isEnabled ? 1 : 0;
        rules << w;
    }
    if (d_.dictionary) d_.dictionary->setReplacementsFromAPI(rules, reply.user.dictionary->isGloballyEnabled);
    Log::line(QStringLiteral("✅ APITokenService: Applied %1 dictionary entries (%2 enabled, %3 disabled)")
                  .arg(rules.size())
                  .arg(enabled)
                  .arg(rules.size() - enabled));
}

void APITokenService::syncSettingsFromAPIResponse(const UserAccountResponse& reply) {
    if (!reply.user.preferences) {
        Log::line(QStringLiteral("ℹ️ APITokenService: No preferences data in API response"));
        return;
    }
    const APIUserPreferences& p = *reply.user.preferences;
    // Pairs each optional with its settings key by pointer, so the table copies no text.
    const std::pair<const std::optional<QString>*, const char*> fields[] = {
        {&p.name, "context_name"},         {&p.email, "context_email"},
        {&p.phone, "context_phone_number"}, {&p.meetingLink, "context_meeting_link"},
        {&p.address, "context_address"},   {&p.googleMap, "context_google_map"},
        {&p.miscellaneous, "context_miscellaneous"}, {&p.language, "SelectedLanguage"},
        {&p.languageAccent, "SelectedLanguageAccent"}, {&p.region, "SelectedRegion"},
        {&p.profession, "SelectedProfession"},     {&p.timezone, "SelectedTimezone"}};
    // An absent or empty field keeps the value already in the settings; a reply cannot blank one
    // by sending "".
    if (d_.defaults)
        for (const auto& [value, key] : fields)
            if (*value && !(*value)->isEmpty()) d_.defaults->set(QString::fromLatin1(key), **value);
    // Must follow the loop above, because the context is loaded from the settings just written.
    if (d_.context && d_.defaults) d_.context->setSettings(ContextSettings::load(*d_.defaults));
    if (d_.applyWebhook) d_.applyWebhook(p);
    if (d_.defaults) d_.defaults->flush();
}

// `done` gets no result to tell success from failure. Without an action service it runs at once,
// before this returns.
void APITokenService::syncActionsFromAPI(std::function<void()> done) {
    if (!d_.actions) {
        if (done) done();
        return;
    }
    d_.actions->fetchActions(this, [done] {
        if (done) done();
    });
}

void APITokenService::resetWebhookSettings() {
    // One account's endpoint and secret must not serve the next.
    if (d_.resetWebhook) d_.resetWebhook();
}
