/*
 * Lists ICU's country codes and names a region in a given language, with an empty string when ICU
 * gives no name.
 */
#include "account/RegionNames.h"

#include <unicode/uloc.h>

QStringList RegionNames::isoRegionCodes() {
    QStringList codes;
    for (const char* const* code = uloc_getISOCountries(); code && *code; ++code) codes << QString::fromLatin1(*code);
    return codes;
}

QString RegionNames::displayName(const QString& regionCode, const QString& localeName) {
    // ICU expects a locale, so "DE" becomes "_DE": no language, only a region.
    const QByteArray region = "_" + regionCode.toLatin1();
    const QByteArray locale = localeName.toLatin1();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(region.constData(), locale.constData(), buffer, 256, &status);
    if (U_FAILURE(status) || length <= 0 || length > 256) return {};
    // Built from the length, since a name filling all 256 units has no terminator.
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}
