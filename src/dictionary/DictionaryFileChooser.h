#pragma once
#include <QString>
#include <functional>

class QWidget;

// Where the dictionary sheets ask the user for a CSV file to open or a place to
// save one. Answers come later, on the main loop; an empty path means cancelled.
class DictionaryFileChooser {
public:
    using Done = std::function<void(const QString& path)>;
    virtual ~DictionaryFileChooser() = default;
    virtual void chooseFileToOpen(QWidget* parent, const QString& title, Done done) = 0;
    virtual void chooseFileToSave(QWidget* parent, const QString& title, const QString& proposedName, Done done) = 0;

    // The non-blocking file dialog, filtered to CSV files (through the desktop
    // portal when the platform theme offers it).
    static DictionaryFileChooser& standard();
    // Tests put their own in place of the standard one; none restores it.
    static void setShared(DictionaryFileChooser* chooser);
    static DictionaryFileChooser& shared();
};
