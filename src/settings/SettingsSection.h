#pragma once
#include <QString>
#include <QWidget>

class QLabel;

// A titled group of a settings pane: the title (as given, untranslated) over a
// rounded card that holds the content. Adds no margin around itself.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 12;
    static constexpr int kCornerRadius = 8;

    // Takes ownership of `content`.
    SettingsSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    QWidget* content() const { return content_; }
    QWidget* card() const { return card_; }

private:
    QLabel* title_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* content_ = nullptr;
};
