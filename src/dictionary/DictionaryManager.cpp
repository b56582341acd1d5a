#include "dictionary/DictionaryManager.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString wire(SpacingOption option) {
    switch (option) {
    case SpacingOption::trimLeft: return QStringLiteral("trimLeft");
    case SpacingOption::trimRight: return QStringLiteral("trimRight");
    case SpacingOption::trimBoth: return QStringLiteral("trimBoth");
    case SpacingOption::keepSpaces: break;
    }
    return QStringLiteral("keep");
}
}  // namespace

DictionaryManager::DictionaryManager(Defaults* defaults, Clock* clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock) {
    isGloballyEnabled_ = this->defaults().boolOr(kGloballyEnabledKey, true);
}

DictionaryManager& DictionaryManager::shared() {
    static DictionaryManager* instance = new DictionaryManager;
    return *instance;
}

Defaults& DictionaryManager::defaults() const { return defaults_ ? *defaults_ : Defaults::shared(); }

QString DictionaryManager::processText(const QString& text) const { return text; }

void DictionaryManager::setReplacements(QList<WordReplacement> replacements) {
    replacements_ = std::move(replacements);
    emit replacementsChanged();
}

void DictionaryManager::saveReplacements() {
    QJsonArray list;
    for (const WordReplacement& w : std::as_const(replacements_)) {
        QJsonObject o{{"id", w.id.toString(QUuid::WithoutBraces).toUpper()},
                      {"searchTerms", w.searchTerms},
                      {"replacement", w.replacement},
                      {"isEnabled", w.isEnabled},
                      {"createdAt", w.createdAt.toUTC().toString(Qt::ISODateWithMs)},
                      {"updatedAt", w.updatedAt.toUTC().toString(Qt::ISODateWithMs)},
                      {"spacingOption", wire(w.spacingOption)}};
        if (w.type) o.insert("type", *w.type);
        list.append(o);
    }
    defaults().set(kReplacementsKey, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void DictionaryManager::setReplacementsFromAPI(QList<WordReplacement> replacements, bool globallyEnabled) {
    setReplacements(std::move(replacements));
    isGloballyEnabled_ = globallyEnabled;
    saveReplacements();
    defaults().set(kGloballyEnabledKey, globallyEnabled);
    updateSyncStatus(SyncStatus::success);
}

DictionarySettings DictionaryManager::createDictionarySettings() const {
    DictionarySettings settings;
    settings.isGloballyEnabled = isGloballyEnabled_;
    for (qsizetype i = 0; i < replacements_.size(); ++i) {
        const WordReplacement& w = replacements_.at(i);
        DictionaryEntry e;
        e.index = static_cast<int>(i);
        for (const QString& piece : w.searchTerms.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            qsizetype b = 0, t = piece.size();
            while (b < t && (piece.at(b) == ' ' || piece.at(b) == '\t')) ++b;
            while (t > b && (piece.at(t - 1) == ' ' || piece.at(t - 1) == '\t')) --t;
            e.searchTerms << piece.mid(b, t - b);
        }
        e.replacement = w.replacement;
        e.isEnabled = w.isEnabled;
        e.spacingOption = wire(w.spacingOption);
        e.type = w.type;
        settings.entries << e;
    }
    return settings;
}

void DictionaryManager::updateSyncStatus(SyncStatus status, const QString& errorMessage) {
    syncStatus_ = status;
    syncErrorMessage_ = errorMessage;
    static const char* const names[] = {"success", "failed", "inProgress", "never"};
    defaults().set(kSyncStatusKey, QString::fromLatin1(names[static_cast<int>(status)]));
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    if (status == SyncStatus::success && clock)
        defaults().set(kLastSyncDateKey, clock->now().toUTC().toString(Qt::ISODateWithMs));
}
