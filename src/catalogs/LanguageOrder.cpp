/*
 * Orders languages for display with English pinned to the top, using a comparison that
 * std::stable_sort can take directly.
 */
#include "catalogs/LanguageOrder.h"

#include <algorithm>

namespace LanguageOrder {

bool isEnglish(const Language& language) { return language.name.toLower() == QLatin1String("english"); }

bool before(const Language& a, const Language& b) {
    const bool aEnglish = isEnglish(a);
    const bool bEnglish = isEnglish(b);
    // Handles every pair with an English in it: (English, Dutch) is true, while (Dutch, English)
    // and (English, English) are false.
    if (aEnglish || bEnglish) return aEnglish && !bEnglish;
    const QList<uint> left = a.displayName().normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.displayName().normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QList<Language> sorted(QList<Language> languages) {
    std::stable_sort(languages.begin(), languages.end(), before);
    return languages;
}

}  // namespace LanguageOrder
