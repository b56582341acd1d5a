#pragma once
#include "catalogs/Style.h"
#include "model/ProcessingMode.h"

#include <QList>
#include <QObject>
#include <optional>

// The user's writing styles and the per-application rules. Main thread only.
class StyleManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static StyleManager& shared();

    const QList<Style>& styles() const { return styles_; }
    const QList<AppTranslationRule>& appRules() const { return rules_; }
    void setStyles(QList<Style> styles, QList<AppTranslationRule> rules = {});

    // The style that applies to that application and mode: the application's rule
    // first, then the mode's default style; none when no style applies.
    std::optional<Style> resolveStyle(const std::optional<QString>& forBundleID, ProcessingMode mode) const;

private:
    QList<Style> styles_;
    QList<AppTranslationRule> rules_;
};
