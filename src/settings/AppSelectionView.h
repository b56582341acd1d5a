#pragma once
#include "platform/Workspace.h"

#include <QDialog>
#include <QList>
#include <functional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The sheet that picks an application for a style rule: the applications running
// now, the installed ones (read on a worker), and a desktop entry file chosen by
// hand. It hands back a name and an application id and closes; Cancel or Escape
// closes it without a choice.
class AppSelectionView : public QDialog {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const QString& name, const QString& bundleID)>;
    // Asks the user for a file; `done` gets the path, empty when cancelled.
    using EntryChooser = std::function<void(QWidget* parent, std::function<void(const QString& path)> done)>;
    enum class Kind { header, running, installed, chooseEntry };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 500;

    // `workspace` is read on a worker too: it must outlive that read (the platform's does).
    AppSelectionView(Workspace* workspace, OnSelect onSelect, QWidget* parent = nullptr, EntryChooser chooser = {});

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool installedLoaded() const { return installedLoaded_; }
    // The rows shown, as "name" (running and installed) in order, by section.
    QStringList shownRows(Kind kind) const;
    // Clicks the first shown row of that kind whose name is `name`; false when none.
    bool clickRow(Kind kind, const QString& name);
    void clickItem(QListWidgetItem* item);

    // Plain text order of the names (after canonical composition), stable; no name first.
    static void sortByName(QList<ListedApplication>& apps);

signals:
    void installedApplicationsLoaded();

private:
    void rebuild();
    void chooseEntry();

    Workspace* workspace_;
    OnSelect onSelect_;
    EntryChooser chooser_;
    QList<ListedApplication> running_;
    QList<ListedApplication> installed_;
    bool installedLoaded_ = false;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
