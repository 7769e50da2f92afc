// The furnace segment picture: drawn, committed as an asset, and shown on
// the pages under the bar and the readouts.

#include "support/FurnacePages.h"
#include "ui/furnace/FurnaceSegmentImage.h"
#include "ui/look/Palette.h"

#include <QFile>

using namespace zel;
using namespace zel::test;

class TestSegmentPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // The pages are released here, while the application object they need still exists.
    void cleanupTestCase() { m_pages.reset(); }

    void segmentPicture();
    void segmentPictureAsset();
    void pagePicturesAndBar_data();
    void pagePicturesAndBar();

private:
    // Built once and shared by all tests of the class, so a test must leave the pages as it found
    // them.
    std::unique_ptr<FurnacePages> m_pages;
};

void TestSegmentPicture::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    // Waits for the pages to be on screen, since a later test reads drawn pixels from them.
    QVERIFY(m_pages->exposed());
}

void TestSegmentPicture::segmentPicture()
{
    const QImage image = furnaceSegmentImage();
    QCOMPARE(image.size(), QSize(120, 90));
    QCOMPARE(image.depth(), 24);

    const QColor border(188, 187, 187);
    // The border is one pixel wide on all four sides, which leaves rows 1 to 88 and columns 1 to
    // 118 for the shading.
    for (int x = 0; x < 120; ++x) {
        QCOMPARE(image.pixelColor(x, 0), border);
        QCOMPARE(image.pixelColor(x, 89), border);
    }
    for (int y = 0; y < 90; ++y) {
        QCOMPARE(image.pixelColor(0, y), border);
        QCOMPARE(image.pixelColor(119, y), border);
    }

    // Each row one colour; darkest at top and bottom, lightest in the middle,
    // brightening steadily towards the middle from both sides.
    for (int y = 1; y < 89; ++y)
        for (int x = 2; x < 119; ++x)
            QCOMPARE(image.pixelColor(x, y), image.pixelColor(1, y));
    const QColor darkest(130, 125, 176);
    const QColor lightest(205, 199, 250);
    QCOMPARE(image.pixelColor(1, 1), darkest);
    QCOMPARE(image.pixelColor(1, 88), darkest);
    // The 88 inner rows have no single middle one, so rows 44 and 45 share the lightest colour.
    QCOMPARE(image.pixelColor(1, 44), lightest);
    QCOMPARE(image.pixelColor(1, 45), lightest);
    // Row y mirrors row 89 - y: 1 with 88, 43 with 46. The loop ends at 43 because it also looks
    // at y + 1. Equal neighbours are allowed, a step back is not.
    for (int y = 1; y < 44; ++y) {
        QCOMPARE(image.pixelColor(1, y), image.pixelColor(1, 89 - y));
        QVERIFY(image.pixelColor(1, y).blue() <= image.pixelColor(1, y + 1).blue());
        QVERIFY(image.pixelColor(1, y).lightness() <= image.pixelColor(1, y + 1).lightness());
    }
    // Blue-violet throughout.
    for (int y = 1; y < 89; ++y) {
        const QColor c = image.pixelColor(1, y);
        QVERIFY(c.blue() > c.red() && c.red() > c.green());
    }
}

void TestSegmentPicture::segmentPictureAsset()
{
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/assets/furnace_segment.bmp"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 in all. More than that
    // means pixels follow, and it keeps the reads below inside the array.
    QVERIFY(bytes.size() > 54);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    // BMP numbers are little-endian. The bytes are taken as unsigned, or one above 127 would spoil
    // the higher bits. Width 120 is stored as 120, 0, 0, 0, giving 120 | 0 << 16 = 120.
    auto le16 = [&](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    QCOMPARE(le32(18), 120);
    QCOMPARE(le32(22), 90);
    QCOMPARE(le16(28), 24); // bits per pixel
    QCOMPARE(le32(30), 0);  // uncompressed

    // The committed file is the picture the pages draw.
    QImage stored;
    QVERIFY(stored.loadFromData(bytes, "BMP"));
    // Images of different pixel formats do not compare equal, so the loaded one is first converted
    // to the drawn picture's format.
    QCOMPARE(stored.convertToFormat(QImage::Format_RGB888), furnaceSegmentImage());
}

void TestSegmentPicture::pagePicturesAndBar_data()
{
    addFurnaceRows();
}

void TestSegmentPicture::pagePicturesAndBar()
{
    QFETCH(int, furnace);
    for (const char* name : {"Image1", "Image2", "Image3", "Image4"}) {
        auto* picture = m_pages->find<QLabel>(furnace, name);
        QVERIFY(picture);
        QVERIFY(picture->hasScaledContents());
        // The label scales the picture only while painting, so its pixmap must still be the
        // unscaled original.
        QCOMPARE(picture->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
                 furnaceSegmentImage());
    }
    // The bar lies over pictures 2 to 4, the numerals over the pictures,
    // the temperature readout over the bar's end.
    QWidget* bar = m_pages->find(furnace, "Shape5");
    QCOMPARE(pixel(bar, {bar->width() / 2, bar->height() / 2}), palette::clInfoBk);
    // The top edge differs from the middle: the bar has a grey outline around its fill.
    QCOMPARE(pixel(bar, {bar->width() / 2, 0}), palette::clGray);
    // Siblings are painted in the order of their parent's child list, so a higher index lies on
    // top. Only direct children are taken, since deeper widgets do not stack against these.
    const QWidgetList order =
        m_pages->page(furnace).panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto at = [&](const QString& name) { return order.indexOf(m_pages->find(furnace, name)); };
    QVERIFY(at("Image4") < at("Label6"));
    QVERIFY(at("Image4") < at("Shape5"));
    QVERIFY(at("Shape5") < at("F%1_Edit_TCC"));
    QVERIFY(at("Image1") < at("F%1_Edit_Z1l"));
    QVERIFY(at("Bevel1") < at("Label1"));
}

QTEST_MAIN(TestSegmentPicture)
#include "tst_segmentpicture.moc"
