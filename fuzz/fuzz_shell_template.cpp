// The lexical scan that fills shell templates. The input is a template, a NUL, and
// one value. Checks: values only travel as arguments or as the text of a literal
// here-document; a refusal that is not about the value does not depend on it; and a
// filled script leaves the shell where the template left it, so a placeholder
// appended after it lands unquoted, as one argument.
#include "FuzzSupport.h"
#include "actions/ActionTemplates.h"

FUZZ_INITIALIZE

namespace {
using ActionTemplates::FilledScript;
using ActionTemplates::ParameterMap;

FilledScript fill(const QString& templateText, const QString& value) {
    return ActionTemplates::substitute(templateText, ParameterMap{{QStringLiteral("v"), value}, {QStringLiteral("w"), QStringLiteral("x y")}},
                                       QStringLiteral("shell"));
}
// Refusals that name the value rather than the template.
bool aboutTheValue(const QString& refusal) {
    return refusal.contains(QLatin1String("value of")) || refusal.contains(QLatin1String("a value"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QString templateText = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString value = nul < 0 ? QStringLiteral("'\n$(id)`id`\"") : QString::fromUtf8(input.mid(nul + 1));

    const FilledScript filled = fill(templateText, value);
    if (!filled.refusal.isEmpty()) {
        FUZZ_CHECK(filled.text.isEmpty() && filled.arguments.isEmpty());
        if (!aboutTheValue(filled.refusal)) FUZZ_CHECK(!fill(templateText, QStringLiteral("plain")).refusal.isEmpty());
        return 0;
    }
    const QString encoded = ActionTemplates::percentEncode(value);
    for (const QString& a : filled.arguments)
        FUZZ_CHECK(a.isEmpty() || a == value || a == encoded || a == QLatin1String("x y") || a == QLatin1String("x%20y"));
    for (qsizetype n = 1; n <= filled.arguments.size(); ++n)
        FUZZ_CHECK(filled.text.contains(QStringLiteral("${%1}").arg(n)));
    // A filled script was checked to end with every construct closed; what was
    // written into it must not have changed that. The probe's name cannot occur in
    // the input, which stops at its first NUL; the '}' before it ends any "{{" left
    // open at the end of the text. Text with "{{" in it (a default, a literal value)
    // would be read as placeholders again.
    if (filled.arguments.isEmpty() || filled.text.contains(QLatin1String("{{"))) return 0;
    const QString probeName(QChar(0));
    const FilledScript probe = ActionTemplates::substitute(filled.text + QStringLiteral("\n}\n{{") + probeName + QStringLiteral("}}"),
                                                           ParameterMap{{probeName, QStringLiteral("p")}}, QStringLiteral("shell"));
    FUZZ_CHECK(probe.refusal.isEmpty());
    FUZZ_CHECK(!probe.arguments.isEmpty() && probe.arguments.last() == QLatin1String("p"));
    FUZZ_CHECK(probe.text.endsWith(QStringLiteral("\"${%1}\"").arg(probe.arguments.size())));
    return 0;
}
