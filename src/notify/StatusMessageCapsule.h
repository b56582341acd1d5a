#pragma once
#include <QString>
#include <QWidget>

// A short status text on a small dark capsule; an error gets a red outline.
// Sized to its text (padding 8 across, 4 up and down); paints itself.
class StatusMessageCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 11;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr qreal kCornerRadius = 8;

    explicit StatusMessageCapsule(const QString& text = {}, bool isError = false, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    bool isError() const { return isError_; }
    void setText(const QString& text);
    void setError(bool isError);

    static QFont textFont();
    // The text as it is drawn now: elided when the capsule is narrower than its text.
    QString shownText() const;
    // Where the text goes inside the capsule.
    QRectF textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool isError_ = false;
};
