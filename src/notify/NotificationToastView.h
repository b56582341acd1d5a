#pragma once
#include <QMargins>
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <optional>

class Clock;
class QLabel;
class QAbstractButton;
class QScrollArea;

// The content of a toast: icon, title, the message (two lines, expandable), an
// action button with a short "Copied" confirmation, and a close button that shows
// while the pointer is on it. Texts are plain, never markup.
class NotificationToastView : public QWidget {
    Q_OBJECT
public:
    enum class Style { compact, large };
    struct Metrics {
        int width;
        int margin;
        int icon;
        int titleSize;
        QFont::Weight titleWeight;
        int messageSize;
    };
    static Metrics metrics(Style style);
    static constexpr int kCopiedMs = 2000;
    static constexpr int kExpandThreshold = 38;
    static constexpr int kMaxExpandedHeight = 250;
    static constexpr int kCornerRadius = 18;
    static constexpr double kShadowOpacity = 0.2;
    static constexpr int kShadowRadius = 16;
    static constexpr int kShadowOffset = 8;
    // Room its window leaves around the toast for the shadow (radius 16, 8 down).
    static QMargins shadowMargins() {
        return QMargins(kShadowRadius, kShadowRadius - kShadowOffset, kShadowRadius, kShadowRadius + kShadowOffset);
    }
    // The toast's outline in its own coordinates.
    static QPainterPath outline(QSize size);

    struct Inputs {
        Style style = Style::compact;
        std::optional<QString> title;
        QString message;
        std::optional<QString> iconName;
        std::optional<QString> actionButtonTitle;
        // Run by the action button; true when it copied, which shows "Copied".
        std::function<bool()> onAction;
        std::function<void()> onClose;
        std::function<void(bool)> onHoverChanged;
        std::function<void(QSize)> onSizeChange;
    };

    NotificationToastView(Inputs inputs, Clock* clock, QWidget* parent = nullptr);

    bool isCopied() const { return isCopied_; }
    bool isExpanded() const { return isExpanded_; }
    QAbstractButton* actionButton() const { return action_; }
    QAbstractButton* expandButton() const { return expand_; }
    QAbstractButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

    void setExpanded(bool expanded);
    // Over a compositing manager: a see-through card with its shadow. Otherwise
    // opaque and without shadow (nothing could blend with the desktop).
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void pressAction();
    void refreshAction();
    void fitHeight();
    int textWidth() const;

    Inputs in_;
    Clock* clock_;
    bool isHovering_ = false;
    bool isExpanded_ = false;
    bool isCopied_ = false;
    bool sized_ = false;
    bool translucent_ = false;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* fullMessage_ = nullptr;
    QAbstractButton* action_ = nullptr;
    QAbstractButton* expand_ = nullptr;
    QAbstractButton* close_ = nullptr;
};
