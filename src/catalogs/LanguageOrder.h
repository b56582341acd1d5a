#pragma once
#include "catalogs/Language.h"

#include <QList>

// The order dictation languages are listed in wherever the user picks one (the
// tray's language menu, the General pane): English first, the others by display
// name, comparing code points of the composed forms. Two Englishes are equal, so
// this is a strict weak ordering and a stable sort keeps their catalogue order.
namespace LanguageOrder {
bool isEnglish(const Language& language);
// Whether `a` goes before `b`.
bool before(const Language& a, const Language& b);
// A stably sorted copy.
QList<Language> sorted(QList<Language> languages);
}  // namespace LanguageOrder
