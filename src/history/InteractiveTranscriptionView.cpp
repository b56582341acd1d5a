/*
 * Lays a transcript out word by word, paints it in one widget and turns clicks on words into
 * seeks. Setting an item stores its words and drops the cached layout; the layout is rebuilt on
 * demand for a given width, and painting, hit testing and height queries all read it. A new
 * playback time repaints only when the set of lit words changes. With no word timings, a child
 * label shows the text and the word path is skipped.
 */
#include "history/InteractiveTranscriptionView.h"

#include "model/DesignTokens.h"

#include <QGlyphRun>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {
QFont wordFont() { return Typography::font(InteractiveTranscriptionView::kWordFontSize); }
}  // namespace

// One word's text laid out, its lines placed so that the tallest glyph of any font
// (CJK and emoji come from fallback fonts) stays inside the item.
struct InteractiveTranscriptionView::Word {
    // Held by pointer because QTextLayout can be neither copied nor moved, while Word has to move
    // into the vector.
    std::unique_ptr<QTextLayout> text;
    QSizeF size;  // text only, without the padding
    bool missingGlyph = false;
};

// The result of one layout pass for one width. Entry i of both words and rects belongs to
// words_[i], so any change to words_ must drop it.
struct InteractiveTranscriptionView::Layout {
    int width = -1;
    std::vector<Word> words;
    QList<QRectF> rects;  // widget coordinates
    int height = 0;
};

