#pragma once
#include "model/DesignTokens.h"

namespace AppColors {
// A colour given for text: one of the accent fills becomes its readable text form, any other colour stays.
inline QColor asTextColor(const QColor& c) {
    for (const QColor& accent : {blue(), green(), orange(), red(), purple()})
        if (c.rgb() == accent.rgb()) return accentText(c);
    return c;
}
}  // namespace AppColors
