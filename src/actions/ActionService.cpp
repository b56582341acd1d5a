// The action service's state: catalogue, cache, switches, own actions and the push.
#include "actions/ActionService.h"

#include "account/UserSettingsService.h"
#include "app/AppConfiguration.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>

namespace {
// What the reader's failure tells the user.
const QString kNotACatalogue = QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// Takes the list by value, so sorting leaves the caller's list alone. The keys b and a come out as
// ["a", "b"], and an empty list as [].
QString listed(QStringList keys) {
    std::sort(keys.begin(), keys.end());
    QStringList quoted;
    for (const QString& k : keys) quoted << u'"' + k + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// Compares by Unicode scalar values, not by locale.
bool scalarLess(const QString& a, const QString& b) {
    // QString's own comparison works on UTF-16 units, where characters above U+FFFF are stored as
    // surrogates from 0xD800 on. U+1F4E6 would then sort before U+FF01; as scalars, 0x1F4E6 is
    // greater than 0xFF01 and sorts after it.
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
}  // namespace

// With empty dependencies the accessors below fall back to the shared objects.
ActionService::ActionService(QObject* parent) : ActionService(Dependencies{}, parent) {}

ActionService::ActionService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // The stored state is read on the next turn of the loop; until then it is the initial one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // loadSettings() also restores the cached catalogue. As `this` is the context of the
            // queued call, the call is dropped if the service is destroyed before the loop gets to
            // it.
            loadSettings();
            loadCustomActions();
        },
        Qt::QueuedConnection);
}

ActionService::~ActionService() {
    // clock() can be null when neither the dependencies nor the platform supply one, so it is
    // tested before use here and wherever the time is needed.
    if (Clock* c = clock())
        for (quint64 timer : std::as_const(testTimers_)) c->cancel(timer);
}

ActionService& ActionService::shared() {
    // Created on first use and never deleted, so its destructor does not run at exit, when other
    // shared objects may already be gone.
    static ActionService* instance = new ActionService;
    return *instance;
}

// These accessors choose on each call between the injected object and the shared one, so nothing
// shared is touched until it is needed. An injected object is held by plain pointer and must
// outlive its use here.
Defaults& ActionService::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }
Clock* ActionService::clock() const { return d_.clock ? d_.clock : Platform::shared().clock; }
HttpSession& ActionService::session() const { return d_.session ? *d_.session : HttpSession::systemShared(); }
ScriptRunner* ActionService::scripts() const { return d_.scripts ? d_.scripts : Platform::shared().scriptRunner; }
Workspace* ActionService::workspace() const { return d_.workspace ? d_.workspace : Platform::shared().workspace; }
bool ActionService::debugOptions() const {
    return d_.showDebugOptions ? d_.showDebugOptions() : AppConfiguration::Features::Debug::showDebugOptions(defaults());
}
// Built afresh from the defaults each time, so a changed service address takes effect on the next
// fetch. It also decides whether the cache still counts as this service's own.
QUrl ActionService::catalogueUrl() const { return ServiceEndpoints::apiUrl(defaults(), QStringLiteral("/api/actions")); }

// --- settings -------------------------------------------------------------------

void ActionService::loadSettings() {
    // The global switch is on until the user has stored another choice.
    isGlobalActionEnabled_ = defaults().boolOr(kGlobalActionKey, true);
    if (const std::optional<QByteArray> data = defaults().dataValue(kActionStatesKey)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*data);
        if (doc.isObject()) {
            QMap<QString, bool> states;
            bool ok = true;
            const QJsonObject o = doc.object();
            for (auto it = o.begin(); it != o.end() && ok; ++it) {
                // The stored switches are taken all or none: the first value that is not a boolean
                // ends the loop, and the partly filled map is discarded.
                ok = it.value().isBool();
                states.insert(it.key(), it.value().toBool());
            }
            if (ok) actionEnabledStates_ = std::move(states);
        }
    }
    emit switchesChanged();
    // Must come after the stored switches are in place. processActionResponse() seeds switches for
    // ids it does not find and saves the result, so running it first would write catalogue
    // defaults over the user's stored choices.
    loadCachedActions();
}

