#pragma once
#include <QString>
#include <QWidget>

// A labelled line of a settings card: the label (as given, untranslated) in a
// column exactly 140 wide, then the content, then empty space. A label too long
// for its column wraps onto more lines, so it shows whole and every row's content
// starts at the same place.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 140;
    static constexpr int kSpacing = 8;

    // Takes ownership of `content`.
    SettingsRow(const QString& label, QWidget* content, QWidget* parent = nullptr);

    QString label() const { return label_; }
    // The lines the label column shows, joined by line breaks.
    QString shownLabel() const;
    QWidget* labelColumn() const { return labelColumn_; }
    QWidget* content() const { return content_; }

private:
    QString label_;
    QWidget* labelColumn_ = nullptr;
    QWidget* content_ = nullptr;
};
