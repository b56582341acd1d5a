/*
 * Keeps one status per permission by probing the desktop on worker threads, and announces it
 * through statusChanged. Checks and requests share one path: probe() numbers the work and starts
 * it, deliver() runs back on the object's thread and settles whether the answer may enter the
 * table, and decide() turns it into a status. Request records in Defaults outlive the process and
 * change what an unavailable permission means. The status, reason and waiting tables belong to the
 * object's thread, while the reading counter is also advanced by workers. Delayed re-checks and
 * app activation pick up changes made on the desktop.
 */
#include "notify/PermissionService.h"

#include "app/AppInfo.h"
#include "app/WindowStateManager.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionModalContent.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>
#include <QWindow>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
const QString kSettingsScheme = QStringLiteral("wispertail-settings:");
constexpr std::int64_t kSettingsRecheckMs = 2000;
constexpr std::int64_t kFirstRecheckMs = 2000;
// Counted from the end of the first re-check, so the second look comes at least 2000 + 3000 = 5000
// ms after the request was answered.
constexpr std::int64_t kSecondRecheckMs = 3000;
constexpr std::int64_t kResetRecheckMs = 500;
}  // namespace

// Every loop over the permissions uses this list, and checkAll() takes its count from it. A type
// left out would get no starting status, no check and no recognised settings address. The order is
// also that of the printed report.
const QList<Type>& PermissionService::allCases() {
    static const QList<Type> cases{Type::microphone, Type::speechRecognition, Type::accessibility, Type::automation,
                                   Type::screenRecording};
    return cases;
}

// These strings are more than log text: they form the settings addresses, the modal content's
// permissionType and the rows' object names, so renaming one changes all of these.
QString PermissionService::rawValue(Type type) {
    switch (type) {
    case Type::microphone: return QStringLiteral("microphone");
    case Type::speechRecognition: return QStringLiteral("speechRecognition");
    case Type::accessibility: return QStringLiteral("accessibility");
    case Type::automation: return QStringLiteral("automation");
    case Type::screenRecording: return QStringLiteral("screenRecording");
    }
    return {};
}

QString PermissionService::rawValue(Status status) {
    switch (status) {
    case Status::notDetermined: return QStringLiteral("notDetermined");
    case Status::checking: return QStringLiteral("checking");
    case Status::authorized: return QStringLiteral("authorized");
    case Status::denied: return QStringLiteral("denied");
    case Status::restricted: return QStringLiteral("restricted");
    }
    return {};
}

// English text that is not translated here; PermissionRow::title() uses it as the lookup key.
QString PermissionService::displayName(Type type) {
    switch (type) {
    case Type::microphone: return QStringLiteral("Microphone");
    case Type::speechRecognition: return QStringLiteral("Speech Recognition");
    case Type::accessibility: return QStringLiteral("Accessibility");
    case Type::automation: return QStringLiteral("Automation");
    case Type::screenRecording: return QStringLiteral("Screen Recording");
    }
    return {};
}

// Automation is permanently authorized in the table, so views and reports ask here first to avoid
// showing it as something the user granted.
bool PermissionService::isApplicable(Type type) { return type != Type::automation; }

// Takes the first usable locale: the primary one, then the first of the list, then "en-US". An
// empty string counts as missing, so an empty primary locale with a list starting "de-DE" gives
// "de-DE".
QString PermissionService::dictationLocale(const LanguageMapper& languages) {
    const LanguageMapper::Language language = languages.getCurrentLanguage();
    if (language.primaryLocale && !language.primaryLocale->isEmpty()) return *language.primaryLocale;
    if (!language.appleLocales.isEmpty() && !language.appleLocales.first().isEmpty())
        return language.appleLocales.first();
    return QStringLiteral("en-US");
}

