#pragma once
#include <QLabel>
#include <QString>

// What a test shows for a pane it does not build: one line naming it, so a test can
// tell which pane the window put in place.
namespace testing_support {
inline QWidget* standInPane(const QString& name) {
    auto* line = new QLabel(name);
    line->setObjectName(QStringLiteral("standInPane"));
    return line;
}
}  // namespace testing_support