// Writes both the global switch and the whole map each time. The map is stored as a flat object
// from id to true or false, the form loadSettings() expects.
void ActionService::saveSettings() {
    defaults().set(kGlobalActionKey, isGlobalActionEnabled_);
    QJsonObject o;
    for (auto it = actionEnabledStates_.begin(); it != actionEnabledStates_.end(); ++it) o.insert(it.key(), it.value());
    defaults().set(kActionStatesKey, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void ActionService::toggleGlobalAction(bool enabled) {
    isGlobalActionEnabled_ = enabled;
    saveSettings();
    emit switchesChanged();
    // The post waits for the next turn of the loop, after the switchesChanged() handlers have run.
    // The centre is held by QPointer because it may be destroyed in between; the post is then
    // skipped.
    QPointer<NotificationCenter> center(d_.notifications ? d_.notifications : &NotificationCenter::shared());
    QMetaObject::invokeMethod(
        this,
        [center] {
            if (center) center->post(kGlobalActionStateChanged);
        },
        Qt::QueuedConnection);
}

void ActionService::toggleAction(const QString& id, bool enabled) {
    // The id is not checked against the catalogue, so a choice can be stored for an action that is
    // not currently listed. Unlike the global switch, this change is also pushed to the server.
    actionEnabledStates_.insert(id, enabled);
    saveSettings();
    emit switchesChanged();
    scheduleSync();
}

// The stored switch wins, then the catalogue's own `enabled`, and an unknown id counts as off. Own
// actions are not searched here; their state is in CustomAction::enabled.
bool ActionService::isActionEnabled(const QString& id) const {
    if (const auto it = actionEnabledStates_.constFind(id); it != actionEnabledStates_.constEnd()) return *it;
    for (const QList<Action>& list : actions_)
        for (const Action& a : list)
            if (a.id == id) return a.enabled;
    return false;
}

// This default goes by slug alone and ignores the catalogue's `enabled`. buildPreferences() uses
// it for an action that has no stored switch.
bool ActionService::getDefaultActionState(const QString& id) const {
    for (const QList<Action>& list : actions_)
        for (const Action& a : list)
            if (a.id == id) return a.slug == QLatin1String("compose");
    return false;
}

QList<ActionCategoryInfo> ActionService::availableCategories() const {
    QList<ActionCategoryInfo> list;
    for (auto it = categories_.begin(); it != categories_.end(); ++it) list.append({it.key(), it->displayName, it->icon});
    // The stable sort keeps categories with equal display names in the order of their keys, which
    // is how the map delivers them.
    std::stable_sort(list.begin(), list.end(), [](const ActionCategoryInfo& a, const ActionCategoryInfo& b) {
        return scalarLess(a.displayName, b.displayName);
    });
    return list;
}

// --- catalogue ------------------------------------------------------------------

void ActionService::fetchActions(QObject* context, std::function<void()> done) {
    // A count instead of a flag, because fetches can overlap: with two running, the first to
    // finish takes it from 2 to 1 and loading still shows. Every path below must therefore reach
    // `finish` once.
    ++loadingCount_;
    errorMessage_.reset();
    emit loadingChanged();
    const QUrl url = catalogueUrl();
    Log::line(QStringLiteral("🌐 Fetching actions from: ") + url.toString());
    // A null `guard` alone could mean that no context was given or that it has been destroyed.
    // Remembering which one applies lets a call without a context still get its `done`.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto finish = [this, hasContext, guard, done](std::optional<QString> error) {
        // Runs before the context is looked at, so the loading count and the error are settled
        // even when the caller has gone. Only `done` is withheld then.
        finishFetch(std::move(error));
        if (hasContext && !guard) return;
        if (done) done();
    };
    // The catalogue carries scripts that run here: take it only from the service over https.
    if (!ServiceEndpoints::isPermittedRequestUrl(url)) {
        const QString why = QStringLiteral("the catalogue is only fetched over https");
        Log::line(QStringLiteral("❌ Failed to fetch actions: ") + why);
        // Queued so that `done` does not run inside fetchActions(), before the caller has returned
        // from it.
        QMetaObject::invokeMethod(this, [finish, why] { finish(why); }, Qt::QueuedConnection);
        return;
    }
    HttpRequest request;
    request.url = url;
    session().send(std::move(request), this, [this, url, finish](const HttpResponse& r) {
        // A transport failure carries no usable reply, so it is handled before status and body.
        // The catalogue held so far stays in use.
        if (r.failure) {
            Log::line(QStringLiteral("❌ Failed to fetch actions: ") + r.failure->description);
            return finish(r.failure->description);
        }
        if (r.status > 0) Log::line(QStringLiteral("🌐 HTTP Status: %1").arg(r.status));
        Log::line(QStringLiteral("🌐 Response data size: %1 bytes").arg(r.body.size()));
        // Stateless makes a sequence cut off at the end count as an error instead of being kept
        // for a next call. The preview is therefore logged only when the whole body is valid
        // UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens when the result is assigned to a QString, so the type must be
        // spelled out for hasError() below to be meaningful.
        const QString text = decoder.decode(r.body);
        if (!decoder.hasError()) Log::line(QStringLiteral("🌐 Response preview: ") + text.left(500));
        // Only a successful reply may replace what is held.
        if (r.status < 200 || r.status > 299) {
            const QString why = QStringLiteral("HTTP %1").arg(r.status);
            Log::line(QStringLiteral("❌ Failed to fetch actions: ") + why);
            return finish(why);
        }
        QString error;
        const std::optional<ActionResponse> response = ActionResponse::decode(r.body, &error);
        if (!response) {
            Log::line(QStringLiteral("❌ Failed to fetch actions: ") + error);
            Log::line(QStringLiteral("❌ Decoding error details: ") + error);
            // The reader's precise reason goes to the log; the user sees the general sentence.
            return finish(kNotACatalogue);
        }
        Log::line(QStringLiteral("✅ Successfully decoded ActionResponse"));
        // A reply without this platform's actions would leave the cache with nothing.
        if (processActionResponse(*response)) cacheActions(*response, url);
        // A reply without actions for this platform also ends as a success: the old catalogue
        // stays and no error is shown.
        finish(std::nullopt);
    });
}

// A success leaves errorMessage_ as it is; it was already cleared when the fetch began. The prefix
// and the reason are looked up separately, so a reason without a translation of its own can still
// follow a translated prefix.
void ActionService::finishFetch(std::optional<QString> error) {
    if (error)
        errorMessage_ = LocalizationService::shared().localizedString(QStringLiteral("Failed to fetch actions: ")) +
                        LocalizationService::shared().localizedString(*error);
    if (loadingCount_ > 0) --loadingCount_;
    emit loadingChanged();
}

// Used for a fresh reply and for the cache alike. Returns false and changes nothing when the
// response has no actions for this platform, which tells fetchActions() not to cache it.
bool ActionService::processActionResponse(const ActionResponse& response) {
    if (!response.mac) {
        Log::line(QStringLiteral("⚠️ No platform actions found for current platform"));
        return false;
    }
    const PlatformActions& p = *response.mac;
    // The catalogue is replaced, not merged: a table that could not be read becomes empty even if
    // an earlier one was held, and categories absent from the reply are gone.
    categories_ = p.categories.value_or(QMap<QString, CategoryInfo>{});
    permissions_ = p.permissions.value_or(QMap<QString, PermissionInfo>{});
    actions_ = p.actionsByCategory;
    Log::line(QStringLiteral("📦 Processed dynamic actions:"));
    Log::line(QStringLiteral("   📂 Categories: ") + listed(categories_.keys()));
    Log::line(QStringLiteral("   🔑 Permissions: ") + listed(permissions_.keys()));
    Log::line(QStringLiteral("   ⚡ Actions by category:"));
    for (auto it = actions_.begin(); it != actions_.end(); ++it)
        Log::line(QStringLiteral("      %1: %2 actions").arg(it.key()).arg(it->size()));
    // The user's choice outlives a new catalogue: only missing switches are seeded.
    for (const QList<Action>& list : std::as_const(actions_))
        for (const Action& a : list)
            if (!actionEnabledStates_.contains(a.id)) actionEnabledStates_.insert(a.id, a.enabled);
    // Stores the seeded switches too. An action first seen with enabled = true keeps that switch
    // when a later catalogue says false, because its id is then already in the map.
    saveSettings();
    emit catalogueChanged();
    emit switchesChanged();
    return true;
}

void ActionService::cacheActions(const ActionResponse& response, const QUrl& origin) {
    // Stores the response as decoded, with its other platforms, not the raw body. Parts that were
    // dropped in reading are therefore not in the cache.
    defaults().set(kActionsCacheKey, response.encode());
    // Without a matching origin loadCachedActions() ignores the cached data, so the two keys have
    // to be written together.
    defaults().set(kActionsCacheOriginKey, origin.toString());
}

void ActionService::loadCachedActions() {
    const std::optional<QByteArray> data = defaults().dataValue(kActionsCacheKey);
    if (!data) {
        Log::line(QStringLiteral("📦 No cached actions found"));
        return;
    }
    // The cache holds scripts: use it only if it came from the catalogue address as it is now.
    const QUrl origin(defaults().stringOr(kActionsCacheOriginKey));
    // If the service address was changed since the cache was written, the old catalogue is passed
    // over until a fetch succeeds. The stored data is left in place, so it counts again if the
    // address is changed back.
    if (!ServiceEndpoints::isPermittedRequestUrl(origin) || origin != catalogueUrl()) {
        Log::line(QStringLiteral("⚠️ Ignoring cached actions that did not come from ") + catalogueUrl().toString());
        return;
    }
    const std::optional<ActionResponse> response = ActionResponse::decode(*data);
    if (!response) {
        Log::line(QStringLiteral("📦 No cached actions found"));
        return;
    }
    Log::line(QStringLiteral("📦 Loading cached actions..."));
    // The result is not needed: if the cache lacks this platform, the state simply stays as it
    // was.
    processActionResponse(*response);
}

// --- own actions ----------------------------------------------------------------

void ActionService::loadCustomActions() {
    const std::optional<QByteArray> data = defaults().dataValue(kCustomActionsKey);
    // Nothing stored means no own actions yet, so the list stays empty and no change is signalled.
    if (!data) return;
    const std::optional<CustomAction::StoredList> stored = CustomAction::decodeList(*data);
    if (!stored) {
        // Not a list at all: kept aside before anything overwrites it.
        damagedCustomActions_ = *data;
        Log::line(QStringLiteral("⚠️ Stored custom actions could not be read; they are kept under ") +
                  kUnreadableCustomActionsKey);
        return;
    }
    customActions_ = stored->actions;
    // Entries that could not be read are carried along and handed to encodeList() on each save, so
    // that saving the readable ones does not drop them.
    unreadableCustomActions_ = stored->unreadable;
    Log::line(QStringLiteral("📦 Loaded %1 custom actions").arg(customActions_.size()));
    if (!stored->whole)
        Log::line(QStringLiteral("⚠️ %1 stored custom actions could not be read and are kept as they are")
                      .arg(unreadableCustomActions_.size()));
    emit customActionsChanged();
}

void ActionService::saveCustomActions() {
    // The first save after an unreadable load moves the old bytes to their own key before the line
    // below replaces them. The reset makes this happen once, so later saves do not write the copy
    // again.
    if (damagedCustomActions_) {
        defaults().set(kUnreadableCustomActionsKey, *damagedCustomActions_);
        damagedCustomActions_.reset();
    }
    defaults().set(kCustomActionsKey, CustomAction::encodeList(customActions_, unreadableCustomActions_));
    Log::line(QStringLiteral("💾 Saved %1 custom actions").arg(customActions_.size()));
}

void ActionService::addCustomAction(const QString& title, const QString& trigger, const QString& script,
                                    const QString& executionType) {
    CustomAction c;
    // Upper case without braces, 36 characters. The id is the only handle the update, delete and
    // toggle methods use to find the action.
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    c.title = title;
    c.trigger = trigger;
    c.script = script;
    c.executionType = executionType;
    c.createdAt = clock() ? clock()->now() : QDateTime::currentDateTimeUtc();
    c.enabled = true;
    customActions_.append(c);
    // The signal comes before the save, so its handlers already see the new list while the stored
    // one is still the old.
    emit customActionsChanged();
    saveCustomActions();
    Log::line(QStringLiteral("✅ Added custom action: ") + title);
    scheduleSync();
}

void ActionService::updateCustomAction(const QString& id, const QString& title, const QString& trigger,
                                       const QString& script, const QString& executionType) {
    const auto it = std::find_if(customActions_.begin(), customActions_.end(),
                                 [&id](const CustomAction& c) { return c.id == id; });
    // An unknown id changes nothing: no signal, no save and no push.
    if (it == customActions_.end()) return;
    it->title = title;
    it->trigger = trigger;
    it->script = script;
    it->executionType = executionType;
    // An edit renews createdAt, so it holds the time of the last edit rather than of the first
    // save. The id and the enabled switch are kept.
    it->createdAt = clock() ? clock()->now() : QDateTime::currentDateTimeUtc();
    emit customActionsChanged();
    saveCustomActions();
    Log::line(QStringLiteral("✅ Updated custom action: ") + title);
    scheduleSync();
}

void ActionService::deleteCustomAction(const QString& id) {
    // Removes every entry with this id. With no match the list is unchanged, but the signal, the
    // save and the push still follow.
    customActions_.removeIf([&id](const CustomAction& c) { return c.id == id; });
    emit customActionsChanged();
    saveCustomActions();
    Log::line(QStringLiteral("🗑️ Deleted custom action: ") + id);
    scheduleSync();
}

void ActionService::toggleCustomAction(const QString& id, bool enabled) {
    const auto it = std::find_if(customActions_.begin(), customActions_.end(),
                                 [&id](const CustomAction& c) { return c.id == id; });
    if (it == customActions_.end()) return;
    // Own actions carry their switch in the record itself, so it is stored with the list and not
    // in actionEnabledStates_. createdAt is left alone, unlike in an update.
    it->enabled = enabled;
    emit customActionsChanged();
    saveCustomActions();
    scheduleSync();
}

// --- the push -------------------------------------------------------------------

void ActionService::scheduleSync() {
    // Queued so that the code making the change returns before the push starts. Two changes in the
    // same turn queue two calls; the first push already carries both, and the second call marks
    // one more if that push is still running.
    QMetaObject::invokeMethod(this, [this] { syncActionPreferencesToServer(); }, Qt::QueuedConnection);
}

// Returns the enabled actions only, while `total` counts all of them for the log. With 5 catalogue
// actions of which 3 are on, and 2 own actions of which 1 is on, total is 7 and 4 are returned.
// `total` must not be null.
QList<ActionPreference> ActionService::buildPreferences(int* total) const {
    QList<ActionPreference> all;
    for (const QList<Action>& list : actions_)
        for (const Action& a : list) {
            const auto state = actionEnabledStates_.constFind(a.id);
            const bool enabled = state != actionEnabledStates_.constEnd() ? *state : getDefaultActionState(a.id);
            // Catalogue actions go without execution type and script. Own actions, added below,
            // carry both, and their slug is derived from the trigger.
            all.append(ActionPreference{a.id, a.slug, a.name, a.trigger, enabled, std::nullopt, std::nullopt});
        }
    for (const CustomAction& c : customActions_)
        all.append(ActionPreference{c.id, CustomAction::slugFor(c.trigger), c.title, c.trigger, c.enabled,
                                    c.executionType, c.script});
    *total = int(all.size());
    QList<ActionPreference> kept;
    for (const ActionPreference& p : all)
        if (p.enabled) kept.append(p);
    return kept;
}

void ActionService::syncActionPreferencesToServer() {
    // One push at a time, in the order of the changes; changes made meanwhile are
    // sent together by one more push of the state as it is then.
    if (syncInFlight_) {
        syncPending_ = true;
        return;
    }
    syncInFlight_ = true;
    Log::line(QStringLiteral("🔄 Syncing action preferences to server..."));
    int total = 0;
    // A snapshot of the state now. Changes made while it is on its way are not in it, which is why
    // syncPending_ exists.
    QList<ActionPreference> kept = buildPreferences(&total);
    Log::line(QStringLiteral("📋 Syncing %1 enabled action preferences (out of %2 total)").arg(kept.size()).arg(total));
    // The answer may arrive after the service has been destroyed; `done` then finds `self` null
    // and touches nothing.
    QPointer<ActionService> self(this);
    auto done = [self](bool result, std::optional<QString> error) {
        if (!self) return;
        if (error) Log::line(QStringLiteral("❌ Error syncing action preferences: ") + *error);
        else if (result) Log::line(QStringLiteral("✅ Action preferences synced successfully"));
        else Log::line(QStringLiteral("❌ Failed to sync action preferences"));
        // Must be cleared before the follow-up push, which would otherwise see a push in flight,
        // mark itself pending and never start. It is cleared on failure too, so a failed push does
        // not block later ones.
        self->syncInFlight_ = false;
        if (self->syncPending_) {
            // Cleared before the call, so that only changes made during the new push ask for
            // another. Five toggles during one push thus lead to a single further push. A failure
            // alone is not retried; the next change sends the full state again.
            self->syncPending_ = false;
            self->syncActionPreferencesToServer();
        }
    };
    if (d_.syncActions) {
        // The injected function takes the place of the settings service and must call `done` when
        // it finishes; until then further changes are only marked as pending.
        d_.syncActions(std::move(kept), done);
        return;
    }
    UserSettingsService::shared().syncActionsToServer(
        std::move(kept), [done](bool result, std::optional<SettingsPushFailure> failure) {
            // Without a token nothing was sent: a plain "no", not an error.
            if (failure && failure->error && failure->error->kind == UserSettingsError::Kind::noAPIToken)
                return done(false, std::nullopt);
            // Brings the service's answer into the form `done` expects: the failure's description
            // if there is one, otherwise only the yes or no.
            done(result, failure ? std::optional<QString>(failure->description()) : std::nullopt);
        });
}
