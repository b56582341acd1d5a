// Detection of the action a result asks for, its execution and the editor's test run.
#include "actions/ActionService.h"

#include "notify/NotificationService.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Workspace.h"
#include "recording/AudioFeedback.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
// The capture is lazy, so it ends at the first quote followed by ")!)" and the address must stand
// on one line, because "." does not match a line break. Both executeNSWorkspaceAction and
// testAction read their address through this pattern.
const QRegularExpression& literalAddressPattern() {
    static const QRegularExpression p(QStringLiteral("NSWorkspace\\.shared\\.open\\(URL\\(string: \\\"(.+?)\\\"\\)!\\)"));
    return p;
}
// The two-part form of the script: this pattern takes the fixed front of the address, queryPattern
// the text still to be encoded. Spacing and variable names must match exactly, or
// executeNSWorkspaceAction gives up.
const QRegularExpression& basePattern() {
    static const QRegularExpression p(QStringLiteral("let fullUrl = \\\"(.+?)\\\" \\+ encodedQuery"));
    return p;
}
const QRegularExpression& queryPattern() {
    static const QRegularExpression p(QStringLiteral("let encodedQuery = \\\"(.+?)\\\"\\.addingPercentEncoding"));
    return p;
}

// nullopt means no match. A match is at least one character long, since each pattern passed here
// captures with ".+?", so callers need no separate check for an empty address.
std::optional<QString> firstGroup(const QRegularExpression& pattern, const QString& text) {
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// A relative text such as "page.html" parses as a valid QUrl, so the scheme is tested as well.
// This is a check of form; whether the desktop may have the address is decided by
// isOpenableAddress.
bool isValidAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

// All or nothing: a single malformed byte gives an empty string instead of text with replacement
// characters. The stateless flag makes a sequence cut off at the end count as an error too.
QString utf8OrEmpty(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, so the result has to be stored as a QString before hasError() says
    // anything about these bytes.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

const QString kNotRecognised = QStringLiteral(
    "NSWorkspace script format not recognized for testing. Ensure it matches "
    "'NSWorkspace.shared.open(URL(string: \"...\")!)'");
}  // namespace

// --- detection ------------------------------------------------------------------

bool ActionService::isSwitchedOff(const Action& action, bool custom) const {
    // The global switch outranks every other one, for custom and catalogue actions alike.
    if (!isGlobalActionEnabled_) return true;
    if (custom) return !action.enabled;
    // A stored switch overrides the catalogue in both directions: stored true with a catalogue
    // value of false means on. Without a stored entry the catalogue's own flag counts. Custom
    // actions carry their switch in themselves and are not looked up here.
    const auto it = actionEnabledStates_.constFind(action.id);
    return it != actionEnabledStates_.constEnd() ? !*it : !action.enabled;
}

// "executed" says that the action was handed to executeAction, not that it succeeded. A refused
// script or an unknown execution type still returns it; the real outcome arrives through
// actionFinished.
ActionService::ActionDetectionResult ActionService::runMatched(const Action& action, bool custom,
                                                               const ParameterMap& parameters) {
    if (isSwitchedOff(action, custom)) return ActionDetectionResult::disabled(action);
    executeAction(action, parameters);
    return ActionDetectionResult::executed(action);
}

// Tries a structured command first, then looks for a trigger phrase anywhere in the text. A
// structured command that cannot be parsed or names no known action returns nullopt and falls
// through to the phrase search, while one that names a switched-off action ends here as disabled.
ActionService::ActionDetectionResult ActionService::detectAndExecuteAction(const QString& from) {
    if (from.contains(QLatin1String("ACTION:")))
        if (std::optional<ActionDetectionResult> r = executeStructuredCommand(from)) return *r;
    const QString lowered = from.toLower();
    // Plain substring search without regard to case: the trigger "mail" also matches "Email". An
    // empty trigger has to be excluded because every string contains the empty one.
    auto matches = [&lowered](const QString& trigger) {
        return !trigger.isEmpty() && lowered.contains(trigger.toLower());
    };
    // The first match wins, in the order of the category keys and then of each list, not by the
    // longest trigger. A match that is switched off also ends the search, so a later action with a
    // fitting trigger does not run in its place. Parameters are taken from the original text,
    // which keeps their upper and lower case.
    for (const QList<Action>& list : std::as_const(actions_))
        for (const Action& a : list)
            if (matches(a.trigger))
                return isSwitchedOff(a, false) ? ActionDetectionResult::disabled(a)
                                               : runMatched(a, false, ActionTemplates::extractParameters(from, a));
    // Custom actions come after the whole catalogue, so a catalogue action with a matching trigger
    // hides them, even when it is switched off.
    for (const CustomAction& c : std::as_const(customActions_)) {
        const Action a = c.toAction();
        if (matches(a.trigger))
            return isSwitchedOff(a, true) ? ActionDetectionResult::disabled(a)
                                          : runMatched(a, true, ActionTemplates::extractParameters(from, a));
    }
    return ActionDetectionResult::none();
}

// nullopt tells detectAndExecuteAction to go on with the phrase search; any value, disabled
// included, is final. Unlike that search, the comparison here is for equality and respects case.
std::optional<ActionService::ActionDetectionResult> ActionService::executeStructuredCommand(const QString& text) {
    Log::line(QStringLiteral("⚡ ActionService: Parsing structured command: ") + text);
    const std::optional<ActionTemplates::StructuredCommand> command = ActionTemplates::parseStructuredCommand(text);
    if (!command) return std::nullopt;
    std::optional<Action> found;
    bool custom = false;
    for (const QList<Action>& list : std::as_const(actions_)) {
        for (const Action& a : list)
            if (a.slug == command->slug || a.trigger == command->slug) {
                found = a;
                break;
            }
        // The break above leaves just the inner list, so the outer loop needs its own exit, or a
        // later category could replace the action already found.
        if (found) break;
    }
    // As in the phrase search, the catalogue has precedence. A custom action's slug is computed
    // from its trigger; the raw trigger is accepted as well.
    if (!found)
        for (const CustomAction& c : std::as_const(customActions_))
            if (CustomAction::slugFor(c.trigger) == command->slug || c.trigger == command->slug) {
                found = c.toAction();
                // Remembered because isSwitchedOff reads a different switch for custom actions
                // than for catalogue ones.
                custom = true;
                break;
            }
    if (!found) {
        Log::line(QStringLiteral("❌ ActionService: No action found for slug '") + command->slug + u'\'');
        return std::nullopt;
    }
    const ParameterMap parameters = ActionTemplates::parseCommandParameters(command->parameterString);
    if (isSwitchedOff(*found, custom)) return ActionDetectionResult::disabled(*found);
    Log::line(QStringLiteral("   Parsed Parameters: ") + ActionTemplates::describe(parameters));
    return runMatched(*found, custom, parameters);
}

// --- execution ------------------------------------------------------------------

void ActionService::executeAction(const Action& action, const ParameterMap& given) {
    Log::line(QStringLiteral("⚡ Executing action: %1 (%2)").arg(action.name, action.slug));
    if (!given.isEmpty()) Log::line(QStringLiteral("   Parameters: ") + ActionTemplates::describe(given));
    // Script and values are straightened alike, before anything is matched or filled in: the
    // NSWorkspace patterns look for straight quotes and would miss an address in typographic ones.
    const QString script = ActionTemplates::straightenQuotes(action.script);
    ParameterMap straight;
    for (auto it = given.begin(); it != given.end(); ++it)
        straight.insert(it.key(), ActionTemplates::straightenQuotes(it.value()));
    // Only the names the action declares are filled; the query taken from a url is
    // the one the script asked for.
    const QSet<QString> declared = ActionTemplates::declaredParameters(action);
    ParameterMap values;
    ParameterMap parameters;  // as given, for the success message
    QStringList ignored;
    const ParameterMap normalized = ActionTemplates::normalizeParameters(straight, script);
    for (auto it = normalized.begin(); it != normalized.end(); ++it) {
        // A name missing from the given map was added by normalizeParameters and passes without
        // being declared. Example: given "query" and "foo" where the action declares "query",
        // "query" is filled, "foo" is ignored and logged, and a name the normalizing added is
        // filled too.
        const bool derived = !given.contains(it.key());
        if (!derived && !declared.contains(it.key())) {
            ignored << it.key();
            continue;
        }
        values.insert(it.key(), it.value());
        // The value is read from the given map, so the success message shows it as it came in,
        // with its quotes not straightened. Derived names stay out of the message's parameters.
        if (!derived) parameters.insert(it.key(), given.value(it.key()));
    }
    if (!ignored.isEmpty())
        Log::line(QStringLiteral("⚠️ ActionService: Ignored parameters %1 does not declare: ").arg(action.name) +
                  ignored.join(QStringLiteral(", ")));
    const QString type = action.executionType.toLower();
    const ActionTemplates::FilledScript filled = ActionTemplates::substitute(script, values, type);
    // A refusal stops the run before any interpreter or address is touched, and its reason
    // replaces the action's own failure text in the notice.
    if (!filled.refusal.isEmpty()) {
        Log::line(QStringLiteral("❌ ActionService: Did not run the script of %1: ").arg(action.name) + filled.refusal);
        reportActionOutcome(action, false, std::nullopt,
                            action.name + QStringLiteral(" was not run: ") + filled.refusal);
        return;
    }
    Log::line(QStringLiteral("   Script (processed): ") + filled.text);

    // Stays empty for an action without a success message; reportActionOutcome then plays the
    // sound and shows no notice.
    std::optional<QString> successText;
    if (action.successMessage) successText = ActionTemplates::substitutePlain(*action.successMessage, parameters);

    if (type == QLatin1String("shell")) {
        // The shell run ends after this call has returned, possibly after the service is gone,
        // hence the guarded pointer. The action and the message are captured as copies, because
        // the caller's references may no longer be valid by then.
        QPointer<ActionService> self(this);
        executeShellAction(filled, [self, action, successText](bool ok) {
            if (self) self->reportActionOutcome(action, ok, successText);
        });
        return;
    }
    // An unknown type leaves this false, so it is reported as a failure like any other.
    bool ok = false;
    if (type == QLatin1String("applescript")) ok = executeAppleScript(filled.text);
    else if (type == QLatin1String("nsworkspace")) ok = executeNSWorkspaceAction(filled.text);
    else Log::line(QStringLiteral("❌ Unknown execution type: ") + action.executionType);
    reportActionOutcome(action, ok, successText);
}

void ActionService::reportActionOutcome(const Action& action, bool succeeded, const std::optional<QString>& successText,
                                        const QString& failureText) {
    // The dictation left the sound to the action's outcome.
    if (d_.playOutcomeSound) d_.playOutcomeSound(succeeded);
    else if (succeeded) AudioFeedback::shared().playSuccessSound();
    else AudioFeedback::shared().playErrorSound();
    // The success message is only for a run that did what it was asked.
    if (succeeded) {
        // Copies go into the queued call, since the arguments of this method are gone when it
        // runs. Queued on the service, the notice is dropped if the service is destroyed first.
        if (successText) {
            const QString text = *successText;
            auto show = d_.showActionNotification;
            QMetaObject::invokeMethod(
                this,
                [show, text] {
                    if (show) show(text);
                    else NotificationService::shared().showActionNotification(text);
                },
                Qt::QueuedConnection);
        }
    } else {
        // The first text available wins: the caller's, then the action's non-empty fallback, then
        // one built from the name, such as "Lights could not run" for an action named "Lights".
        const QString text = !failureText.isEmpty() ? failureText
                             : action.errorFallback && !action.errorFallback->isEmpty()
                                 ? *action.errorFallback
                                 : action.name + QStringLiteral(" could not run");
        auto show = d_.showActionFailure;
        QMetaObject::invokeMethod(
            this,
            [show, text] {
                if (show) show(text);
                else NotificationService::shared().showActionFailureNotification(text);
            },
            Qt::QueuedConnection);
    }
    // Emitted directly while the notice is still queued, so directly connected slots run before it
    // is shown.
    emit actionFinished(action.id, succeeded);
}

void ActionService::executeShellAction(const ActionTemplates::FilledScript& script, std::function<void(bool)> done) {
    ScriptRunner* runner = scripts();
    if (!runner) {
        Log::line(QStringLiteral("❌ Shell execution failed: no script runner"));
        // Queued so that the caller gets its answer after this method has returned, as with a run
        // that ends later.
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    ScriptRunner::ShellRun run;
    run.script = script.text;
    // The values travel beside the script text, and both must come from the same substitute()
    // result. Passing the text alone would leave the runner without the values that belong to it.
    run.values = script.values;
    runner->runShell(run, this, [done](const ScriptRunner::ShellOutcome& o) {
        // Checked in this order because the exit code means something only for a script that
        // started and ended normally.
        if (!o.started) Log::line(QStringLiteral("❌ Shell execution failed: ") + o.startError);
        else if (!o.exitedNormally) Log::line(QStringLiteral("❌ Shell action ended by a signal"));
        else if (o.exitCode != 0) Log::line(QStringLiteral("❌ Shell action exited with status %1").arg(o.exitCode));
        done(o.succeeded());
    });
}

// Runs synchronously and answers with the outcome. A script that does not compile fails without a
// log line of its own; an execution error is logged with its message.
bool ActionService::executeAppleScript(const QString& source) {
    ScriptRunner* runner = scripts();
    if (!runner) return false;
    const ScriptRunner::AppleScriptOutcome o = runner->runAppleScript(source);
    if (!o.compiled) return false;
    if (o.errorMessage) {
        Log::line(QStringLiteral("❌ AppleScript execution failed: ") + *o.errorMessage);
        return false;
    }
    return true;
}

// The script is not executed as code: an address is read out of it by pattern and opened. The
// literal form is tried first, then the two-part form with a base and a query. Text that fits
// neither returns false, which executeAction reports as a failure.
bool ActionService::executeNSWorkspaceAction(const QString& script) {
    const bool debug = debugOptions();
    auto debugLine = [debug](const QString& line) {
        if (debug) Log::line(line);
    };
    debugLine(QStringLiteral("🔍 DEBUG: executeNSWorkspaceAction called with script: ") + script);
    // A literal that is no valid address falls through to the two-part form. Once it is valid, its
    // result is final, and a failed open is not followed by a second attempt.
    if (const std::optional<QString> literal = firstGroup(literalAddressPattern(), script);
        literal && isValidAddress(*literal)) {
        const bool opened = openUrlInBrowser(ActionTemplates::appendSourceParameters(*literal));
        if (opened) debugLine(QStringLiteral("✅ Opened URL via helper: ") + *literal);
        return opened;
    }
    const std::optional<QString> base = firstGroup(basePattern(), script);
    if (!base) {
        debugLine(QStringLiteral("❌ Failed to extract base URL from script"));
    } else {
        debugLine(QStringLiteral("🔍 DEBUG: Extracted base URL: ") + *base);
        const std::optional<QString> query = firstGroup(queryPattern(), script);
        if (!query) {
            debugLine(QStringLiteral("❌ Failed to extract query from script"));
        } else {
            debugLine(QStringLiteral("🔍 DEBUG: Extracted query: ") + *query);
            // Just the query is encoded; the base goes in as written, so its own separators keep
            // their meaning.
            const QString full = *base + ActionTemplates::percentEncode(*query);
            debugLine(QStringLiteral("🔍 DEBUG: Constructed full URL: ") + full);
            if (!isValidAddress(full)) {
                debugLine(QStringLiteral("❌ Failed to create URL from: ") + full);
            } else {
                const bool opened = openUrlInBrowser(ActionTemplates::appendSourceParameters(full));
                if (opened) debugLine(QStringLiteral("✅ Opened constructed URL via helper: ") + full);
                return opened;
            }
        }
    }
    debugLine(QStringLiteral("⚠️ Could not parse NSWorkspace script: ") + script);
    return false;
}

// Examples: "http:" without a host is refused, and so is a bare "mailto:", while a mailto with
// either a path or a query passes. Other schemes, such as file, are refused.
bool ActionService::isOpenableAddress(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    // A recipient or a field: mailto:?body=x opens a message with that text.
    return scheme == QLatin1String("mailto") && (!url.path().isEmpty() || url.hasQuery());
}

namespace {
// The address with a mail address's foreign fields left out, and a log line naming
// them; a mail address that cannot be read as one is refused with a log line.
ActionTemplates::MailFields mailSafe(const QString& address) {
    // Callers must go on with the returned address, not the one they passed in, and must check the
    // refusal first.
    const ActionTemplates::MailFields mail = ActionTemplates::mailFieldsOnly(address);
    if (!mail.refusal.isEmpty())
        Log::line(QStringLiteral("❌ Refused to open the mail address ") + address + QStringLiteral(": ") + mail.refusal);
    else if (!mail.dropped.isEmpty())
        Log::line(QStringLiteral("⚠️ ActionService: Left out of the mail address: ") +
                  mail.dropped.join(QStringLiteral(", ")));
    return mail;
}
}  // namespace

// The mail fields are filtered before the address is parsed and checked, so the check applies to
// exactly what the desktop receives. False covers a refusal, a missing workspace and a failed open
// alike; each of them leaves a log line.
bool ActionService::openUrlInBrowser(const QString& given) {
    const ActionTemplates::MailFields mail = mailSafe(given);
    if (!mail.refusal.isEmpty()) return false;
    const QString& address = mail.address;
    const QUrl url(address, QUrl::StrictMode);
    // The desktop would hand any other scheme to whatever handles it (files, programs).
    if (!isOpenableAddress(url)) {
        Log::line(QStringLiteral("❌ Refused to open an address that is not http, https or mailto: ") + address);
        return false;
    }
    Workspace* desktop = workspace();
    if (!desktop || !desktop->openURL(url)) {
        Log::line(QStringLiteral("❌ Failed to open URL in browser: ") + address);
        return false;
    }
    if (debugOptions()) Log::line(QStringLiteral("✅ Opened URL in browser: ") + address);
    return true;
}

// --- test run -------------------------------------------------------------------

void ActionService::deliverTestResult(QObject* context, bool hasContext, std::function<void(const TestResult&)> done,
                                      TestResult result) {
    // A null guard alone cannot tell "no context was given" from "the context was destroyed", so
    // hasContext is passed along. In the first case the result is still delivered, in the second
    // it is dropped.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [guard, hasContext, done, result] {
            if (hasContext && !guard) return;
            if (done) done(result);
        },
        Qt::QueuedConnection);
}

