#include "support/ConsoleFixture.h"

#include <QIcon>
#include <QImage>
#include <QWindow>

using namespace zel;
using zel::test::ConsoleFixture;

// The main window carries the console's mark, drawn for the sizes a title
// bar and a task switcher ask for rather than scaled from one picture.
class TestWindowIcon : public QObject
{
    Q_OBJECT
private slots:
    void windowHasTheMarkInBothSizes();
};

void TestWindowIcon::windowHasTheMarkInBothSizes()
{
    ConsoleFixture console;
    const QIcon icon = console.form()->windowIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY2(sizes.contains(QSize(48, 48)), qPrintable(QDebug::toString(sizes)));
    QVERIFY2(sizes.contains(QSize(256, 256)), qPrintable(QDebug::toString(sizes)));

    for (const int size : {48, 256}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // A drawn mark, not an empty or undecodable picture: its middle (the
        // glowing hot zone) is opaque and its corners are clear.
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    }
}

ZEL_WIDGET_TEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