PermissionService::PermissionService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    for (Type type : allCases()) status_.insert(type, Status::notDetermined);
    // Nothing on this desktop guards what automation stands for, so its gates pass from the start.
    status_.insert(Type::automation, Status::authorized);
    // The speech entry answers for one language's model: once read, a language with
    // another locale is read again.
    if (Defaults* store = defaults()) {
        connect(store, &Defaults::valueChanged, this, [this](const QString& key) {
            if (key != LanguageService::kSelectedLanguageKey && key != LanguageService::kSelectedAccentKey) return;
            // speechLocale_ stays empty until the first speech probe, so an earlier language
            // change starts nothing. After that, going from "en-US" to "de-DE" checks again, while
            // an accent that resolves to the same locale does not.
            if (!speechLocale_.isEmpty() && dictationLocale() != speechLocale_) checkStatus(Type::speechRecognition);
        });
    }
}

PermissionService::PermissionService(Permissions& permissions, LanguageMapper& languages, QObject* parent)
    : PermissionService(Dependencies{&permissions, &languages, Platform::shared().defaults, Platform::shared().clock, {}, {}, {}},
                        parent) {}

// Workers use this object and the permissions pointer, so the members must stay alive until the
// last probe has returned. A probe that blocks holds up the destruction for as long.
PermissionService::~PermissionService() { workers_.waitForDone(); }

namespace {
// Where no facility is installed: nothing is available, nothing can be started.
class NoPermissions final : public Permissions {
public:
    PermissionProbe probeMicrophone() override { return none(); }
    PermissionProbe probeSpeechRecognition(const QString&) override { return none(); }
    PermissionProbe probeAccessibility() override { return none(); }
    PermissionProbe probeScreenCapture() override { return none(); }
    bool enableAccessibilityBus() override { return false; }
    bool openSettingsTool(SettingsTool) override { return false; }

private:
    // The last value is canEnable. Being false, it keeps an accessibility request from trying to
    // switch the bus on.
    static PermissionProbe none() { return {false, QStringLiteral("Not available on this system"), false}; }
};
}  // namespace

Permissions& PermissionService::permissions() const {
    static NoPermissions none;
    if (d_.permissions) return *d_.permissions;
    return Platform::shared().permissions ? *Platform::shared().permissions : none;
}

// The shared catalogue only where a platform is installed; without one the
// recogniser's own locale stands in.
const LanguageMapper* PermissionService::languages() const {
    // May return null, so the callers below bring their own fallback.
    if (d_.languages) return d_.languages;
    return Platform::shared().permissions ? &LanguageMapper::shared() : nullptr;
}

QString PermissionService::dictationLocale() const {
    const LanguageMapper* mapper = languages();
    // This fallback and the one in dictationLanguageName() must name the same language, since a
    // row shows both in one sentence.
    return mapper ? dictationLocale(*mapper) : QStringLiteral("en-US");
}

QString PermissionService::dictationLanguageName() const {
    const LanguageMapper* mapper = languages();
    return mapper ? mapper->getCurrentLanguage().displayName : QStringLiteral("English");
}

// Can be null. Requests are then not recorded, and an unavailable accessibility or screen
// recording keeps reading as not determined.
Defaults* PermissionService::defaults() const { return d_.defaults ? d_.defaults : Platform::shared().defaults; }

// Can be null, in which case the delayed re-checks are skipped.
Clock* PermissionService::clock() const { return d_.clock ? d_.clock : Platform::shared().clock; }

// The first call creates the instance and starts the initial check without waiting for it. Until
// the answers arrive, each status but automation's reads as not determined. The instance is not
// deleted here, so it lasts as long as the process.
PermissionService& PermissionService::shared() {
    static PermissionService* instance = [] {
        auto* service = new PermissionService(Dependencies{});
        service->performInitialStatusCheck();
        return service;
    }();
    return *instance;
}

// Reads the table and starts no probe, so it may lag behind the desktop until the next check.
Status PermissionService::statusOf(Type type) const { return status_.value(type, Status::notDetermined); }

