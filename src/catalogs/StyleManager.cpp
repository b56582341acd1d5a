/*
 * Keeps the style list, the per-application rules and the four switches in memory, writes them to
 * the settings and sends them to the service. Construction loads styles, rules and switches in
 * turn, then may start a catalogue fetch whose reply is merged into the list. An edit of the
 * styles changes a copy, publishes it with a signal, saves it and then requests a push. Pushes run
 * in two lanes, one for the styles with the switches and one for the rules. Replacing both lists
 * at once and merging a catalogue save the result without pushing it.
 */
#include "catalogs/StyleManager.h"

#include "account/UserSettingsService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {
const QString kCustomGroup = QStringLiteral("Custom");
// Compared with the lower-cased identifier text during a merge; only the last twelve digits may
// differ.
const QString kSupersededPrefix = QStringLiteral("00000000-0000-0000-0000-");
constexpr int kFetchTimeoutMs = 10'000;

// Plain text order: scalar values after canonical composition.
bool textLess(const QString& a, const QString& b) {
    // Composition makes a one-character "é" equal to "e" plus a combining accent. Comparing UCS-4
    // values rather than UTF-16 units puts characters above U+FFFF last, where surrogates would
    // sort ahead of U+E000 to U+FFFF. Case counts, so "Zebra" comes before "apple".
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// Key and category stay unset, which is how the merge later tells these styles from catalogue
// items.
Style makeStyle(const QString& name, const QString& instruction, bool processingDefault = false) {
    Style s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.instruction = instruction;
    s.isDefault = processingDefault;
    s.isProcessingDefault = processingDefault;
    return s;
}

// A built-in style as shipped: no key, no category, its shipped name and instruction.
bool isUnchangedBuiltIn(const Style& s) {
    // Compares texts and not identifiers, because the built-ins get new identifiers at every call.
    // Editing either the name or the instruction is enough to make a built-in count as the user's
    // own.
    if (s.key || s.category) return false;
    for (const Style& b : StyleManager::builtInStyles())
        if (b.name == s.name && b.instruction == s.instruction) return true;
    return false;
}

// The user's own: never taken over or dropped by a catalogue item of the same name.
bool isUsersOwn(const Style& s) { return !s.key && !s.category && !isUnchangedBuiltIn(s); }

}  // namespace

StyleManager::StyleManager(QObject* parent) : QObject(parent) {}

// The loads read through `defaults` without a null test, so it must be set here. The fetch comes
// last so that its reply merges into the stored list.
StyleManager::StyleManager(Dependencies dependencies, QObject* parent) : QObject(parent), d_(dependencies) {
    loadStyles();
    loadAppRules();
    loadSettings();
    if (d_.fetchOnCreation) fetchStylesAsync();
}

// Built on the first call and never deleted. `followInstalled_` is set after construction, so the
// initial loads still use the pointer passed in.
StyleManager& StyleManager::shared() {
    static StyleManager* instance = [] {
        auto* styles =
            new StyleManager(Dependencies{&Defaults::shared(), &HttpSession::systemShared(), &UserSettingsService::shared()});
        styles->followInstalled_ = true;
        return styles;
    }();
    return *instance;
}

Defaults* StyleManager::defaults() const { return followInstalled_ ? &Defaults::shared() : d_.defaults; }

QList<Style> StyleManager::builtInStyles() {
    return {makeStyle(QStringLiteral("Bullet Points"), QStringLiteral("Convert this text into a concise bulleted list."),
                      true),
            makeStyle(QStringLiteral("Professional Email"),
                      QStringLiteral("Rewrite this as a professional email. Keep it polite, clear, and concise.")),
            makeStyle(QStringLiteral("Casual Friendly"),
                      QStringLiteral("Rewrite this to be casual, friendly, and easy to read."))};
}

// Every replacement of the list goes through here, so none happens without the signal. Directly
// connected listeners already see the new list, but run before the caller has saved it.
void StyleManager::publishStyles(QList<Style> styles) {
    styles_ = std::move(styles);
    emit stylesChanged();
}

// A listener of the first signal sees the new styles together with the old rules; the rules follow
// with their own signal.
void StyleManager::setStyles(QList<Style> styles, QList<AppTranslationRule> rules) {
    publishStyles(std::move(styles));
    rules_ = std::move(rules);
    emit appRulesChanged();
    saveStyles();
    saveAppRules();
}

// --- storage ---------------------------------------------------------------

