/*
 * Answers locale questions from two checks, the locale's leading letters and one model file on
 * disk, which is looked up again on each call.
 */
#include "platform/linux/SphinxModel.h"

#include <QFileInfo>

namespace SphinxModel {

bool servesLocale(const QString& locale) {
    if (locale.isEmpty()) return true;
    // The language subtag alone decides: "en", "en-GB", "en_US".
    qsizetype end = 0;
    while (end < locale.size() && locale.at(end).isLetter()) ++end;
    // The whole run of letters must match: "EN_us" yields "EN" and passes, while "eng" fails.
    return QStringView(locale).left(end).compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
}

bool isInstalled(const QString& modelDir) { return QFileInfo::exists(modelDir + QStringLiteral("/en-us/mdef")); }

bool availableFor(const QString& locale, const QString& modelDir) {
    return servesLocale(locale) && isInstalled(modelDir);
}

QStringList installedLocales(const QString& modelDir) {
    if (!isInstalled(modelDir)) return {};
    return {QStringLiteral("en-US")};
}

}  // namespace SphinxModel