bool PermissionService::requested(const QString& key) const {
    return defaults() && defaults()->value(key).toBool();
}

// The stored flag is what lets a later run tell a refusal from a permission that was not asked for
// yet.
void PermissionService::record(const QString& key) {
    Defaults* store = defaults();
    if (!store) return;
    store->set(key, true);
    store->flush();
}

// The desktop answers only available or not. For accessibility and screen recording
// "not available" reads as not yet asked until the user has asked once.
Status PermissionService::decide(Type type, const PermissionProbe& result) const {
    // Turns a probe's answer into a status. An unavailable accessibility bus is not determined
    // before the first request, so a row offers "Allow", and denied after it, so the row offers
    // "Open Settings". An unavailable microphone or speech model is denied straight away. Checking
    // and restricted do not come from here.
    if (type == Type::automation) return Status::authorized;
    if (result.available) return Status::authorized;
    switch (type) {
    case Type::accessibility: return requested(accessibilityRequestedKey) ? Status::denied : Status::notDetermined;
    case Type::screenRecording:
        return requested(screenRecordingRequestedKey) ? Status::denied : Status::notDetermined;
    default: return Status::denied;
    }
}

void PermissionService::publish(Type type, Status status) {
    // The table is updated before the signal, so a slot that calls statusOf() sees the new value.
    // The signal goes out even when the status is the same as before.
    status_.insert(type, status);
    emit statusChanged(type, status);
}