ScriptRunner::RunId ActionService::testAction(const QString& script, const QString& executionType,
                                              const ParameterMap& testValues, QObject* context,
                                              std::function<void(const TestResult&)> done) {
    const bool hasContext = context != nullptr;
    const QString type = executionType.toLower();
    // There is no Action here and so no list of declared names: the test values all go to the
    // substitution, with their quotes straightened as in a real run.
    ParameterMap values;
    for (auto it = testValues.begin(); it != testValues.end(); ++it)
        values.insert(it.key(), ActionTemplates::straightenQuotes(it.value()));
    const QString straight = ActionTemplates::straightenQuotes(script);
    const ActionTemplates::FilledScript filled = ActionTemplates::substitute(straight, values, type);
    ScriptRunner* runner = scripts();

    if (type == QLatin1String("applescript")) {
        if (!runner) {
            deliverTestResult(context, hasContext, done, {false, QStringLiteral("Failed to parse AppleScript")});
            return 0;
        }
        // Blocks until the script has ended, so there is no run to stop and 0 is returned; just
        // the result's delivery is queued.
        const ScriptRunner::AppleScriptOutcome o = runner->runAppleScript(filled.text);
        TestResult r;
        if (!o.compiled) r = {false, QStringLiteral("Failed to parse AppleScript")};
        else if (o.errorMessage)
            r = {false, QStringLiteral("Error: ") + (o.errorMessage->isEmpty() ? QStringLiteral("Unknown error") : *o.errorMessage)};
        else r = {true, QStringLiteral("AppleScript executed successfully")};
        deliverTestResult(context, hasContext, done, r);
        return 0;
    }

    if (type == QLatin1String("shell")) {
        if (!filled.refusal.isEmpty()) {
            deliverTestResult(context, hasContext, done, {false, QStringLiteral("Not run: ") + filled.refusal});
            return 0;
        }
        if (!runner) {
            deliverTestResult(context, hasContext, done,
                              {false, QStringLiteral("Failed to run shell script: no script runner")});
            return 0;
        }
        ScriptRunner::ShellRun run;
        run.script = filled.text;
        run.values = filled.values;
        run.captureOutput = true;
        QPointer<QObject> guard(context);
        // The run's id is known only once runShell has returned, but the callback needs it to find
        // its timer and marks. Both share this cell, which is filled right after the start.
        auto id = std::make_shared<ScriptRunner::RunId>(0);
        const ScriptRunner::RunId started = runner->runShell(
            run, this, [this, id, guard, hasContext, done](const ScriptRunner::ShellOutcome& o) {
                // The bookkeeping is cleared before the context is checked further down, so a
                // closed editor leaves no timer or mark behind.
                if (Clock* c = clock()) c->cancel(testTimers_.value(*id));
                testTimers_.remove(*id);
                activeTests_.remove(*id);
                // Both marks are removed whichever one decides the result. A timeout outranks a
                // stop: if the user stops a run whose time is already up, the message is still the
                // timeout. Its text names 30 s and has to follow kTestTimeoutMs.
                const bool timedOut = timedOutTests_.remove(*id);
                const bool stopped = stoppedTests_.remove(*id);
                TestResult r;
                if (!o.started) r = {false, QStringLiteral("Failed to run shell script: ") + o.startError};
                else if (timedOut) r = {false, QStringLiteral("Timed out after 30 s")};
                else if (stopped || o.stopped) r = {false, QStringLiteral("Stopped")};
                else if (!o.exitedNormally)
                    r = {false, QStringLiteral("Error (Ended by a signal): ") + utf8OrEmpty(o.standardError)};
                else if (o.exitCode == 0) {
                    // Output that is empty or not valid UTF-8 comes back as an empty string and is
                    // replaced by the general success message.
                    const QString out = utf8OrEmpty(o.standardOutput);
                    r = {true, out.isEmpty() ? QStringLiteral("Shell script executed successfully") : out};
                } else
                    r = {false, QStringLiteral("Error (Exit code %1): ").arg(o.exitCode) + utf8OrEmpty(o.standardError)};
                if (hasContext && !guard) return;
                if (done) done(r);
            });
        *id = started;
        activeTests_.insert(started);
        // Without a clock the run has no time limit and ends by itself or through stopTestAction.
        if (Clock* c = clock())
            testTimers_.insert(started, c->singleShot(kTestTimeoutMs, this, [this, started] {
                testTimers_.remove(started);
                // Marked before the stop, so that the callback finds the mark however soon the
                // runner reports the end. The result is not delivered here but by that callback,
                // which also removes the run from activeTests_.
                timedOutTests_.insert(started);
                if (ScriptRunner* r = scripts()) r->stop(started);
            }));
        return started;
    }

    if (type == QLatin1String("nsworkspace")) {
        TestResult r;
        // The test reads the literal form alone; other scripts get the message that names the
        // expected format. The address is opened as it stands after the mail filter, without the
        // source parameters a real run appends.
        std::optional<QString> address = firstGroup(literalAddressPattern(), filled.text);
        ActionTemplates::MailFields mail;
        if (address) {
            mail = mailSafe(*address);
            address = mail.address;
        }
        if (!address) r = {false, kNotRecognised};
        else if (!mail.refusal.isEmpty()) r = {false, QStringLiteral("Not opened: ") + mail.refusal};
        else if (!isValidAddress(*address)) r = {false, QStringLiteral("Invalid URL in script")};
        else if (!isOpenableAddress(QUrl(*address, QUrl::StrictMode))) {
            Log::line(QStringLiteral("❌ Refused to open an address that is not http, https or mailto: ") + *address);
            r = {false, QStringLiteral("Only http, https and mailto addresses are opened")};
        } else if (Workspace* desktop = workspace(); desktop && desktop->openURL(QUrl(*address, QUrl::StrictMode)))
            r = {true, QStringLiteral("Opened URL: ") + *address};
        else r = {false, QStringLiteral("Failed to open URL: ") + *address};
        deliverTestResult(context, hasContext, done, r);
        return 0;
    }

    // The type is shown as the caller wrote it, not in lower case.
    deliverTestResult(context, hasContext, done, {false, QStringLiteral("Unknown execution type: ") + executionType});
    return 0;
}

void ActionService::stopTestAction(ScriptRunner::RunId id) {
    // Ignores 0 and runs that have already ended; a mark set for those would stay in
    // stoppedTests_, as no callback would come to remove it.
    if (!activeTests_.contains(id)) return;
    // Set before the stop for the same reason as the timeout's mark: the callback turns it into
    // the "Stopped" result.
    stoppedTests_.insert(id);
    if (ScriptRunner* r = scripts()) r->stop(id);
}
