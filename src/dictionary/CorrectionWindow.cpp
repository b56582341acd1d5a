#include "dictionary/CorrectionWindow.h"

#include "app/LocalizationService.h"
#include "platform/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QString text(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// The panel's frameless surface: a rounded card that closes on Escape.
class Panel : public QWidget {
public:
    Panel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(CorrectionWindow::kWidth, CorrectionWindow::kHeight);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(palette().color(QPalette::Window));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};
}  // namespace

CorrectionWindow::CorrectionWindow(QObject* parent) : QObject(parent) {
    window_ = std::make_unique<Panel>();
    window_->setObjectName(QStringLiteral("correctionWindow"));
    window_->setWindowTitle(text("correction_assistant_title"));

    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* title = new QLabel(text("correction_assistant_title"), window_.get());
    title->setObjectName(QStringLiteral("correctionTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* subtitle = new QLabel(text("correction_assistant_subtitle"), window_.get());
    subtitle->setObjectName(QStringLiteral("correctionSubtitle"));
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPixelSize(11);
    subtitle->setFont(subtitleFont);
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    subtitle->setPalette(secondary);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(title);
    header->addWidget(subtitle);
    layout->addLayout(header);

    wrongField_ = new QLineEdit(window_.get());
    wrongField_->setObjectName(QStringLiteral("wrongText"));
    wrongField_->setPlaceholderText(text("original_text_placeholder"));
    QFont mono = QFont(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    wrongField_->setFont(mono);
    layout->addWidget(wrongField_);

    correctField_ = new QLineEdit(window_.get());
    correctField_->setObjectName(QStringLiteral("correctText"));
    correctField_->setPlaceholderText(text("type_correction_placeholder"));
    layout->addWidget(correctField_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(text("cancel_button"), window_.get());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &CorrectionWindow::close);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

CorrectionWindow::~CorrectionWindow() = default;

void CorrectionWindow::show(const QString& wrong) {
    Log::line(QStringLiteral("🪄 CorrectionWindow: show() called with text: '") + Log::lengthOf(wrong) +
              QStringLiteral("'"));
    // Fresh content for every showing: nothing carries over from the last one.
    wrongField_->setText(wrong);
    correctField_->setText(wrong);
    (wrong.isEmpty() ? wrongField_ : correctField_)->setFocus();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center().x() - kWidth / 2, area.center().y() - kHeight / 2);
        Log::line(QStringLiteral("🪄 CorrectionWindow: Positioned at %1, %2 on screen %3")
                      .arg(window_->x())
                      .arg(window_->y())
                      .arg(screen->name()));
    } else {
        Log::line(QStringLiteral("🪄 CorrectionWindow: Centered (Fallback)"));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    Log::line(QStringLiteral("🪄 CorrectionWindow: Window ordered front. Frame: %1, %2 %3x%4")
                  .arg(window_->x())
                  .arg(window_->y())
                  .arg(window_->width())
                  .arg(window_->height()));
}

void CorrectionWindow::close() { window_->hide(); }

bool CorrectionWindow::isVisible() const { return window_->isVisible(); }

QString CorrectionWindow::wrongText() const { return wrongField_->text(); }

QString CorrectionWindow::correctText() const { return correctField_->text(); }