// Starts one look at the desktop. The answer callback applies a result to the table, done runs
// once the newest probe of the type has been delivered, and own gets this probe's result even if
// it was overtaken.
void PermissionService::probe(Type type, ProbeKind kind, std::function<void(const PermissionProbe&)> answer,
                              std::function<void()> done, OwnAnswer own) {
    // Raising the generation makes earlier probes of this type outdated. Their done callbacks stay
    // in waiting_: if check A is overtaken by check B, A's delivery leaves the list alone and B's
    // runs both.
    const quint64 generation = ++generations_[type];
    if (done) waiting_[type].append(std::move(done));
    if (type == Type::automation) {
        const quint64 reading = ++readings_;
        // The answer is already known but still goes through the event loop, so callers get it
        // after probe() has returned, as with the other types.
        QMetaObject::invokeMethod(
            this,
            [this, type, kind, generation, reading, answer, own] {
                deliver(type, kind, generation, reading, {true, {}, false}, answer, own);
            },
            Qt::QueuedConnection);
        return;
    }
    // Settings are read here, on the main thread; the worker gets the probe's inputs only.
    QString locale;
    if (type == Type::speechRecognition) {
        locale = dictationLocale();
        // Remembered so that the Defaults handler in the constructor can tell whether a language
        // change needs a new probe.
        speechLocale_ = locale;
    }
    // Resolved before the worker starts, so the worker does not read the dependencies. The object
    // behind the pointer must outlive the probe.
    Permissions* permissions = &this->permissions();
    // An answer posted just before the destruction is dropped with the object.
    workers_.start([this, permissions, type, kind, generation, locale, answer, own] {
        PermissionProbe result;
        // Taken as the probe looks, so readings compare by when they were made, not by
        // when their answers come back.
        quint64 reading = ++readings_;
        // Runs on a worker thread, so nothing in here may touch the status tables or emit signals;
        // the result travels back through the queued call below.
        switch (type) {
        case Type::microphone: result = permissions->probeMicrophone(); break;
        case Type::speechRecognition: result = permissions->probeSpeechRecognition(locale); break;
        case Type::accessibility:
            result = permissions->probeAccessibility();
            // Only the user's request turns the bus's switch on, never a check.
            if (kind == ProbeKind::accessibilityRequest && !result.available && result.canEnable &&
                permissions->enableAccessibilityBus()) {
                // The second look needs a new number. With the old one it would lose to a check
                // that looked before the bus was switched on.
                reading = ++readings_;
                result = permissions->probeAccessibility();
            }
            break;
        case Type::screenRecording: result = permissions->probeScreenCapture(); break;
        case Type::automation: break;
        }
        QMetaObject::invokeMethod(
            this,
            [this, type, kind, generation, reading, result, answer, own] {
                deliver(type, kind, generation, reading, result, answer, own);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the object's thread for each probe. Two tests apply: the generation says whether a later
// probe was started, the reading says which look at the desktop is the more recent.
void PermissionService::deliver(Type type, ProbeKind kind, quint64 generation, quint64 reading,
                                const PermissionProbe& result,
                                const std::function<void(const PermissionProbe&)>& answer, const OwnAnswer& own) {
    // Only a reading made after the one in the table may replace it: a check that looked
    // before a request switched the bus on would otherwise undo the request's answer.
    const bool newer = reading > tableReadings_.value(type);
    const auto take = [&] {
        // Number and reason are stored before the answer callback, because that callback may
        // publish, and PermissionRow::refresh() reads the reason as soon as the signal arrives.
        tableReadings_.insert(type, reading);
        if (result.available) reasons_.remove(type);
        else reasons_.insert(type, result.reason);
        if (answer) answer(result);
    };
    if (generations_.value(type) != generation) {
        // A request's look after its own change is newer than a check that started meanwhile.
        if (newer && kind == ProbeKind::accessibilityRequest) take();
        // The requester still gets its own result; false tells it that a later probe is under way.
        // That later probe will run the waiting completions.
        if (own) own(result, false);
        return;
    }
    // Taken before anything runs: an answer or a completion may start the next probe.
    const QList<std::function<void()>> completions = waiting_.take(type);
    if (newer) take();
    else
        Log::line(QStringLiteral("⏭️ PermissionService: An older reading of ") + displayName(type) +
                  QStringLiteral(" is not applied"));
    // These run even if the reading was refused, since the table then holds a newer one. Skipping
    // them would leave callers such as checkAll() waiting forever.
    for (const auto& completion : completions) completion();
    // Comes last, so a request's callback finds the table updated and the waiting callers served.
    if (own) own(result, true);
}

// Checks one permission and publishes only a change; done runs either way. If another probe of the
// same type starts meanwhile, done waits for that one.
void PermissionService::checkStatus(Type type, std::function<void()> done) {
    probe(
        type, ProbeKind::check,
        [this, type](const PermissionProbe& result) {
            const Status next = decide(type, result);
            const auto current = status_.constFind(type);
            if (current != status_.constEnd() && *current == next) return;
            Log::line(QStringLiteral("📊 PermissionService: Status for ") + displayName(type) +
                      QStringLiteral(" changed: ") +
                      (current == status_.constEnd() ? QStringLiteral("nil") : rawValue(*current)) +
                      QStringLiteral(" -> ") + rawValue(next));
            publish(type, next);
        },
        std::move(done));
}

void PermissionService::checkAllStatuses(std::function<void()> done) { checkAll(false, std::move(done)); }

void PermissionService::performInitialStatusCheck(std::function<void()> done) {
    Log::line(QStringLiteral("🔍 PermissionService: Starting initial permission check..."));
    QPointer<PermissionService> self(this);
    // The flag is set before the signal, so slots can rely on it. Listening for app activation
    // starts only now, so activations during startup do not add checks to the initial one.
    checkAll(true, [self, done] {
        if (!self) return;
        self->isInitialCheckComplete_ = true;
        emit self->initialCheckCompleted();
        Log::line(QStringLiteral("✅ PermissionService: Initial permission check complete"));
        self->setupAutoRefresh();
        if (done) done();
    });
}

// Probes all types at once and calls done after the last. Unlike checkStatus(), it publishes each
// applied answer even when the status is unchanged. The initial run leaves out the change lines
// and the report.
void PermissionService::checkAll(bool initial, std::function<void()> done) {
    // One counter shared by the callbacks, starting at the number of types. It needs no lock
    // because completions run in deliver(), on the object's thread. An overtaken probe still
    // counts down, since its completion runs with the later probe.
    auto remaining = std::make_shared<int>(static_cast<int>(allCases().size()));
    for (Type type : allCases()) {
        probe(
            type, ProbeKind::check,
            [this, type, initial](const PermissionProbe& result) {
                const Status next = decide(type, result);
                const auto current = status_.constFind(type);
                if (!initial && (current == status_.constEnd() || *current != next))
                    Log::line(QStringLiteral("📊 PermissionService: ") + displayName(type) +
                              QStringLiteral(" changed: ") +
                              (current == status_.constEnd() ? QStringLiteral("nil") : rawValue(*current)) +
                              QStringLiteral(" -> ") + rawValue(next));
                publish(type, next);
            },
            [this, remaining, initial, done] {
                if (--*remaining > 0) return;
                if (!initial) printReport();
                if (done) done();
            });
    }
}

void PermissionService::printReport() const {
    Log::line(QStringLiteral("\n📊 === Full Permission Status Report ==="));
    Log::line(QStringLiteral("   📋 Plist Bundle ID: ") + Defaults::kDomain);
    const QString build = AppInfo::buildHash();
    Log::line(QStringLiteral("   🔐 Build: ") + (build.isEmpty() ? QStringLiteral("Unknown") : build));
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Without an application object the path is empty, and arguments() then returns an empty list
    // too, so the report says "Unknown".
    if (executable.isEmpty()) {
        const QStringList arguments = QCoreApplication::arguments();
        executable = arguments.isEmpty() ? QStringLiteral("Unknown") : arguments.first();
    }
    Log::line(QStringLiteral("   📂 Executable: ") + executable);
    for (Type type : allCases()) {
        const Status status = statusOf(type);
        // Restricted, checking and not determined share the warning sign. Automation gets the
        // tick, as it is authorized, but its text says it is not needed.
        const QString mark = status == Status::authorized ? QStringLiteral("✅")
                             : status == Status::denied   ? QStringLiteral("❌")
                                                          : QStringLiteral("⚠️");
        Log::line(QStringLiteral("   ") + mark + u' ' + displayName(type) + QStringLiteral(": ") +
                  (isApplicable(type) ? rawValue(status) : QStringLiteral("Not needed on Linux")));
    }
    Log::line(QString(38, u'=') + u'\n');
}

// Marks the permission as checking, probes, publishes the answer and then reports to the caller.
// Accessibility and screen recording first leave a record of having been asked, and afterwards are
// checked twice more, because the desktop may take up a change late.
void PermissionService::requestPermission(Type type, std::function<void(Status)> done) {
    Log::line(QStringLiteral("🎬 PermissionService: Requesting permission for ") + displayName(type) +
              QStringLiteral("..."));
    // Sent before the probe starts, so rows show the spinner at once. The next applied answer for
    // this type replaces it, whether it comes from this request or from a check.
    publish(type, Status::checking);

    // The request answers with its own probe's result, even when a check started
    // meanwhile (that check's newer answer is what the table keeps).
    QPointer<PermissionService> self(this);
    // The common end of each request. If the service is gone by then, done is not called.
    auto finish = [self, type, done](Status result) {
        if (!self) return;
        Log::line(QStringLiteral("✅ PermissionService: Permission request for ") + displayName(type) +
                  QStringLiteral(" completed: ") + rawValue(result));
        if (type == Type::accessibility || type == Type::screenRecording) self->scheduleDelayedRechecks(type);
        if (done) done(result);
    };
    // The newest answer goes into the table before any completion reads it.
    auto publishAnswer = [this, type](const PermissionProbe& p) { publish(type, decide(type, p)); };
    // Decides from the request's own result instead of the table, and ignores whether a later
    // probe overtook it.
    auto answerWith = [this, type, finish](const PermissionProbe& p, bool) { finish(decide(type, p)); };

    switch (type) {
    case Type::accessibility:
        // The record first: from now on "not available" reads as refused.
        record(accessibilityRequestedKey);
        probe(type, ProbeKind::accessibilityRequest, publishAnswer, {}, answerWith);
        break;
    case Type::screenRecording:
        // The first look comes before the record is written, so a screen that can already be
        // captured leaves no record. If it cannot, the status stays at checking until the second
        // look is published.
        probe(
            type, ProbeKind::check,
            [this, type](const PermissionProbe& p) {
                // Published only when it is the final answer; otherwise the second look decides.
                if (p.available) publish(type, Status::authorized);
            },
            {},
            [self, type, finish, publishAnswer, answerWith](const PermissionProbe& p, bool) {
                if (!self) return;
                if (p.available) return finish(Status::authorized);
                // No consent dialog exists; asking is recording the request and looking again.
                self->record(screenRecordingRequestedKey);
                // Now that the record exists, an unavailable result decides as denied instead of
                // not determined.
                self->probe(type, ProbeKind::check, publishAnswer, {}, answerWith);
            });
        break;
    default:
        // Microphone and speech have no prompt here, automation needs none: asking is looking again.
        probe(type, ProbeKind::check, publishAnswer, {}, answerWith);
        break;
    }
}

// Looks again after 2 seconds and once more 3 seconds after that check has ended. The second timer
// is set in the completion, so a slow probe delays it instead of overlapping with it.
void PermissionService::scheduleDelayedRechecks(Type type) {
    if (!clock()) return;
    QPointer<PermissionService> self(this);
    clock()->singleShot(kFirstRecheckMs, this, [self, type] {
        Log::line(QStringLiteral("🔄 PermissionService: Delayed re-check for ") + displayName(type) +
                  QStringLiteral("..."));
        self->checkStatus(type, [self, type] {
            if (!self || !self->clock()) return;
            self->clock()->singleShot(kSecondRecheckMs, self, [self, type] { self->checkStatus(type); });
        });
    });
}

// Only these two types have a tool to open. For the others openSystemSettings() explains in words
// what to do.
std::optional<SettingsTool> PermissionService::settingsTool(Type type) {
    switch (type) {
    case Type::microphone: return SettingsTool::sound;
    case Type::accessibility: return SettingsTool::accessibility;
    default: return std::nullopt;
    }
}

QString PermissionService::settingsExplanation(Type type) {
    switch (type) {
    case Type::microphone:
        return QStringLiteral("Start the sound server (PulseAudio or PipeWire) and choose a default input source, "
                              "for example with pavucontrol.");
    case Type::speechRecognition:
        return QStringLiteral("Install the on-device speech model: the package pocketsphinx-en-us.");
    case Type::accessibility:
        return QStringLiteral("Use an X11 session with the XInput2 and XTest extensions, and turn assistive "
                              "technologies on in the desktop's accessibility settings.");
    case Type::automation: return QStringLiteral("Not needed on Linux.");
    case Type::screenRecording:
        return QStringLiteral("Use an X11 session: the screen can be captured only there.");
    }
    return {};
}

QString PermissionService::settingsAddress(Type type) { return kSettingsScheme + rawValue(type); }

// The reverse of settingsAddress(), done by building each address and comparing it whole. Upper
// and lower case count, and anything after the type's name makes it no match.
std::optional<Type> PermissionService::typeOfSettingsAddress(const QString& address) {
    for (Type type : allCases())
        if (address == settingsAddress(type)) return type;
    return std::nullopt;
}

// Handles the program's own addresses first and then web pages. For its own address it returns
// true even if no tool started and the user got an explanation instead.
bool PermissionService::openSettingsAddress(const QString& address) {
    if (const std::optional<Type> type = typeOfSettingsAddress(address)) {
        openSystemSettings(*type);
        return true;
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return false;
    if (d_.openPage) return d_.openPage(url);
    Workspace* workspace = Platform::shared().workspace;
    return workspace && workspace->openURL(url);
}

void PermissionService::openSystemSettings(Type type) { openSystemSettings(type, {}); }

void PermissionService::openSystemSettings(Type type,
                                           std::function<void(const QString& title, const QString& text)> explain) {
    // Done first, because a wizard window that stays on top would cover the tool or the
    // explanation about to open.
    lowerOnboardingWindowLevel();
    const std::optional<SettingsTool> tool = settingsTool(type);
    if (tool && permissions().openSettingsTool(*tool)) {
        Log::line(QStringLiteral("⚙️ PermissionService: Opened the settings tool for ") + displayName(type));
    } else {
        const QString title = displayName(type) + QStringLiteral(" Permission");
        QString text = settingsExplanation(type);
        const QString why = reason(type);
        // Puts the cause before the advice. For screen recording with the reason "Not available on
        // this system", the text reads "Not available on this system. Use an X11 session: the
        // screen can be captured only there."
        if (!why.isEmpty()) text = why + QStringLiteral(". ") + text;
        Log::line(QStringLiteral("ℹ️ PermissionService: No settings tool for ") + displayName(type) +
                  QStringLiteral(": ") + text);
        // The explanation goes to one place: the caller's callback if given, else the injected
        // one, else a modal of this service.
        if (explain) {
            explain(title, text);
        } else if (d_.explain) {
            d_.explain(type, title, text);
        } else {
            PermissionModalContent content;
            content.permissionType = rawValue(type);
            content.title = title;
            content.description = text;
            content.iconName = QStringLiteral("lock.circle");
            ModalRequest request;
            // The random part gives each request its own id, so a second explanation does not
            // reuse the id of the first.
            request.modalId = QStringLiteral("permission-help-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
            request.modalType = ModalType::permission;
            request.priority = ModalPriority::normal;
            request.requesterId = QStringLiteral("PermissionService");
            // The content under this key makes routePermissionModal() choose the full modal, which
            // shows the title and text built here.
            request.contextData.insert(QStringLiteral("permissionContent"), QVariant::fromValue(content));
            ModalStateManager::shared().requestModal(request);
        }
    }
    // Reached whether a tool opened or an explanation was shown, since the user may fix the
    // setting in either case.
    if (!clock()) return;
    QPointer<PermissionService> self(this);
    clock()->singleShot(kSettingsRecheckMs, this, [self] { self->checkAllStatuses(); });
}

// Clears the stored request records and the table, then looks again. What the desktop still allows
// returns as authorized. An unavailable accessibility or screen recording now stays not
// determined, while an unavailable microphone turns denied again.
void PermissionService::resetAllPermissions() {
    Log::line(QStringLiteral("🔄 PermissionService: Resetting tracked permission states..."));
    Log::line(QStringLiteral("ℹ️  Only this program's own request records are cleared."));
    Log::line(QStringLiteral("    What the desktop allows (sound server, speech model, accessibility bus, display) "
                             "stays as it is."));
    if (Defaults* store = defaults()) {
        store->remove(automationRequestedKey);
        store->remove(screenRecordingRequestedKey);
        store->remove(accessibilityRequestedKey);
        store->flush();
    }
    Log::line(QStringLiteral("🧹 PermissionService: Cleared all tracking flags"));
    needsRestartForScreenRecording_ = false;
    // Automation goes back to authorized instead of not determined, as in the constructor, so
    // whatever depends on it is not held up until the re-check.
    for (Type type : allCases()) publish(type, isApplicable(type) ? Status::notDetermined : Status::authorized);
    Log::line(QStringLiteral("🔄 PermissionService: Reset in-memory status to notDetermined"));

    if (!clock()) return;
    QPointer<PermissionService> self(this);
    clock()->singleShot(kResetRecheckMs, this, [self] {
        Log::line(QStringLiteral("🔍 PermissionService: Re-checking system permissions..."));
        self->checkAllStatuses([self] {
            if (!self) return;
            QStringList granted;
            for (Type type : allCases())
                if (isApplicable(type) && self->statusOf(type) == Status::authorized) granted << displayName(type);
            if (granted.isEmpty()) {
                Log::line(QStringLiteral("✅ All permissions successfully reset!"));
                return;
            }
            Log::line(QStringLiteral("⚠️  The following permissions show as 'Granted' because the desktop still "
                                     "allows them:"));
            for (const QString& name : granted) Log::line(QStringLiteral("    - ") + name);
            Log::line(QStringLiteral("    To take one away, change it on the desktop itself."));
        });
    });
}

// Removes only the stored onboarding flags. Permission statuses and request records stay, and
// nothing already on screen changes.
void PermissionService::resetOnboardingState() {
    Log::line(QStringLiteral("🔄 PermissionService: Resetting onboarding state..."));
    if (Defaults* store = defaults()) {
        store->remove(QStringLiteral("onboardingCompleted"));
        store->remove(QStringLiteral("HasLaunchedBefore"));
        store->remove(QStringLiteral("OnboardingAccessibilityWasGranted"));
        store->synchronize();
    }
    Log::line(QStringLiteral("✅ Onboarding state reset. Restart the app to see onboarding again."));
}

// Lists the wizard's windows, from the injected source if there is one. Otherwise the list holds
// at most one window and may be empty.
QList<PermissionService::ManagedWindow> PermissionService::onboardingWindows() const {
    if (d_.onboardingWindows) return d_.onboardingWindows();
    QWidget* widget = WindowStateManager::shared().onboardingWindow();
    // A widget has no window handle until its native window has been created, and without one
    // there are no window flags to change.
    if (!widget || !widget->windowHandle()) return {};
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!name.contains(QLatin1String("OnboardingWindow"))) return {};
    // Keeps the part after the last "::" for the log, so a class "ui::OnboardingWindow" is listed
    // as "OnboardingWindow".
    name = name.section(QStringLiteral("::"), -1);
    return {ManagedWindow{widget->windowHandle(), name}};
}

// Through the QWindow's flags: the widget's own setWindowFlags would hide the window.
void PermissionService::lowerOnboardingWindowLevel() {
    Log::line(QStringLiteral("🪟 PermissionService: Lowering onboarding window level for settings visibility"));
    for (const ManagedWindow& managed : onboardingWindows()) {
        if (!managed.window) continue;
        // Clears this one flag and keeps the others. restoreOnboardingWindowLevel() does not set
        // it again, so the change lasts.
        managed.window->setFlags(managed.window->flags() & ~Qt::WindowStaysOnTopHint);
        Log::line(QStringLiteral("   ✅ Lowered window level for: ") + managed.className);
    }
}

void PermissionService::restoreOnboardingWindowLevel() {
    Log::line(QStringLiteral("🪟 PermissionService: Restoring onboarding window level"));
    for (const ManagedWindow& managed : onboardingWindows()) {
        // A wizard that is hidden or already closed is left alone.
        if (!managed.window || !managed.window->isVisible()) continue;
        // Raised, not floated again: a floating wizard would cover the sign-in window and alerts.
        managed.window->raise();
        Log::line(QStringLiteral("   ✅ Restored window level for: ") + managed.className);
    }
}

// Coming back to the app often means coming back from a settings tool, so the wizard is brought
// forward and all permissions are read again.
void PermissionService::applicationBecameActive() {
    restoreOnboardingWindowLevel();
    checkAllStatuses();
}

void PermissionService::setupAutoRefresh() {
    // performInitialStatusCheck() can run more than once. A second connection would start two
    // rounds of checks at each activation.
    if (autoRefresh_) return;
    autoRefresh_ = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A program without a graphical application object has no activation to listen to.
    if (!app) return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
}
