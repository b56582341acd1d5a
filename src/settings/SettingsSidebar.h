#pragma once
#include "platform/Clock.h"

#include <QColor>
#include <QHash>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollBar;
class QToolButton;
class SettingsView;

// The sidebar of the settings window: painted rows of the content's sections
// (symbol and name, the selected row in the selection tokens, so that it stands
// off the sidebar and reads in light and dark palettes alike, the hovered one over a light grey), and under them the logo, which opens the web
// site, with the version and, when one is out, the update button. Colour changes
// ease in and out over 0.2 s of the clock.
class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopPadding = 20;
    static constexpr int kRowInset = 10;  // between the sidebar's edge and a row
    static constexpr int kRowSpacing = 0;  // rows touch, as a sidebar list's do: every row fits a window 800 high
    static constexpr int kGroupGap = 12;  // above an untitled group after the first
    static constexpr int kRowHorizontalPadding = 12;
    static constexpr int kRowVerticalPadding = 6;
    static constexpr int kSymbolFrame = 20;
    static constexpr int kSymbolSize = 18;
    static constexpr int kSymbolToName = 8;
    static constexpr int kRowCornerRadius = 6;
    static constexpr int kLogoSize = 37;
    static constexpr std::int64_t kTransitionMs = 200;

    SettingsSidebar(SettingsView& view, Clock& clock, QWidget* parent = nullptr);
    ~SettingsSidebar() override;

    struct Row {
        QString name;     // the pane's own name: stored and compared, never shown
        QString text;     // the name in the interface language, as drawn
        QString symbol;
        QRect rect;       // the whole row: it takes clicks
        QRect textRect;   // where the name is drawn
        QRect symbolRect;
    };
    // Rows where they are drawn now: moved up by the scroll offset, so some may lie above
    // the top or under the footer when the list is longer than the sidebar.
    QList<Row> rows() const;
    // Only rows in the list's own area take the pointer, never one under the footer.
    std::optional<QString> rowAt(const QPoint& point) const;
    // The list's area: from the top down to the footer.
    QRect listArea() const;
    // Shown only when the rows do not fit above the footer.
    QScrollBar* scrollBar() const { return scrollBar_; }
    // Scrolls just far enough that the named row is wholly in the list's area.
    void scrollToRow(const QString& name);
    // The background a row is drawn with now, mid-transition included.
    QColor shownBackground(const QString& name) const;
    bool isTransitionRunning() const { return transitionTimer_ != Clock::kNoTimer; }

    QToolButton* logoButton() const { return logo_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* versionValue() const { return versionValue_; }
    QToolButton* updateButton() const { return update_; }

    // The localised texts again (the interface language changed).
    void retranslate();
    void setUpdateAvailable(bool available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void syncScrollRange();
    void showFromTheTop();
    QList<Row> layoutRows(int offset) const;
    void startTransition();
    QHash<QString, QColor> currentTargets() const;
    double transitionProgress() const;
    QFont nameFont(bool selected) const;
    int rowHeight() const;

    SettingsView& view_;
    Clock& clock_;
    // Backgrounds at the start of the running transition, and where it leads;
    // rows not listed are clear.
    QHash<QString, QColor> from_;
    QHash<QString, QColor> targets_;
    std::int64_t transitionStartMs_ = 0;
    Clock::TimerId transitionTimer_ = Clock::kNoTimer;
    bool pointingHand_ = false;

    QWidget* footer_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QToolButton* logo_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* versionValue_ = nullptr;
    QToolButton* update_ = nullptr;
};
