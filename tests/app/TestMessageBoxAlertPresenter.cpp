// Alerts as message boxes: modality, the destructive and cancel buttons, the answers.
#include "app/MessageBoxAlertPresenter.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>

namespace {
// Builds the two-button question most tests start from. A button is named by its index in the
// list, so Delete is 0 and Cancel is 1, and the presenter answers with the same numbers. The
// window may be a child widget or null; tests change single fields of the returned copy to get
// their case.
AlertRequest deleteQuestion(QObject* window) {
    AlertRequest a;
    a.title = "Delete Action?";
    a.text = "Are you sure?";
    a.style = AlertRequest::Style::warning;
    a.buttons = {"Delete", "Cancel"};
    a.destructiveButton = 0;
    a.cancelButton = 1;
    a.window = window;
    return a;
}
// Searches the top-level widgets rather than the children of a window, because a box opened
// without a parent can be reached in no other way. A box that has a parent is still a window in
// Qt, so it is found here too. Hidden boxes are skipped, so null also means that the alert has
// been closed.
QMessageBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}
// Compares the whole text, case included. The tests use the result at once, so the text given has
// to be exactly that of a button in the box.
QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}
}  // namespace

class TestMessageBoxAlertPresenter : public QObject {
    Q_OBJECT
private slots:
    void windowModalOverTheGivenWindow() {
        LogCapture logs;
        QWidget window;
        // Qt treats the window as shown, although nothing appears on the desktop. The presenter
        // can then see a visible window during an unattended run.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        // The alert is asked over this child, yet the box has to belong to the top-level window
        // around it. The child is deleted with its parent.
        auto* inner = new QWidget(&window);
        MessageBoxAlertPresenter presenter;
        // An empty optional means that no answer has come yet; a plain int could not tell that
        // from 0, the index of Delete.
        std::optional<int> answer;
        presenter.present(deleteQuestion(inner), [&answer](int b) { answer = b; });
        QMessageBox* box = window.findChild<QMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(!answer);  // never inside the call
        QCOMPARE(box->buttonRole(buttonNamed(box, "Delete")), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(buttonNamed(box, "Cancel")), QMessageBox::RejectRole);
        QCOMPARE(box->defaultButton(), buttonNamed(box, "Cancel"));  // Return never destroys
        QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(buttonNamed(box, "Cancel")));
        buttonNamed(box, "Delete")->click();
        // The answer arrives through the event loop, so the macro keeps processing events until it
        // is there or the time runs out.
        QTRY_COMPARE(answer, std::optional<int>(0));
    }

    // A cancelButton of -1 means that the alert names none. Closing the box must still give an
    // answer, and that is then index 0.
    void answers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("cancelButton");
        QTest::addColumn<int>("expected");
        QTest::newRow("Escape answers the cancel button") << "escape" << 1 << 1;
        QTest::newRow("closing answers the cancel button") << "close" << 1 << 1;
        QTest::newRow("closing without one answers the first") << "close" << -1 << 0;
        // Any value of the first column other than escape and close is taken as the text of the
        // button to click.
        QTest::newRow("a click answers its button") << "Cancel" << 1 << 1;
    }
    void answers() {
        QFETCH(QString, how);
        QFETCH(int, cancelButton);
        QFETCH(int, expected);
        LogCapture logs;
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        AlertRequest a = deleteQuestion(&window);
        a.cancelButton = cancelButton;
        // The row without a cancel button drops the destructive one as well, so both buttons are
        // plain and closing answers 0 although that button is called Delete.
        if (cancelButton < 0) a.destructiveButton = -1;
        MessageBoxAlertPresenter presenter;
        std::optional<int> answer;
        presenter.present(a, [&answer](int b) { answer = b; });
        QMessageBox* box = window.findChild<QMessageBox*>();
        QVERIFY(box);
        if (how == "escape") QTest::keyClick(box, Qt::Key_Escape);
        else if (how == "close") box->reject();
        else buttonNamed(box, how)->click();
        QTRY_COMPARE(answer, std::optional<int>(expected));
    }

    // The account alerts name no window: a box of its own, first button default.
    void withoutAWindowAsBefore() {
        LogCapture logs;
        MessageBoxAlertPresenter presenter;
        // Neither the cancel nor the destructive index is set here. Later therefore gets the plain
        // action role checked below: roles come from the indices, not from a button's text.
        AlertRequest a;
        a.title = "Update Available";
        a.text = "A new version";
        a.buttons = {"Install", "Later"};
        std::optional<int> answer;
        presenter.present(a, [&answer](int b) { answer = b; });
        QMessageBox* box = openBox();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), nullptr);
        QCOMPARE(box->defaultButton(), buttonNamed(box, "Install"));
        QCOMPARE(box->buttonRole(buttonNamed(box, "Later")), QMessageBox::ActionRole);
        buttonNamed(box, "Later")->click();
        QTRY_COMPARE(answer, std::optional<int>(1));
        QVERIFY(logs.contains("🔔 Alert: Update Available | A new version"));
    }

    // Over the window it concerns when that one shows; else above every window of ours
    // (a hidden window would carry the alert out of sight).
    void whereTheAlertOpens_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("overIt");
        QTest::newRow("a shown window: transient for it") << "shown" << true;
        QTest::newRow("a hidden window: above all") << "hidden" << false;
        QTest::newRow("no window: above all") << "none" << false;
    }
    void whereTheAlertOpens() {
        QFETCH(QString, window);
        QFETCH(bool, overIt);
        LogCapture logs;
        QWidget concerned;
        concerned.setAttribute(Qt::WA_DontShowOnScreen);
        // In the hidden row the request still names the window, but it has never been shown, so
        // the presenter has to decide by visibility and not by null alone.
        if (window == "shown") concerned.show();
        MessageBoxAlertPresenter presenter;
        AlertRequest a = deleteQuestion(window == "none" ? nullptr : &concerned);
        presenter.present(a, [](int) {});
        QMessageBox* box = openBox();
        QVERIFY(box);
        // Parent and stay-on-top flag are opposites: a box over its window needs no flag, and a
        // box without a parent gets it.
        QCOMPARE(box->parentWidget(), overIt ? &concerned : nullptr);
        QCOMPARE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), !overIt);
        // Closed and waited for, since a box still visible would be picked up by openBox in the
        // next row.
        box->reject();
        QTRY_VERIFY(!openBox());
    }

    // What main installs before anything runs; an installed one is kept.
    void theProgramsPresenterIsInstalledOnce() {
        // The shared presenter belongs to the whole process, so the one found here is put back at
        // the end for the tests that follow.
        AlertPresenter* before = AlertPresenter::shared();
        // With nothing installed, the next call has to install a presenter; the call after it must
        // return that same object.
        AlertPresenter::setShared(nullptr);
        AlertPresenter& installed = MessageBoxAlertPresenter::installShared();
        QCOMPARE(AlertPresenter::shared(), &installed);
        QVERIFY(dynamic_cast<MessageBoxAlertPresenter*>(&installed));
        QCOMPARE(&MessageBoxAlertPresenter::installShared(), &installed);
        // A local object, so the shared pointer must be moved off it before the function ends.
        MessageBoxAlertPresenter other;
        AlertPresenter::setShared(&other);
        QCOMPARE(&MessageBoxAlertPresenter::installShared(), static_cast<AlertPresenter*>(&other));
        AlertPresenter::setShared(before);
    }
};

WT_TEST(TestMessageBoxAlertPresenter)
#include "TestMessageBoxAlertPresenter.moc"
