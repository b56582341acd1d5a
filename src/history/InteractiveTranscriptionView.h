#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTextLayout;

// One history item's transcript as a run of words, the word at the playback time lit,
// a click on a word seeking to it. One widget paints every word. Without word
// timings it shows the item's text as selectable plain text.
class InteractiveTranscriptionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;
    static constexpr int kWordPadding = 2;  // above and below each word
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kWordFontSize = 13;

    explicit InteractiveTranscriptionView(QWidget* parent = nullptr);
    ~InteractiveTranscriptionView() override;

    // Reads the item's text and word timings.
    void setItem(const TranscriptionHistoryItem& item);
    // Seconds from the start of the item's audio.
    void setCurrentTime(double seconds);
    double currentTime() const { return currentTime_; }
    // Called with the clicked word's start time.
    std::function<void(double seconds)> onSeek;

    const QList<WordTiming>& words() const { return words_; }
    bool showsPlainText() const { return words_.isEmpty(); }
    QLabel* plainText() const { return plain_; }
    bool isRightToLeft() const { return rightToLeft_; }

    // Start inclusive, end exclusive; NaN is never current.
    static bool isCurrent(const WordTiming& word, double time);
    // Indexes of the words lit at the current time.
    QList<int> currentWords() const;

    // Places items of the given sizes in rows `width` wide: an item that does not fit
    // starts a new row (never at the start of a row), below the tallest item of the row
    // above; right-to-left rows fill from the right. Top-left corners, in order.
    static QList<QPointF> place(const QList<QSizeF>& sizes, qreal width, bool rightToLeft);

    // Each word's area (its text, its trailing space and its padding) in widget
    // coordinates at the widget's width.
    QList<QRectF> wordRects() const;
    std::optional<int> wordAt(const QPointF& point) const;
    // Whether some word is drawn with a glyph its fonts lack.
    bool hasMissingGlyphs() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Word;
    struct Layout;
    // The words laid out `width` wide (the widget's width including margins); cached.
    const Layout& layoutFor(int width) const;
    void invalidate();
    void updateCursor(const QPointF& at);

    QList<WordTiming> words_;
    QString text_;
    bool rightToLeft_ = false;
    double currentTime_ = 0;
    QLabel* plain_ = nullptr;
    std::optional<int> pressed_;
    bool ignoreRelease_ = false;
    mutable std::unique_ptr<Layout> layout_;
};