InteractiveTranscriptionView::InteractiveTranscriptionView(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // No layout: a layout's height would stand in for heightForWidth below.
    plain_ = new QLabel(this);
    plain_->setObjectName(QStringLiteral("transcriptPlainText"));
    plain_->setTextFormat(Qt::PlainText);
    plain_->setWordWrap(true);
    plain_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    plain_->setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(plain_, AppColors::primaryText());
    plain_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

InteractiveTranscriptionView::~InteractiveTranscriptionView() = default;

void InteractiveTranscriptionView::setItem(const TranscriptionHistoryItem& item) {
    const QList<WordTiming> words = item.wordTimings.value_or(QList<WordTiming>());
    words_ = words;
    text_ = item.text;
    QString joined;
    for (const WordTiming& w : std::as_const(words_)) joined += w.word + QLatin1Char(' ');
    // One direction serves the whole transcript, so a left-to-right word inside a right-to-left
    // transcript still takes its place in rows filled from the right.
    rightToLeft_ = words_.isEmpty() ? item.text.isRightToLeft() : joined.isRightToLeft();
    plain_->setText(item.text);
    // Absolute: selectable text mirrors a plain right alignment for right-to-left paragraphs.
    plain_->setAlignment((rightToLeft_ ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft) | Qt::AlignTop);
    plain_->setVisible(words_.isEmpty());
    // At least 1, as a widget narrower than its margins would give a negative width: 20 - 24 = -4.
    const int inner = std::max(1, width() - 2 * kMargin);
    plain_->setGeometry(kMargin, kMargin, inner, plain_->heightForWidth(inner));
    setCursor(Qt::ArrowCursor);
    invalidate();
}

void InteractiveTranscriptionView::setCurrentTime(double seconds) {
    if (seconds == currentTime_) return;
    const QList<int> before = currentWords();
    currentTime_ = seconds;
    // Playback ticks inside the same word cost no repaint.
    if (currentWords() != before) update();
}

bool InteractiveTranscriptionView::isCurrent(const WordTiming& word, double time) {
    // Comparisons with NaN are false, so such a word is never current.
    return word.startTime <= time && time < word.startTime + word.duration;
}

// Several indexes come back when timings overlap, none in a pause between words.
QList<int> InteractiveTranscriptionView::currentWords() const {
    QList<int> lit;
    for (int i = 0; i < words_.size(); ++i)
        if (isCurrent(words_.at(i), currentTime_)) lit << i;
    return lit;
}

// Widths 40, 50 and 30 in a row of 100 give x = 0 and 40, then 90 + 30 exceeds 100 and the third
// starts a new row at 0. Right to left the same items land at 60, 10 and 70.
QList<QPointF> InteractiveTranscriptionView::place(const QList<QSizeF>& sizes, qreal width, bool rightToLeft) {
    QList<QPointF> corners;
    corners.reserve(sizes.size());
    qreal x = 0, rowTop = 0, rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // An item that is first in its row stays there, however wide.
        if (x > 0 && x + size.width() > width) {
            rowTop += rowHeight;
            rowHeight = 0;
            x = 0;
        }
        corners << QPointF(rightToLeft ? width - x - size.width() : x, rowTop);
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return corners;
}

// Keeps one layout, for the last width asked. The returned reference holds until a call with
// another width or invalidate() replaces it.
const InteractiveTranscriptionView::Layout& InteractiveTranscriptionView::layoutFor(int width) const {
    if (layout_ && layout_->width == width) return *layout_;
    auto layout = std::make_unique<Layout>();
    layout->width = width;
    const qreal available = std::max(1, width - 2 * kMargin);
    const QFont font = wordFont();
    QList<QSizeF> sizes;
    for (const WordTiming& timing : words_) {
        Word word;
        // The trailing space is part of the word's item, so it makes the gap to the next word and
        // belongs to the clickable area.
        word.text = std::make_unique<QTextLayout>(timing.word + QLatin1Char(' '), font);
        QTextOption option;
        option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
        // Without this flag the natural width measured below would leave out the trailing space.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setWrapMode(QTextOption::NoWrap);
        word.text->setTextOption(option);
        // One line first; a word wider than the row is laid out again, wrapped inside its item.
        word.text->beginLayout();
        // A width no word reaches, so the line can be measured unbroken.
        word.text->createLine().setLineWidth(1e6);
        word.text->endLayout();
        qreal natural = std::ceil(word.text->lineAt(0).naturalTextWidth());
        if (natural <= available) {
            // The line exactly as wide as the word, so right-to-left text starts at its edge.
            word.text->beginLayout();
            word.text->createLine().setLineWidth(natural);
            word.text->endLayout();
        } else {
            // Falls back to breaking between any characters, as a long word may offer no word
            // boundary.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            option.setAlignment(rightToLeft_ ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft);
            word.text->setTextOption(option);
            word.text->beginLayout();
            while (true) {
                QTextLine l = word.text->createLine();
                // An invalid line means that all the text has been placed.
                if (!l.isValid()) break;
                l.setLineWidth(available);
            }
            word.text->endLayout();
            natural = available;
        }
        // Each line as high as the tallest glyph run on it, whatever font drew it.
        qreal y = 0;
        for (int i = 0; i < word.text->lineCount(); ++i) {
            QTextLine l = word.text->lineAt(i);
            qreal ascent = l.ascent(), descent = l.descent();
            for (const QGlyphRun& run : l.glyphRuns()) {
                ascent = std::max(ascent, run.rawFont().ascent());
                descent = std::max(descent, run.rawFont().descent());
                const QList<quint32> glyphs = run.glyphIndexes();
                // Glyph index 0 is the font's "missing glyph" entry.
                if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) word.missingGlyph = true;
            }
            // Shifts the line down by the extra ascent. With a line ascent of 12 and a fallback
            // glyph of ascent 15 and descent 4, the line moves down 3 and the next starts 19
            // lower.
            l.setPosition(QPointF(0, y + ascent - l.ascent()));
            y += std::ceil(ascent + descent);
        }
        word.size = QSizeF(std::ceil(natural), y);
        // Padding is added only to the height; the width already has its space.
        sizes << QSizeF(word.size.width(), word.size.height() + 2 * kWordPadding);
        layout->words.push_back(std::move(word));
    }
    const QList<QPointF> corners = place(sizes, available, rightToLeft_);
    qreal bottom = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // place() works inside the margins, so they are added back here.
        const QRectF rect(corners.at(i) + QPointF(kMargin, kMargin), sizes.at(i));
        layout->rects << rect;
        bottom = std::max(bottom, rect.bottom());
    }
    // The rectangles already include the top margin, so only the bottom one is added.
    layout->height = int(std::ceil(bottom)) + kMargin;
    layout_ = std::move(layout);
    return *layout_;
}

void InteractiveTranscriptionView::invalidate() {
    layout_.reset();
    // Makes a parent layout ask for the height again, since other words or fonts can change it.
    updateGeometry();
    update();
}

