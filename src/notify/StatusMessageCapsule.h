#pragma once
#include "model/DesignTokens.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

// A short status text on a small dark capsule; an error gets a thin red outline and
// nothing else changes. Sized to its text (padding 8 across, 4 up and down); a text
// wider than the room it is given wraps, each line centred. The text is shown as it
// is (plain, never markup). Where it sits and how it fades belong to the view that
// embeds it.
class StatusMessageCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 11;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kOutlineWidth = 1;
    static QColor fillColor() { return AppColors::Surface::overlayCapsule(); }
    static QColor textColor() { return AppColors::Surface::overlayText(); }
    // Transparent for a message that is no error: no visible border.
    static QColor outlineColor(bool isError) {
        return isError ? QColor::fromRgbF(1, 0, 0, 0.8F) : QColor(Qt::transparent);
    }

    explicit StatusMessageCapsule(const QString& text = {}, bool isError = false, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    bool isError() const { return isError_; }
    void setText(const QString& text);
    void setError(bool isError);

    static QFont textFont();
    // The lines as they are drawn at the current size: wrapped at the text width,
    // the last one elided when the capsule is too low for the rest.
    QStringList shownLines() const;
    // The same lines joined by line breaks; the text itself when it fits on one line.
    QString shownText() const;
    // Where the text goes inside the capsule.
    QRectF textRect() const;
    // The size the capsule needs when it may be at most `maxWidth` wide.
    QSize sizeForWidth(int maxWidth) const;

    // One line, as wide as the text needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool isError_ = false;
};
