// The voice-action readers: the first byte picks one, the rest is its input. What the
// catalogue reader accepts, its cache form gives back unchanged; stored own actions
// keep what they cannot read; shell values never become script text.
#include "FuzzSupport.h"
#include "actions/ActionResponse.h"
#include "actions/ActionTemplates.h"
#include "actions/CustomAction.h"
#include "platform/ScriptRunner.h"

#include <QJsonDocument>

// Feeds arbitrary bytes to one voice-action reader per run and aborts when a property of the
// result fails. Catalogue replies and stored own actions are decoded, encoded and decoded again; a
// shell template goes through templateCase, which checks that the filled script keeps its values
// apart from its text. Rejected input is a normal end of a run, and nothing is carried from one
// input to the next.
FUZZ_INITIALIZE

namespace {
// parserCount must stay last: it is the modulus for the first byte, so 6 % 4 = 2 picks
// shellTemplate. Adding or moving an entry changes which reader a saved input reaches.
enum Parser : uint8_t { catalogue, customActions, shellTemplate, command, parserCount };

// The input split at its first NUL: a template, then one parameter value.
void templateCase(const QByteArray& input) {
    const qsizetype nul = input.indexOf('\0');
    const QString templateText = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    // Without a NUL the whole input is the template, and the value is a command substitution a
    // shell would run if it landed in the script text.
    const QString value = nul < 0 ? QStringLiteral("$(id)") : QString::fromUtf8(input.mid(nul + 1));
    const ActionTemplates::ParameterMap map{{QStringLiteral("v"), value}, {QStringLiteral("w"), QStringLiteral("x y")}};
    const ActionTemplates::FilledScript filled = ActionTemplates::substitute(templateText, map, QStringLiteral("shell"));
    const QString encoded = ActionTemplates::percentEncode(value);
    // A value has to be one whole parameter, raw or percent-encoded, or empty; one mixed with
    // template text fails here.
    for (const QString& a : filled.values)
        FUZZ_CHECK(a.isEmpty() || a == value || a == encoded || a == QLatin1String("x y") ||
                   a == QLatin1String("x%20y"));
    // Every value has its reference in the text.
    for (qsizetype n = 1; n <= filled.values.size(); ++n)
        FUZZ_CHECK(filled.text.contains(QStringLiteral("${") + ScriptRunner::valueVariable(n) + u'}'));
    (void)ActionTemplates::substitute(templateText, map, QStringLiteral("applescript"));
    (void)ActionTemplates::substitute(templateText, map, QStringLiteral("nsworkspace"));
    (void)ActionTemplates::appendSourceParameters(templateText);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto parser = static_cast<Parser>(data[0] % parserCount);
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (parser) {
    case catalogue: {
        QString error;
        const std::optional<ActionResponse> r = ActionResponse::decode(input, &error);
        if (!r) {
            // A refusal has to come with a reason.
            FUZZ_CHECK(!error.isEmpty());
            break;
        }
        const QByteArray cache = r->encode();
        const std::optional<ActionResponse> again = ActionResponse::decode(cache);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *r);
        // Comparing with the first encoding rather than the input leaves the reply's own spacing
        // and key order out of it.
        FUZZ_CHECK(again->encode() == cache);
        break;
    }
    case customActions: {
        const auto list = CustomAction::decodeList(input);
        if (!list) break;
        FUZZ_CHECK(list->whole == list->unreadable.isEmpty());
        // The unreadable entries go back in beside the actions, so a save cannot lose them.
        const auto again = CustomAction::decodeList(CustomAction::encodeList(list->actions, list->unreadable));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->actions == list->actions);
        FUZZ_CHECK(again->unreadable == list->unreadable);
        for (const CustomAction& c : list->actions) (void)c.toAction();
        break;
    }
    case shellTemplate: templateCase(input); break;
    case command: {
        const QString text = QString::fromUtf8(input);
        if (const auto c = ActionTemplates::parseStructuredCommand(text)) {
            // Only the space character is checked, and an empty slug passes.
            FUZZ_CHECK(!c->slug.startsWith(u' ') && !c->slug.endsWith(u' '));
            (void)ActionTemplates::parseCommandParameters(c->parameterString);
        }
        break;
    }
    case parserCount: break;
    }
    return 0;
}
