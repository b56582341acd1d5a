#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QWidget;

// The settings window. Its sidebar and panes come later: for now it opens,
// says which section was asked for and closes. Main thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    explicit SettingsWindowController(QObject* parent = nullptr);
    ~SettingsWindowController() override;
    static SettingsWindowController& shared();

    // Opens the window (registered with the window registry) and selects the
    // section with that name; an unknown name is shown as it is.
    void showWithTab(const QString& tab);
    void close();
    QString selectedTab() const { return selectedTab_; }
    bool isVisible() const;
    QWidget* window() const;

private:
    void createWindow();

    std::unique_ptr<QWidget> window_;
    QString selectedTab_;
};