QList<QRectF> InteractiveTranscriptionView::wordRects() const {
    if (words_.isEmpty()) return {};
    return layoutFor(width()).rects;
}

// QRectF::contains counts the edges as inside, so a point on the border of two words goes to the
// earlier one.
std::optional<int> InteractiveTranscriptionView::wordAt(const QPointF& point) const {
    const QList<QRectF> rects = wordRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(point)) return i;
    return std::nullopt;
}

bool InteractiveTranscriptionView::hasMissingGlyphs() const {
    if (words_.isEmpty()) return false;
    const Layout& layout = layoutFor(width());
    return std::any_of(layout.words.begin(), layout.words.end(), [](const Word& w) { return w.missingGlyph; });
}

// Asking for a width other than the widget's own replaces the cached layout, and the next paint
// lays the words out again.
int InteractiveTranscriptionView::heightForWidth(int width) const {
    if (words_.isEmpty()) return plain_->heightForWidth(std::max(1, width - 2 * kMargin)) + 2 * kMargin;
    return layoutFor(width).height;
}

QSize InteractiveTranscriptionView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize InteractiveTranscriptionView::minimumSizeHint() const { return {2 * kMargin + 40, 2 * kMargin}; }

void InteractiveTranscriptionView::paintEvent(QPaintEvent*) {
    if (words_.isEmpty()) return;
    const Layout& layout = layoutFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = AppColors::color(AppColors::Role::primaryText, palette());
    const QColor litFill = AppColors::buttonFill(AppColors::orange());
    for (int i = 0; i < words_.size(); ++i) {
        const QRectF rect = layout.rects.at(i);
        const bool lit = isCurrent(words_.at(i), currentTime_);
        if (lit) {
            QPainterPath shape;
            shape.addRoundedRect(rect, kCornerRadius, kCornerRadius);
            p.fillPath(shape, litFill);
        }
        p.setPen(lit ? AppColors::onAccent() : text);
        const Word& word = layout.words.at(std::size_t(i));
        // The rectangle includes the padding, so the text starts that much below its top.
        word.text->draw(&p, QPointF(rect.left(), rect.top() + kWordPadding));
    }
}

void InteractiveTranscriptionView::mousePressEvent(QMouseEvent* event) {
    // Cleared first, so a press of another button or beside the words leaves nothing to seek to.
    pressed_.reset();
    if (event->button() == Qt::LeftButton) pressed_ = wordAt(event->position());
    QWidget::mousePressEvent(event);
}

void InteractiveTranscriptionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click seeks nothing more.
    ignoreRelease_ = true;
    QWidget::mouseDoubleClickEvent(event);
}

void InteractiveTranscriptionView::mouseReleaseEvent(QMouseEvent* event) {
    // Both states are taken and cleared before any early return, so neither leaks into the next
    // click.
    const std::optional<int> pressed = std::exchange(pressed_, std::nullopt);
    if (std::exchange(ignoreRelease_, false)) return;
    if (event->button() != Qt::LeftButton || !pressed) return;
    // Dragging off the word cancels the seek. Equality also proves the index valid for the present
    // words_, even if setItem ran since the press.
    if (wordAt(event->position()) != pressed) return;
    if (onSeek) onSeek(words_.at(*pressed).startTime);
}

void InteractiveTranscriptionView::mouseMoveEvent(QMouseEvent* event) {
    updateCursor(event->position());
    QWidget::mouseMoveEvent(event);
}

void InteractiveTranscriptionView::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void InteractiveTranscriptionView::updateCursor(const QPointF& at) {
    if (words_.isEmpty()) return;
    setCursor(wordAt(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void InteractiveTranscriptionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int inner = std::max(1, width() - 2 * kMargin);
    // The label is in no layout, so it is sized by hand. The word layout needs no reset here, as
    // layoutFor compares widths itself.
    plain_->setGeometry(kMargin, kMargin, inner, plain_->heightForWidth(inner));
    update();
}

void InteractiveTranscriptionView::changeEvent(QEvent* event) {
    // Fonts change the measured sizes and need a new layout; a palette changes only colours, so a
    // repaint is enough.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) invalidate();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}
