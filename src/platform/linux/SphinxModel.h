#pragma once
#include <QString>
#include <QStringList>

// Which locales the packaged PocketSphinx model serves. The recogniser and the
// permission report ask the same question, so they never disagree.
namespace SphinxModel {
// The model is American English; it serves any English variant. An empty
// locale means en-US.
bool servesLocale(const QString& locale);
// The model files are installed under `modelDir`.
bool isInstalled(const QString& modelDir);
bool availableFor(const QString& locale, const QString& modelDir);
// The locales of the models really installed under `modelDir`: en-US when the
// packaged American English model is there, else none.
QStringList installedLocales(const QString& modelDir);
}  // namespace SphinxModel
