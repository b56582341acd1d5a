#pragma once
#include "overlay/Tween.h"
#include "platform/Clock.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

// One choice of the search-provider row: an 80-point tile with the service's logo
// (a magnifying glass when there is none) and its name below; a click chooses it.
// A change of selection can ease over 0.2 s on the clock.
class SearchProviderCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 80;
    static constexpr std::int64_t kSelectionMs = 200;

    SearchProviderCard(const QString& name, const QString& logoName, Clock* clock = nullptr, QWidget* parent = nullptr);

    QString name() const { return name_; }
    bool isSelected() const { return selected_; }
    // Animated only with a clock and on screen.
    void setSelected(bool selected, bool animated = false);
    bool hasLogo() const { return !logo_.isNull(); }
    QLabel* nameLabel() const { return nameLabel_; }
    // How selected it looks now: 0 not … 1 selected, through the curve.
    double selection() const;
    bool isAnimating() const { return timer_ != Clock::kNoTimer; }

    // The logo PNG of that name in the resource bundle's "Assets/searchlogos"; null when
    // it is missing or unreadable.
    static QImage loadLogoImage(const QString& logoName);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void step();
    void applySelection();

    Clock* clock_;
    Tween selection_;
    Clock::TimerId timer_ = Clock::kNoTimer;
    QString name_;
    QImage logo_;
    bool selected_ = false;
    QLabel* nameLabel_ = nullptr;
};
