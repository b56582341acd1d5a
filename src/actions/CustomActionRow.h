#pragma once
#include "actions/CustomAction.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <functional>

class AlertPresenter;

// One of the user's own actions on the actions page: switch, title with the
// "CUSTOM" badge, trigger, script preview, execution-type badge, edit and delete.
// Painted by hand; every change goes through the callbacks. Deleting asks first.
class CustomActionRow : public QWidget {
    Q_OBJECT
public:
    CustomActionRow(CustomAction action, bool isEvenRow, QWidget* parent = nullptr);

    std::function<void()> onToggle;
    std::function<void()> onEdit;
    // Runs when the question is answered "Delete", also once this row has been
    // replaced meanwhile: bind it to its owner's lifetime.
    std::function<void()> onDelete;
    // Asks the delete question; none: AlertPresenter::shared().
    AlertPresenter* alerts = nullptr;

    const CustomAction& customAction() const { return action_; }
    bool isEvenRow() const { return isEvenRow_; }
    bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
    static constexpr int kDeleteButton = 0;
    static constexpr int kCancelButton = 1;

    struct TypeColors {
        QColor background;
        QColor text;
    };
    // By the stored type, compared exactly.
    static TypeColors typeColors(const QString& executionType);
    static QColor stripeColor(bool isEvenRow);
    // The script's preview line: trimmed, its first line, cut to `width` pixels.
    QString shownScript() const;
    QString shownTrigger() const { return QStringLiteral("Say: \"") + action_.trigger + QLatin1Char('"'); }

    QRectF switchRect() const;
    QRectF typeBadgeRect() const;
    QRectF editButtonRect() const;
    QRectF deleteButtonRect() const;

    // The delete button: asks, window-modal over this window, before onDelete.
    void requestDelete();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {360, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    qreal textRight() const;
    CustomAction action_;
    bool isEvenRow_;
    bool showDeleteConfirmation_ = false;
};