void StyleManager::loadStyles() {
    const std::optional<QByteArray> raw = defaults()->dataValue(stylesKey);
    const auto stored = StyleCatalogue::decodeStyles(raw);
    // An empty list, or one whose elements all failed to decode, falls through to the built-ins
    // just as absent data does.
    if (stored && !stored->isEmpty()) {
        // The stored data stays as it is, bad elements included, until a change rewrites it.
        publishStyles(*stored);
        return;
    }
    publishStyles(builtInStyles());
    // Only an absent or empty list is replaced at once; data this version cannot read
    // stays until a good list (an edit, a catalogue merge) replaces it.
    const QJsonDocument doc = raw ? QJsonDocument::fromJson(*raw) : QJsonDocument();
    // A stored `[]` is overwritten with the built-ins, while an array that has elements, none of
    // them readable, is left in place and only the list in memory differs.
    if (!raw || raw->isEmpty() || (doc.isArray() && doc.array().isEmpty())) saveStyles();
}

void StyleManager::loadAppRules() {
    // Without a readable array the rules stay empty and no signal is sent. An empty array is
    // accepted as it is, since rules have no built-in set.
    if (auto stored = StyleCatalogue::decodeRules(defaults()->dataValue(appRulesKey))) {
        rules_ = *stored;
        emit appRulesChanged();
    }
}

void StyleManager::loadSettings() {
    const Defaults& stored = *defaults();
    // The master switch must be read first, because it is the fallback for the processing switch:
    // with the master stored as true and no processing value, both read as true. The other two
    // fall back to false.
    quick_ = stored.boolOr(quickStyleKey, false);
    processingQuick_ = stored.boolOr(processingQuickStyleKey, quick_);
    translationQuick_ = stored.boolOr(translationQuickStyleKey, false);
    transcriptionQuick_ = stored.boolOr(transcriptionQuickStyleKey, false);
}

bool StyleManager::hasStoredProcessingQuickStyle() const {
    return defaults() && defaults()->containsStored(processingQuickStyleKey);
}

// Does nothing without settings, which lets a manager created without dependencies use the same
// editing methods.
void StyleManager::saveStyles() {
    if (defaults()) defaults()->set(stylesKey, StyleCatalogue::encodeStyles(styles_));
}

void StyleManager::saveAppRules() {
    if (defaults()) defaults()->set(appRulesKey, StyleCatalogue::encodeRules(rules_));
}

void StyleManager::saveSettings() {
    if (defaults()) {
        defaults()->set(quickStyleKey, quick_);
        defaults()->set(processingQuickStyleKey, processingQuick_);
        defaults()->set(translationQuickStyleKey, translationQuick_);
        defaults()->set(transcriptionQuickStyleKey, transcriptionQuick_);
    }
    // The switches travel with the styles, so a change of a switch uses the library lane.
    syncStylesToServer();
}

// --- pushes ----------------------------------------------------------------

// Each push reads the state when it runs, so a burst of changes sends the latest lists.
void StyleManager::syncStylesToServer() { requestPush(libraryLane_, &StyleManager::sendLibrary); }

void StyleManager::syncAppRulesToServer() { requestPush(rulesLane_, &StyleManager::sendAppRules); }

// Setting `busy` before the queued call runs makes later requests in the same turn see it. With
// three edits in a row, the first queues a send and the other two only set `again`; the send
// carries all three edits, and one more follows when it finishes, so two pushes go out.
void StyleManager::requestPush(PushLane& lane, void (StyleManager::*send)()) {
    if (!d_.settings) return;
    if (lane.busy) {
        // A push started earlier could land after a newer one; this one follows it instead.
        lane.again = true;
        return;
    }
    lane.busy = true;
    // Queued so that the send starts after the current caller is done. Qt drops the call if the
    // manager is destroyed before then.
    QMetaObject::invokeMethod(this, [this, send] { (this->*send)(); }, Qt::QueuedConnection);
}

// Runs at the end of a push. For a repeat the lane stays busy, so no second push can start beside
// it, and `again` is cleared before the send so that a change made from then on asks for yet
// another.
void StyleManager::finishPush(PushLane& lane, void (StyleManager::*send)()) {
    if (!lane.again) {
        lane.busy = false;
        return;
    }
    lane.again = false;
    (this->*send)();
}

void StyleManager::sendLibrary() {
    Log::line(QStringLiteral("🔄 Syncing styles to server..."));
    // The answer may come after the manager is gone; the outcome is then still logged, but no lane
    // is touched.
    QPointer<StyleManager> self(this);
    // The rules are passed as none here, and the styles and switches as none in sendAppRules, so
    // each lane carries only its own part.
    d_.settings->syncStylesToServer(styles_, std::nullopt, quick_, processingQuick_, translationQuick_,
                                    transcriptionQuick_, [self](bool, std::optional<SettingsPushFailure> failure) {
                                        if (failure)
                                            Log::line(QStringLiteral("❌ Failed to trigger styles sync: ") +
                                                      failure->description());
                                        else
                                            Log::line(QStringLiteral("✅ Styles sync triggered"));
                                        // Reached after a failure too; otherwise the lane would
                                        // stay busy and no later change would be sent. A failed
                                        // push is not repeated by itself, only when a change came
                                        // in meanwhile or comes later.
                                        if (self) self->finishPush(self->libraryLane_, &StyleManager::sendLibrary);
                                    });
}

