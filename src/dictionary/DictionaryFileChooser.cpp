/*
 * Asks for a CSV path with a window-modal QFileDialog that opens without blocking. Each request
 * builds a fresh dialog that deletes itself on close, and run wires it so that the callback gets
 * either the chosen path or an empty one. Callers reach it through shared, which prefers a chooser
 * set with setShared.
 */
#include "dictionary/DictionaryFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace {
class DialogChooser : public DictionaryFileChooser {
public:
    void chooseFileToOpen(QWidget* parent, const QString& title, Done done) override {
        auto* dialog = make(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        run(dialog, std::move(done));
    }
    void chooseFileToSave(QWidget* parent, const QString& title, const QString& proposedName, Done done) override {
        auto* dialog = make(parent, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension gets one: "rules" becomes "rules.csv".
        dialog->setDefaultSuffix(QStringLiteral("csv"));
        dialog->selectFile(proposedName);
        run(dialog, std::move(done));
    }

private:
    static QFileDialog* make(QWidget* parent, const QString& title) {
        auto* dialog = new QFileDialog(parent, title, QDir::homePath());
        dialog->setNameFilter(QStringLiteral("CSV files (*.csv *.CSV)"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        return dialog;
    }
    static void run(QFileDialog* dialog, Done done) {
        // Both handlers share this flag, since finished is emitted on acceptance as well as on
        // cancelling; without it a chosen path would be followed by an empty one.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
            *answered = true;
            done(path);
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
            if (!*answered) done(QString());
        });
        dialog->open();
    }
};

// Not owned, so a chooser set here must outlive its use; null means the standard one.
DictionaryFileChooser* g_shared = nullptr;
}  // namespace

DictionaryFileChooser& DictionaryFileChooser::standard() {
    static DialogChooser chooser;
    return chooser;
}
void DictionaryFileChooser::setShared(DictionaryFileChooser* chooser) { g_shared = chooser; }
DictionaryFileChooser& DictionaryFileChooser::shared() { return g_shared ? *g_shared : standard(); }
