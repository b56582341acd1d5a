/*
 * Checks that RealtimeTyper turns successive versions of a text into the smallest edit at the end
 * of what it typed, and that it stops when another window comes to the front. Submitted texts pass
 * through SelectionManager to a fake synthesizer whose log is the evidence. Work may still be
 * pending after submit(), so drain() has to come before the log is read.
 */
#include "delivery/SelectionManager.h"
#include "recording/RealtimeTyper.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestRealtimeTyper : public QObject {
    Q_OBJECT

    struct Rig {
        // The application must be frontmost before begin(), since the typer takes its target
        // window from there.
        Rig() {
            app.processIdentifier = 10;
            app.window = 5;
            workspace.setFrontmostApplication(app);
            typer.begin();
        }
        // Folds the raw key log into readable edits. Two presses of key 51 followed by "type V"
        // and "type W" become "delete 2" and "type VW". A deletion between two typed characters
        // keeps them apart.
        QStringList edits() {
            typer.drain();
            QStringList out;
            int deletes = 0;
            for (const QString& e : keys.log()) {
                if (e == QLatin1String("key 51 down")) ++deletes;
                if (e.startsWith(QLatin1String("type "))) {
                    if (deletes) out << QStringLiteral("delete %1").arg(deletes);
                    // Typing goes out a character at a time; consecutive characters are one edit.
                    if (!deletes && !out.isEmpty() && out.last().startsWith(QLatin1String("type ")))
                        out.last() += e.mid(5);
                    else
                        out << e;
                    deletes = 0;
                }
            }
            // Deletions with no typing after them are still held in the counter and would be lost
            // without this.
            if (deletes) out << QStringLiteral("delete %1").arg(deletes);
            return out;
        }
        RunningApplication app;
        FakeWorkspace workspace;
        FakeInputSynthesizer keys;
        SelectionManager selection{&keys};
        // Declared last because it uses the selection and the workspace, which must outlive it.
        RealtimeTyper typer{selection, [this] { return workspace.frontmostApplication(); }};
    };

private slots:
    void editsReplaceOnlyWhatChanged_data() {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QStringList>("edits");
        QTest::newRow("extension types only the new characters")
            << "hello" << "hello world" << QStringList{"type  world"};
        // The common start is "abc", so "de" goes and "VWXYZ" is typed.
        QTest::newRow("last two differ, three added: 2 deletes, 5 typed")
            << "abcde" << "abcVWXYZ" << QStringList{"delete 2", "type VWXYZ"};
        // Both emoji are surrogate pairs with the same first half. Comparing UTF-16 units would
        // keep that half and split the character.
        QTest::newRow("an emoji counts as one character")
            << "hi 👍" << "hi 👎" << QStringList{"delete 1", "type 👎"};
        QTest::newRow("equal text does nothing") << "same" << "same" << QStringList{};
        QTest::newRow("shorter text only deletes") << "abc" << "a" << QStringList{"delete 2"};
    }
    void editsReplaceOnlyWhatChanged() {
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(QStringList, edits);
        Rig rig;
        rig.typer.submit(previous);
        rig.typer.drain();
        rig.keys.clearLog();
        rig.typer.submit(next);
        QCOMPARE(rig.edits(), edits);
        // Applies the logged keys to the previous text, which proves that the edits also lead to
        // the right result.
        QCOMPARE(rig.keys.fieldText(previous), next);
    }

    // Many results in a row arrive in order and never delete what was not typed.
    void editsRunInOrder() {
        Rig rig;
        // The list grows, shrinks by one letter and ends with a text that shares no beginning with
        // the one before.
        const QStringList texts{"I", "I think", "I thin", "I think so", "I think so.", "Hi"};
        for (const QString& t : texts) rig.typer.submit(t);
        rig.typer.drain();
        QCOMPARE(rig.keys.fieldText(), QStringLiteral("Hi"));
        // The first edit can only type: nothing of ours was there to delete.
        QVERIFY(rig.keys.log().first().startsWith(QLatin1String("type ")));
    }

    void typingStopsWhenTheWindowChanges() {
        Rig rig;
        rig.typer.submit(QStringLiteral("first"));
        RunningApplication other = rig.app;
        // The process stays the same, so the window number alone has to stop the typing.
        other.window = 6;
        rig.workspace.setFrontmostApplication(other);
        rig.typer.submit(QStringLiteral("first second"));
        // Coming back does not resume: the third text is dropped although its window is in front
        // again. Nothing was drained in between, yet "first" is still typed, so the window at the
        // time of submit() counts.
        rig.workspace.setFrontmostApplication(rig.app);
        rig.typer.submit(QStringLiteral("first second third"));
        QCOMPARE(rig.edits(), QStringList{"type first"});
        QVERIFY(rig.typer.isStopped());
        rig.keys.clearLog();
        // Starting again also forgets the old text; otherwise "first" would be deleted before
        // "again" is typed.
        rig.typer.begin();  // the next dictation types again
        rig.typer.submit(QStringLiteral("again"));
        QCOMPARE(rig.edits(), QStringList{"type again"});
    }
};

WT_TEST(TestRealtimeTyper)
#include "TestRealtimeTyper.moc"