void StyleManager::sendAppRules() {
    Log::line(QStringLiteral("🔄 Syncing app rules to server..."));
    QPointer<StyleManager> self(this);
    d_.settings->syncStylesToServer(std::nullopt, rules_, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    [self](bool, std::optional<SettingsPushFailure> failure) {
                                        if (failure)
                                            Log::line(QStringLiteral("❌ Failed to trigger app rules sync: ") +
                                                      failure->description());
                                        else
                                            Log::line(QStringLiteral("✅ App Rules sync triggered"));
                                        if (self) self->finishPush(self->rulesLane_, &StyleManager::sendAppRules);
                                    });
}

// --- editing ---------------------------------------------------------------

void StyleManager::addStyle(const QString& name, const QString& instruction) {
    QList<Style> list = styles_;
    // The new style has no marks and no category, so groupedStyles lists it under "Custom".
    list.append(makeStyle(name, instruction));
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

void StyleManager::updateStyle(const Style& style) {
    // Const iterators: a detaching begin() after the copy below would point into another buffer.
    const auto it = std::find_if(styles_.cbegin(), styles_.cend(), [&](const Style& s) { return s.id == style.id; });
    // An unknown identifier changes nothing: no signal, no save, no push.
    if (it == styles_.cend()) return;
    const qsizetype index = it - styles_.cbegin();
    QList<Style> list = styles_;
    // Replaces the stored style whole, default marks included; the marks of the other styles are
    // not adjusted, unlike in the default setters.
    list[index] = style;
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

void StyleManager::deleteStyle(const Style& style) {
    QList<Style> list = styles_;
    // Rules that name the deleted style stay in their list. resolveStyle finds no style for such a
    // rule and goes on to the mode's default.
    list.removeIf([&](const Style& s) { return s.id == style.id; });
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

void StyleManager::resetToDefaults() {
    // These styles have new identifiers, so rules that pointed at the old built-ins no longer find
    // a style.
    publishStyles(builtInStyles());
    saveStyles();
    // The service would otherwise keep the library that was just replaced.
    syncStylesToServer();
}

void StyleManager::addAppRule(const QString& appName, const QString& bundleID, const QUuid& styleID) {
    // Keeps one rule per application: an earlier rule for the same bundle goes, and its
    // replacement is appended with a new identifier.
    rules_.removeIf([&](const AppTranslationRule& r) { return r.bundleID == bundleID; });
    rules_.append(AppTranslationRule{QUuid::createUuid(), appName, bundleID, styleID});
    emit appRulesChanged();
    saveAppRules();
    syncAppRulesToServer();
}

void StyleManager::removeAppRule(const QUuid& id) {
    rules_.removeIf([&](const AppTranslationRule& r) { return r.id == id; });
    emit appRulesChanged();
    saveAppRules();
    syncAppRulesToServer();
}

// --- defaults --------------------------------------------------------------

void StyleManager::setProcessingDefault(const Style& style) {
    QList<Style> list = styles_;
    for (Style& s : list) {
        const bool chosen = s.id == style.id;
        s.isProcessingDefault = chosen;
        if (chosen)
            s.isDefault = true;
        else if (!s.isTranslationDefault)
            s.isDefault = false;  // a translation default keeps its general mark
    }
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

void StyleManager::setTranslationDefault(const Style& style) {
    QList<Style> list = styles_;
    // Touches the translation mark alone, so the general mark does not follow it as it does for
    // processing.
    for (Style& s : list) s.isTranslationDefault = s.id == style.id;
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

void StyleManager::setTranscriptionDefault(const std::optional<Style>& style) {
    QList<Style> list = styles_;
    // Passing none makes the comparison false for each style, which clears the mark throughout.
    for (Style& s : list) s.isTranscriptionModeDefault = style && s.id == style->id;
    publishStyles(std::move(list));
    saveStyles();
    syncStylesToServer();
}

// Falls back from the processing mark to the general mark and then to the first style, so none is
// returned only for an empty list. The translation and transcription getters have no such
// fallback.
std::optional<Style> StyleManager::getProcessingDefaultStyle() const {
    for (const Style& s : styles_)
        if (s.isProcessingDefault) return s;
    for (const Style& s : styles_)
        if (s.isDefault) return s;
    if (!styles_.isEmpty()) return styles_.first();
    return std::nullopt;
}

std::optional<Style> StyleManager::getTranslationDefaultStyle() const {
    for (const Style& s : styles_)
        if (s.isTranslationDefault) return s;
    return std::nullopt;
}

std::optional<Style> StyleManager::getTranscriptionDefaultStyle() const {
    for (const Style& s : styles_)
        if (s.isTranscriptionModeDefault) return s;
    return std::nullopt;
}

QUuid StyleManager::processingDefaultStyleId() const {
    if (auto s = getProcessingDefaultStyle()) return s->id;
    // A new random identifier stands for "no default": it matches no style and differs at each
    // call, so it must not be stored or compared.
    return QUuid::createUuid();
}

void StyleManager::setProcessingDefaultStyleId(const QUuid& id) {
    for (const Style& s : styles_)
        if (s.id == id) return setProcessingDefault(Style(s));
}

QUuid StyleManager::translationDefaultStyleId() const {
    if (auto s = getTranslationDefaultStyle()) return s->id;
    return QUuid::createUuid();
}

void StyleManager::setTranslationDefaultStyleId(const QUuid& id) {
    for (const Style& s : styles_)
        if (s.id == id) return setTranslationDefault(Style(s));
}

std::optional<QUuid> StyleManager::transcriptionDefaultStyleId() const {
    if (auto s = getTranscriptionDefaultStyle()) return s->id;
    return std::nullopt;
}

// Unlike the two setters above, an unknown identifier is not ignored here: it clears the default,
// as none does.
void StyleManager::setTranscriptionDefaultStyleId(const std::optional<QUuid>& id) {
    if (id)
        for (const Style& s : styles_)
            if (s.id == *id) return setTranscriptionDefault(Style(s));
    setTranscriptionDefault(std::nullopt);
}

// --- reading ---------------------------------------------------------------

std::optional<Style> StyleManager::resolveStyle(const std::optional<QString>& forBundleID, ProcessingMode mode) const {
    if (forBundleID) {
        const auto rule = std::find_if(rules_.begin(), rules_.end(),
                                       [&](const AppTranslationRule& r) { return r.bundleID == *forBundleID; });
        // A rule whose style no longer exists does not end the search; the switches below then
        // decide.
        if (rule != rules_.end())
            for (const Style& s : styles_)
                if (s.id == rule->styleID) {
                    Log::line(QStringLiteral("🎯 Found app override style: ") + s.name);
                    return s;
                }
    }
    // The master switch gates all defaults: with it off, only an application rule can give a
    // style.
    if (!quick_) return std::nullopt;
    switch (mode) {
    case ProcessingMode::translation:
        return translationQuick_ ? getTranslationDefaultStyle() : std::nullopt;
    case ProcessingMode::detectIntent:
        return processingQuick_ ? getProcessingDefaultStyle() : std::nullopt;
    case ProcessingMode::transcribeOnly:
        return transcriptionQuick_ ? getTranscriptionDefaultStyle() : std::nullopt;
    // These modes have no default style of their own, so nothing but an application rule applies
    // to them.
    case ProcessingMode::action:
    case ProcessingMode::screenIntelligence:
        break;
    }
    return std::nullopt;
}

QList<QPair<QString, QList<Style>>> StyleManager::groupedStyles() const {
    QList<QPair<QString, QList<Style>>> groups;
    for (const Style& s : styles_) {
        // A style whose category really is "Custom" shares the group of those without one.
        const QString category = s.category.value_or(kCustomGroup);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == category; });
        if (it == groups.end())
            groups.append({category, {s}});
        else
            it->second.append(s);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        const bool aCustom = a.first == kCustomGroup, bCustom = b.first == kCustomGroup;
        // When just one side is "Custom", the other sorts first: for a = "Custom" and b = "Work"
        // this gives false, and true with the two swapped. The text order is used for the
        // remaining pairs.
        if (aCustom != bCustom) return bCustom;
        return textLess(a.first, b.first);
    });
    // The sort is stable, so styles with equal names keep their order from the library.
    for (auto& g : groups)
        std::stable_sort(g.second.begin(), g.second.end(),
                         [](const Style& a, const Style& b) { return textLess(a.name, b.name); });
    return groups;
}

// --- the catalogue refresh -------------------------------------------------

void StyleManager::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

void StyleManager::finishFetch(std::function<void()> done) {
    // One main-loop turn after the outcome, as the panes expect.
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
            // Loading ends before `done` runs, so the callback and what it starts see an idle
            // manager. If the manager is destroyed first, `done` does not run.
            setLoading(false);
            if (done) done();
        },
        Qt::QueuedConnection);
}

