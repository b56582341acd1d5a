#pragma once
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace WindowParts {

// One choice of a segmented control: a checkable push button that paints itself in the
// tokens; the control paints the track behind it.
class Segment : public QPushButton {
    Q_OBJECT
public:
    explicit Segment(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of choices drawn as one control, the one look of every segmented choice: a track in
// the field colour with a hairline, the checked segment in the selection tokens (its shape
// 3:1 off the track, its text 4.5:1 on it), disabled segments in the disabled role. Callers
// group the segments as they need (an exclusive group, or none checked for a value that is
// none of them); the control only draws them.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    // A new segment at the end, in the 13 px body font.
    Segment* addSegment(const QString& text);
    const QList<Segment*>& segments() const { return segments_; }

    static constexpr int kRadius = 6;
    static constexpr int kInset = 2;  // the checked segment's fill inside the track

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Segment*> segments_;
};

}  // namespace WindowParts
