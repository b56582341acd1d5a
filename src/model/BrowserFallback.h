#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QUrl;

// What stands where a page should have opened in the browser and none could be started:
// why, the address (selectable), and "Copy Address". Hidden until `showFor`. Every window
// that opens a sign-in page shows the same, so the user is never left with nothing.
class BrowserFallback : public QWidget {
    Q_OBJECT
public:
    // `why` and `copy` in the interface language: the reason above the address, and the button.
    BrowserFallback(const QString& why, const QString& copy, QWidget* parent = nullptr);
    void showFor(const QUrl& url);
    QString address() const;

private:
    QLabel* why_ = nullptr;
    QLineEdit* address_ = nullptr;
};