void StyleManager::fetchStylesAsync(std::function<void()> done) {
    const QUrl url = defaults() ? ServiceEndpoints::apiUrl(*defaults(), QStringLiteral("/api/styles")) : QUrl();
    if (!d_.session || !url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        Log::line(QStringLiteral("❌ Invalid Styles URL"));
        // `done` is queued on this path too, so a caller can rely on it never running inside the
        // call. The loading state has not been set yet and needs no reset.
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    Log::line(QStringLiteral("📥 Fetching styles from: ") + url.toString());
    setLoading(true);
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = kFetchTimeoutMs;
    // All three outcomes end in finishFetch. A transport failure, a status other than 200 or a
    // body that does not decode leaves the current styles as they are.
    d_.session->send(std::move(request), this, [this, done = std::move(done)](const HttpResponse& response) {
        if (response.failure) {
            Log::line(QStringLiteral("❌ Error fetching styles: ") + response.failure->description);
        } else if (response.status != 200) {
            Log::line(QStringLiteral("❌ Failed to fetch styles: Invalid response"));
        } else {
            QString error;
            if (auto groups = decodeCatalogue(response.body, &error))
                mergeCatalogue(std::move(*groups));
            else
                Log::line(QStringLiteral("❌ Error fetching styles: ") + error);
        }
        finishFetch(done);
    });
}

std::optional<QList<StyleManager::CatalogueGroup>> StyleManager::decodeCatalogue(const QByteArray& body,
                                                                                 QString* error) {
    return StyleCatalogue::decodeCatalogue(body, error);
}

// Builds the new library as the catalogue's items in label order, followed by the stored styles
// that survive. Each item first looks for a stored style to continue, so that application rules
// and chosen defaults still hold after a refresh.
void StyleManager::mergeCatalogue(QList<CatalogueGroup> groups) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CatalogueGroup& a, const CatalogueGroup& b) { return textLess(a.label, b.label); });
    const QList<Style> current = styles_;
    QList<bool> used(current.size(), false);  // a stored style passes its identifier on once at most
    // Text, key and category come from the catalogue; the identifier and the four marks come from
    // the stored style and override the catalogue's marks.
    auto take = [&](Style& c, qsizetype i) {
        used[i] = true;
        c.id = current[i].id;
        c.isDefault = current[i].isDefault;
        c.isProcessingDefault = current[i].isProcessingDefault;
        c.isTranslationDefault = current[i].isTranslationDefault;
        c.isTranscriptionModeDefault = current[i].isTranscriptionModeDefault;
    };
    QList<Style> finals;
    for (const CatalogueGroup& g : groups)
        for (Style c : g.items) {
            qsizetype match = -1;
            // The key is tried first because it still matches after the catalogue has renamed an
            // item.
            if (c.key)
                for (qsizetype i = 0; i < current.size() && match < 0; ++i)
                    if (!used[i] && current[i].key == c.key) match = i;
            // The name is tried only against stored styles without a key. An unchanged built-in
            // "Bullet Points" is thus taken over by a catalogue item of that name, while a style
            // the user wrote under the same name is passed by and kept beside it.
            if (match < 0)
                for (qsizetype i = 0; i < current.size() && match < 0; ++i)
                    if (!used[i] && !current[i].key && current[i].name == c.name && !isUsersOwn(current[i]))
                        match = i;
            // Without a match the item enters as a new style, with the identifier and marks from
            // its decoding.
            if (match >= 0) take(c, match);
            finals.append(c);
        }
    QSet<QString> names;
    for (const Style& f : finals) names.insert(f.name);
    QList<Style> kept;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const Style& s = current[i];
        // Used styles are already in `finals` under their old identifier. One with the superseded
        // prefix is dropped here unless an item took it over.
        if (used[i] || styleUuidText(s.id).toLower().startsWith(kSupersededPrefix)) continue;
        // Drops leftovers that would show a name twice, such as a keyed style whose item now has
        // another key. A keyed style whose name is gone from the catalogue is kept.
        if (names.contains(s.name) && !isUsersOwn(s)) continue;
        kept.append(s);
    }
    const qsizetype catalogueCount = finals.size();
    const qsizetype keptCount = kept.size();
    publishStyles(finals + kept);
    saveStyles();
    Log::line(QStringLiteral("✅ Successfully fetched & grouped %1 styles. Preserved %2 custom.")
                  .arg(catalogueCount)
                  .arg(keptCount));
}
