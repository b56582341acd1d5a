#pragma once
#include "platform/Clock.h"
#include "screen/HighlightStyle.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Defaults;
class ToggleSwitch;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ScreenIntelligenceService;

// A developer panel for the pointer moves and highlights without a dictation: moves
// the pointer to typed coordinates or the centre of its screen, shows test boxes at
// typed rectangles, clears them and reads the pointer out. Every coordinate is a
// desktop one (top-left origin, the X11 root). Main thread.
class CursorTestWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 600;
    static constexpr std::int64_t kReadoutMs = 50;

    struct Dependencies {
        ScreenIntelligenceService* service = nullptr;  // null: the shared one
        Defaults* defaults = nullptr;                  // null: the platform's
        Clock* clock = nullptr;
        std::function<QPointF()> pointer;              // unset: the cursor as Qt reads it
    };
    struct Box {
        QString x = QStringLiteral("100"), y = QStringLiteral("100"), w = QStringLiteral("200"),
                h = QStringLiteral("100"), color = QStringLiteral("cyan");
    };

    CursorTestWindow();
    explicit CursorTestWindow(Dependencies dependencies);
    ~CursorTestWindow() override;
    // The one window, made on first use and brought to the front.
    static void showShared();

    // A whole number in the C locale's syntax, nothing before or after; none for
    // anything else, infinities and not-a-number included.
    static std::optional<double> parseNumber(const QString& text);
    // The five names, compared exactly; anything else is cyan.
    static QColor colorFromName(const QString& name);

    // The actions of the panel's buttons.
    void moveToCoordinates();
    void moveToCenter();
    void showBoundingBoxes();
    void clear();
    void addBox();
    void deleteBox(int index);

    QLineEdit* xField() const { return x_; }
    QLineEdit* yField() const { return y_; }
    ToggleSwitch* highlightToggle() const { return highlight_; }
    QString statusMessage() const;
    QString mouseReadout() const;
    QList<Box> boxes() const;
    void setBoxes(const QList<Box>& boxes);

private:
    ScreenIntelligenceService& service() const;
    Defaults& defaults() const;
    Clock& clock() const;
    HighlightStyle style() const;
    QColor color() const;
    void move(const QPointF& to);
    void setStatus(const QString& text);
    void rebuildBoxRows();
    void updateMouseLocation();

    Dependencies d_;
    QList<Box> boxes_{Box{}};
    QLineEdit* x_ = nullptr;
    QLineEdit* y_ = nullptr;
    ToggleSwitch* highlight_ = nullptr;
    QWidget* boxRows_ = nullptr;
    QVBoxLayout* boxLayout_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* readout_ = nullptr;
    Clock::TimerId readoutTimer_ = Clock::kNoTimer;
};
