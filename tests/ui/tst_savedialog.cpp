// The save dialog as the operator drives it: a click into the name field,
// keys to whatever has the focus, the name-completion list it offers.

#include "ui/export/SaveDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace zel;

namespace {

// Keys go where the platform sends them: to the window that has the focus,
// which hands them on to an open popup.
void typeKeys(const QString& text)
{
    for (const QChar c : text) {
        QWindow* target = QGuiApplication::focusWindow();
        QVERIFY(target);
        QTest::keyClick(target, c.toLatin1());
    }
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* target = QGuiApplication::focusWindow();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

// Whether the dialog's file list shows `name` in the folder it is in.
bool listShows(QFileDialog* dialog, const QString& name)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->model())
        return false;
    const QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        if (model->index(row, 0, root).data().toString() == name)
            return true;
    return false;
}

} // namespace

class TestSaveDialog : public QObject
{
    Q_OBJECT

private slots:
    void nameListClosesWithTheDialog_data();
    void nameListClosesWithTheDialog();
};

void TestSaveDialog::nameListClosesWithTheDialog_data()
{
    QTest::addColumn<QString>("typed");     // keys after the list has come up
    QTest::addColumn<QString>("confirmed"); // the name the dialog returns

    QTest::newRow("whole name typed") << "ft.xls"
                                      << "shift.xls";
    QTest::newRow("name without extension") << "ft"
                                            << "shift";
}

// The operator types the start of an existing file's name until the dialog
// offers it, types on and confirms with Return: the offered list goes with
// the dialog.
void TestSaveDialog::nameListClosesWithTheDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, confirmed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char* name : {"shift.xls", "night.xls"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QWidget window; // the console's main window, the dialog's parent
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    SaveDialog dialog(window);
    QFileDialog* shown = &dialog.window();
    shown->setDirectory(folder.path());
    QLineEdit* field = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field && field->completer());
    QAbstractItemView* offered = field->completer()->popup();

    // The operator's part runs inside the dialog's own event loop, once.
    bool answered = false;
    auto operate = [&] {
        QVERIFY(QTest::qWaitForWindowActive(shown));
        // The name list draws on the folder the dialog reads in the background.
        QTRY_VERIFY(listShows(shown, QStringLiteral("shift.xls")));
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeKeys(QStringLiteral("shi"));
        QTRY_VERIFY(offered->isVisible());
        typeKeys(typed);
        QVERIFY(offered->isVisible()); // the name is still offered
        pressKey(Qt::Key_Return);
        answered = true;
    };
    QTimer::singleShot(0, shown, [&] {
        operate();
        dialog.cancel(); // a failed step must not leave the dialog up
    });
    const bool accepted = dialog.execute();

    QVERIFY(answered);
    QVERIFY(accepted);
    QCOMPARE(QFileInfo(dialog.fileName()).fileName(), confirmed);
    QVERIFY(!shown->isVisible());
    QVERIFY(!offered->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(!offered->isVisible());
}

QTEST_MAIN(TestSaveDialog)
#include "tst_savedialog.moc"
