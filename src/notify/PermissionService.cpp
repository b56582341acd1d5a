#include "notify/PermissionService.h"

#include "catalogs/LanguageMapper.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"

QString PermissionService::dictationLocale(const LanguageMapper& languages) {
    const LanguageMapper::Language language = languages.getCurrentLanguage();
    if (language.primaryLocale && !language.primaryLocale->isEmpty()) return *language.primaryLocale;
    if (!language.appleLocales.isEmpty() && !language.appleLocales.first().isEmpty())
        return language.appleLocales.first();
    return QStringLiteral("en-US");
}

PermissionService::PermissionService(Permissions& permissions, LanguageMapper& languages, QObject* parent)
    : QObject(parent), permissions_(permissions), languages_(languages) {}

// Waits for probes still running: they use this object until they have posted their answer.
PermissionService::~PermissionService() { workers_.waitForDone(); }

PermissionService& PermissionService::shared() {
    static PermissionService* instance =
        new PermissionService(*Platform::shared().permissions, LanguageMapper::shared());
    return *instance;
}

PermissionService::PermissionStatus PermissionService::statusOf(PermissionType type) const {
    return status_.value(type, PermissionStatus::notDetermined);
}

void PermissionService::checkStatus(PermissionType type, std::function<void()> done) {
    const quint64 generation = ++generations_[type];
    if (done) waiting_[type].append(std::move(done));
    status_.insert(type, PermissionStatus::checking);
    emit statusChanged(type, PermissionStatus::checking);

    // Settings are read here, on the main thread; the worker gets the answer's inputs only.
    const QString locale = type == PermissionType::speechRecognition ? dictationLocale(languages_) : QString();
    // An answer posted just before the destruction is dropped with the object.
    workers_.start([this, type, generation, locale] {
        bool granted = false;
        switch (type) {
        case PermissionType::microphone: granted = permissions_.microphoneAvailable(); break;
        case PermissionType::speechRecognition: granted = permissions_.speechRecognitionAvailable(locale); break;
        case PermissionType::accessibility: granted = permissions_.accessibilityAvailable(); break;
        // Nothing on this desktop grants these.
        case PermissionType::automation:
        case PermissionType::screenRecording: granted = false; break;
        }
        QMetaObject::invokeMethod(
            this, [this, type, generation, granted] { apply(type, generation, granted); }, Qt::QueuedConnection);
    });
}

void PermissionService::apply(PermissionType type, quint64 generation, bool granted) {
    if (generations_.value(type) != generation) return;
    const PermissionStatus status = granted ? PermissionStatus::authorized : PermissionStatus::denied;
    // Taken before anything runs: a listener or a completion may start the next check.
    const QList<std::function<void()>> completions = waiting_.take(type);
    status_.insert(type, status);
    emit statusChanged(type, status);
    for (const auto& completion : completions) completion();
}
