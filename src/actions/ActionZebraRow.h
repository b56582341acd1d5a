#pragma once
#include "actions/ActionResponse.h"
#include "actions/ActionService.h"
#include "platform/Clock.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>

// One catalogue action of the actions page: its switch, name, description, a badge
// per permission it needs, a details button and the trigger phrase. Striped by
// position; the row under the pointer fades to a blue tint over 0.15 s. Painted
// by hand; it stores nothing and reports the user's choices through its callbacks.
class ActionZebraRow : public QWidget {
    Q_OBJECT
public:
    struct Badge {
        QString key;
        QString text;  // the display name, or "Grant " and it
        ActionService::PermissionStatus status = ActionService::PermissionStatus::notDetermined;
        QRectF rect;
        bool clickable() const { return status != ActionService::PermissionStatus::granted; }
    };
    static constexpr std::int64_t kHoverFadeMs = 150;

    ActionZebraRow(Action action, bool isEvenRow, bool isGlobalEnabled, ActionService& service, Clock* clock,
                   QWidget* parent = nullptr);

    std::function<void()> onToggle;
    std::function<void(const QString& key, const PermissionInfo& info, const Action& action)> onPermissionRequest;
    // Presents the details sheet of the row's action; `closed` must run when it closes.
    std::function<void(const Action& action, std::function<void()> closed)> presentDetails;

    const Action& action() const { return action_; }
    bool isEvenRow() const { return isEvenRow_; }
    bool isGlobalEnabled() const { return isGlobalEnabled_; }
    bool isHovered() const { return isHovered_; }
    bool showingActionDetails() const { return showingActionDetails_; }
    bool switchIsOn() const;

    // The colour a row settles on.
    static QColor restingColor(bool hovered, bool isEvenRow);
    // The colour behind the row now, part-way through a fade.
    QColor backgroundColor() const;
    // The display name of a permission key: the catalogue's, else the key capitalised.
    static QString displayName(const QString& key, const std::optional<PermissionInfo>& info);
    static QString capitalized(const QString& key);

    // Layout, in the row's coordinates.
    QRectF switchRect() const;
    QRectF detailsButtonRect() const;
    QRectF triggerRect() const;
    QList<Badge> badges() const;
    QString shownDescription() const;  // elided to its line
    QString shownTrigger() const;      // elided in the middle

    void setHovered(bool hovered);
    void clickBadge(const QString& key);
    void clickDetails();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {360, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    qreal middleLeft() const;
    qreal middleRight() const;
    qreal contentTop() const;
    QColor fadeTarget() const { return restingColor(isHovered_, isEvenRow_); }
    void stepFade();

    Action action_;
    bool isEvenRow_;
    bool isGlobalEnabled_;
    ActionService& service_;
    Clock* clock_;
    bool isHovered_ = false;
    bool showingActionDetails_ = false;
    QColor fadeFrom_;
    std::int64_t fadeStart_ = 0;
    Clock::TimerId fadeTimer_ = Clock::kNoTimer;
};
