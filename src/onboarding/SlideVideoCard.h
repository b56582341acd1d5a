#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>

class HttpSession;
class Workspace;

// A slide's demo video as a card: the thumbnail (or a drawn video player while it
// loads, when it fails or when the address is unusable), a "REC" badge and a play
// button. A click opens the video in the browser when its address is a web page.
// Thumbnails are fetched only over http(s), at most 2 MB, and decoded off the main
// thread; the built-in slides' still comes from the bundle. Everything random is
// drawn when the content changes, never per paint.
class SlideVideoCard : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { large, small };  // the welcome slide's 240 by 135, the permissions step's 180 by 101
    static constexpr qsizetype kMaxThumbnailBytes = 2 * 1024 * 1024;
    static constexpr int kTimeoutMs = 20'000;

    // Null: the process-wide session and the platform's workspace.
    SlideVideoCard(Size size, HttpSession* session, Workspace* workspace, QWidget* parent = nullptr);

    // Loads the thumbnail anew when its address changed.
    void setVideo(const QString& thumbnailUrl, const QString& videoUrl);
    bool hasPicture() const { return !picture_.isNull(); }
    // A thumbnail is being fetched or decoded.
    bool isLoading() const { return loading_; }
    // The placeholder's eight bar heights, 8 to 24 points.
    const QList<int>& placeholderBars() const { return bars_; }
    QString videoUrl() const { return videoUrl_; }
    // The click: the video's page in the browser; false when the address is no web page.
    bool openVideo();
    // Tests: runs inside every thumbnail decode, on the thread that decodes.
    static void setDecodeProbe(std::function<void()> probe);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void drawPlaceholder(QPainter& p, const QRectF& frame) const;
    // Decodes on the pool; the picture counts only while `load` is the latest.
    void decodeInBackground(quint64 load, std::function<QImage()> work);

    Size size_;
    HttpSession* session_;
    Workspace* workspace_;
    QString thumbnailUrl_;
    QString videoUrl_;
    QImage picture_;
    QList<int> bars_;
    quint64 load_ = 0;  // the fetch whose answer counts
    bool hovered_ = false;
    bool loading_ = false;
};
