#pragma once
#include "notify/PermissionService.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QStackedWidget;

// The colours that carry a permission's status, and the symbols of these views.
namespace PermissionLook {
QColor primaryText();
QColor secondaryText();
QColor green();
QColor orange();
QColor red();
QColor blue();
// Draws the named symbol centred in `box`: the interface's symbol file where there
// is one, else a drawn stand-in of the same meaning.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// A square widget of `size` showing the named symbol.
QWidget* symbolView(const QString& name, const QColor& color, int size, QWidget* parent);
}  // namespace PermissionLook

// A flat button drawn entirely by itself: a filled rounded rectangle, an optional
// symbol and the label.
class PermissionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        QColor text;
        QColor outline;  // invalid: none
        int radius = 6;
        int padX = 16;
        int padY = 6;
        QFont font;
        QString symbol;
        bool shadow = false;
    };
    PermissionButton(const QString& text, Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setLook(Look look);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};

// The circular symbol at the start of a permission row.
class PermissionIcon : public QWidget {
    Q_OBJECT
public:
    explicit PermissionIcon(PermissionService::PermissionType type, QWidget* parent = nullptr);
    static QString symbolName(PermissionService::PermissionType type);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PermissionService::PermissionType type_;
};

// One permission: what it is, why it is needed, its status and the one action
// that moves it forward. Keeps no state: everything comes from the service.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    // `optional`: an extra that the chosen language goes without (on-device recognition).
    enum class Element { granted, spinner, allow, openSettings, notNeeded, optional };
    Q_ENUM(Element)

    PermissionRow(PermissionService::PermissionType type, PermissionService& service, QWidget* parent = nullptr);

    static QString description(PermissionService::PermissionType type);
    static Element elementFor(PermissionService::PermissionType type, PermissionService::PermissionStatus status);
    // On-device recognition is an extra: what it means for the dictation language.
    static bool servesOnDevice(const QString& locale);
    static QString onDeviceDescription(const QString& languageName, const QString& locale);
    static QString title(PermissionService::PermissionType type);

    // Where no settings tool starts, say what to do under the row instead of in a modal
    // (the wizard has no modal host).
    void setExplainsInRow(bool inRow) { explainsInRow_ = inRow; }
    // What the row says to do, shown after "Open Settings"; empty when nothing is shown.
    QString explanation() const;

    PermissionService::PermissionType type() const { return type_; }
    Element element() const { return element_; }
    // The button's label now; empty when the row shows no button.
    QString buttonText() const;
    QAbstractButton* button() const { return button_; }
    // The action of the button.
    void handleAction();

protected:
    // What the row says may depend on settings changed while it was hidden (the language).
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    PermissionService::PermissionType type_;
    PermissionService& service_;
    Element element_ = Element::allow;
    QLabel* description_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* grantedText_ = nullptr;
    QLabel* optional_ = nullptr;
    bool explainsInRow_ = false;
    QWidget* restart_ = nullptr;
    QStackedWidget* status_ = nullptr;
    QWidget* badge_ = nullptr;
    QWidget* spinner_ = nullptr;
    PermissionButton* button_ = nullptr;
    QLabel* notNeeded_ = nullptr;
};
