// The controls of the four furnace pages: every row of the layout tables
// built into one widget, and each control checked against values written
// out by hand, so that a wrong table does not pass.

#include "support/FurnacePages.h"
#include "ui/furnace/FurnaceLayout.h"
#include "ui/look/Palette.h"
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QCheckBox>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QWindow>

using namespace zel;
using namespace zel::test;
using zel::layout::ControlRow;

namespace {

// The name a row gives its widget on `furnace`'s page.
QString nameOf(const char* rowName, int furnace)
{
    // Two rows take their name from containersOf(), because it differs from page to page and holds
    // no furnace number. The rest go through withFurnace(), so "F%1_PB" on furnace 2 becomes
    // "F2_PB".
    const QString pattern = QString::fromUtf8(rowName);
    if (pattern == u"{title}")
        return containersOf(furnace).title;
    if (pattern == u"{store}")
        return containersOf(furnace).store;
    return FurnacePages::withFurnace(pattern, furnace);
}

// Layout rows and written-out rows are resolved by the same rule, so a name found through one
// means the same widget as through the other.
QString nameOf(const ControlRow& row, int furnace)
{
    return nameOf(row.name, furnace);
}

// Every control of a page, written out from the layout rather than read from
// its tables, so that a wrong table does not pass. Names are resolved as the
// layout's rows are: "%1" takes the furnace.
struct WrittenControl
{
    // Kept as the unresolved pattern: isWrittenOut() compares it with a layout row's own name, and
    // nameOf() resolves it for each furnace.
    const char* name;
    // Checked with inherits(), so a subclass also passes. A class in a namespace needs its
    // qualified name, as in "zel::UpDownArrows", because that is what the meta-object holds.
    const char* className;
    bool onBar; // the data view's bottom bar, else the furnace's panel
    // x, y, width and height relative to the parent, as QWidget::geometry() reports them. Rows on
    // the bar therefore count from the bar's corner, not from the panel's.
    QRect geometry;
    // An empty string is still a checked value, unlike null: textOf() must then give an empty
    // text.
    const char* text; // null where it differs per furnace: tst_pagecontainers has those
};

// clang-format off
const WrittenControl kWrittenControls[] = {
    // Readout block.
    {"Bevel1",            "QFrame",                false, {0, 32, 145, 233},   ""},
    {"Label1",            "QLabel",                false, {15, 37, 74, 20},    "Low Vac."},
    {"F%1_Edit_LV",       "QLineEdit",             false, {15, 60, 98, 25},    "7.60E+02"},
    {"Label2",            "QLabel",                false, {15, 91, 79, 20},    "High Vac."},
    {"F%1_Edit_HV",       "QLineEdit",             false, {15, 114, 98, 25},   "7.60E+01"},
    {"Label18",           "QLabel",                false, {15, 147, 76, 20},   "Gas Flow"},
    {"F%1_Edit_GF",       "QLineEdit",             false, {15, 170, 58, 25},   "0000"},
    {"Label19",           "QLabel",                false, {77, 178, 43, 16},   "SCCM"},
    {"Label16",           "QLabel",                false, {15, 203, 92, 20},   "T/P SPEED"},
    {"F%1_Edit_TPS",      "QLineEdit",             false, {15, 226, 66, 25},   "38000"},
    {"Label17",           "QLabel",                false, {85, 234, 34, 16},   "RPM"},
    // Furnace drawing.
    {"{title}",           "QLabel",                false, {344, 32, 197, 41},  nullptr},
    {"Image1",            "QLabel",                false, {208, 104, 120, 90}, ""},
    {"Image2",            "QLabel",                false, {328, 104, 120, 90}, ""},
    {"Image3",            "QLabel",                false, {448, 104, 120, 90}, ""},
    {"Image4",            "QLabel",                false, {568, 104, 120, 90}, ""},
    {"Label3",            "QLabel",                false, {254, 112, 25, 20},  "①"},
    {"Label4",            "QLabel",                false, {376, 112, 25, 20},  "②"},
    {"Label5",            "QLabel",                false, {497, 112, 25, 20},  "③"},
    {"Label6",            "QLabel",                false, {618, 112, 25, 20},  "④"},
    {"Shape5",            "QWidget",               false, {304, 148, 433, 9},  ""},
    {"F%1_Edit_Z1l",      "QLineEdit",             false, {213, 109, 33, 20},  "000"},
    {"F%1_Edit_Z1r",      "QLineEdit",             false, {293, 109, 33, 20},  "000"},
    {"F%1_Edit_Z2l",      "QLineEdit",             false, {333, 109, 33, 20},  "000"},
    {"F%1_Edit_Z2r",      "QLineEdit",             false, {413, 109, 33, 20},  "000"},
    {"F%1_Edit_Z3l",      "QLineEdit",             false, {453, 109, 33, 20},  "000"},
    {"F%1_Edit_Z3r",      "QLineEdit",             false, {533, 109, 33, 20},  "000"},
    {"F%1_Edit_TCC",      "QLineEdit",             false, {733, 141, 50, 25},  "0000"},
    {"Label7",            "QLabel",                false, {785, 145, 18, 20},  "℃"},
    {"F%1_Edit_TC1",      "QLineEdit",             false, {241, 205, 50, 25},  "0000"},
    {"Label8",            "QLabel",                false, {293, 209, 18, 20},  "℃"},
    {"F%1_Edit_TC2",      "QLineEdit",             false, {362, 205, 50, 25},  "0000"},
    {"Label9",            "QLabel",                false, {414, 209, 18, 20},  "℃"},
    {"F%1_Edit_TC3",      "QLineEdit",             false, {483, 205, 50, 25},  "0000"},
    {"Label10",           "QLabel",                false, {535, 209, 18, 20},  "℃"},
    {"F%1_Edit_TC4",      "QLineEdit",             false, {603, 205, 50, 25},  "0000"},
    {"Label11",           "QLabel",                false, {655, 209, 18, 20},  "℃"},
    {"Label12",           "QLabel",                false, {245, 233, 38, 20},  "TC 1"},
    {"Label13",           "QLabel",                false, {366, 233, 38, 20},  "TC 2"},
    {"Label14",           "QLabel",                false, {487, 233, 38, 20},  "TC 3"},
    {"Label15",           "QLabel",                false, {607, 233, 38, 20},  "TC 4"},
    // Header strip.
    {"Label61",           "QLabel",                false, {614, 11, 78, 13},   "Sampling Time"},
    {"F%1_CB",            "zel::IntervalComboBox", false, {695, 8, 65, 21},    "10 sec"},
    {"F%1_Timer_SB",      "QToolButton",           false, {773, 5, 46, 25},    "Timer"},
    {"F%1_Reset_SB",      "QToolButton",           false, {821, 5, 41, 25},    "ReSet"},
    {"F%1_HH_ST",         "QLabel",                false, {868, 1, 34, 29},    "00"},
    {"Label42",           "QLabel",                false, {902, 17, 10, 13},   "H"},
    {"F%1_MM_ST",         "QLabel",                false, {916, 1, 34, 29},    "00"},
    {"Label43",           "QLabel",                false, {950, 17, 11, 13},   "M"},
    {"F%1_SS_ST",         "QLabel",                false, {964, 1, 34, 29},    "00"},
    {"Label44",           "QLabel",                false, {998, 17, 9, 13},    "S"},
    {"F%1_AutoRun_SB",    "QToolButton",           false, {869, 48, 113, 33},  "AUTO STOP"},
    // Bottom bar of the data view.
    {"F%1_PB",            "QProgressBar",          true,  {8, 8, 329, 17},     ""},
    {"F%1_Autosave_CB",   "QCheckBox",             true,  {384, 11, 73, 17},   "AutoSave"},
    {"F%1_Autosavenum_E", "QLineEdit",             true,  {464, 8, 65, 21},    nullptr},
    {"{store}",           "QToolButton",           true,  {674, 8, 89, 25},    "저   장"},
    {"F%1_Save2Excel",    "QToolButton",           true,  {775, 8, 95, 25},    "Save To Excel"},
    {"F%1_Clear",         "QToolButton",           true,  {882, 8, 89, 25},    "CLEAR"},
    {"F%1_UpDown",        "zel::UpDownArrows",     true,  {983, 3, 17, 33},    ""},
};
// clang-format on

bool isWrittenOut(const char* rowName)
{
    // Patterns are compared, not resolved names. The QByteArray makes == compare characters; two
    // bare const char pointers would compare addresses.
    for (const WrittenControl& control : kWrittenControls)
        if (QByteArray(control.name) == rowName)
            return true;
    return false;
}

// Where a text's ink lies on a plain background, and how many pixels it covers.
struct Ink
{
    // Starts as a null rectangle and stays null when there is no ink. Uniting a null rectangle
    // with another gives the other, so the first ink pixel needs no special case.
    QRect box;
    int pixels = 0;
};

// Every pixel that is not exactly the background counts as ink, smoothed edges included. The
// caller must therefore pass the precise colour the image was filled or painted with.
Ink inkOf(const QImage& image, const QColor& background)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background) {
                // Grows the box to the smallest one holding all ink so far: ink at (3, 5) and (7,
                // 9) gives x 3, y 5, width 5, height 5.
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
    return ink;
}

// Gives the object name of the widget that must be the row's direct parent. Any host other than
// BottomBar counts as the panel.
QString parentOf(const ControlRow& row, int furnace)
{
    return row.host == layout::Host::BottomBar ? containersOf(furnace).bar
                                               : containersOf(furnace).panel;
}

} // namespace

// All tests work on one set of pages, built once, and Qt Test runs the slots in the order they are
// declared. A test that changes a text, the inner tab or the pointer's place has to put it back,
// or later tests and data rows start from a different state.
class TestPageControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

    // Qt Test pairs a slot with its data by name: the one ending in _data runs first and fills the
    // rows, then the test runs once for each row. Renaming one of a pair means renaming the other.
    void everyRowIsOneWidget_data();
    void everyRowIsOneWidget();
    void controlsAsTheLayoutPlacesThem_data();
    void controlsAsTheLayoutPlacesThem();
    void rowsStackInTableOrder_data();
    void rowsStackInTableOrder();
    void labelsShowTheirWholeText_data();
    void labelsShowTheirWholeText();

    void everyFontAsItsRow_data();
    void everyFontAsItsRow();
    void fontsAsTheLayoutSetsThem_data();
    void fontsAsTheLayoutSetsThem();

    void readouts_data();
    void readouts();
    void thresholdFieldHasAnEditFrame_data();
    void thresholdFieldHasAnEditFrame();
    void speedButtonUnderTheMouse_data();
    void speedButtonUnderTheMouse();

private:
    // Owns the pages between initTestCase() and cleanupTestCase(), and is null outside that span.
    // The widget pointers the tests take from it are borrowed.
    std::unique_ptr<FurnacePages> m_pages;
};

void TestPageControls::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    // A failure here makes Qt Test skip all the tests that follow. Those on visibility and the
    // mouse need windows that are really on screen.
    QVERIFY(m_pages->exposed());
}

// ---------------------------------------------------------------- controls

void TestPageControls::everyRowIsOneWidget_data()
{
    // Has to supply the int column "furnace", which the test fetches by that name and type.
    addFurnaceRows();
}

// Class, place and text of each control are checked against the written-out
// rows below; here, that the tables build each control once and show it.
void TestPageControls::everyRowIsOneWidget()
{
    QFETCH(int, furnace);
    QWidget* sheet = m_pages->sheet(furnace);
    for (const ControlRow& row : layout::pageControls()) {
        const QString name = nameOf(row, furnace);
        // The search starts at the sheet and goes through all levels, because the bar's controls
        // do not lie on the panel. A count of one rules out both a control never built and one
        // built twice.
        const QList<QWidget*> matches = sheet->findChildren<QWidget*>(name);
        QVERIFY2(matches.size() == 1, qPrintable(name));
        QWidget* widget = matches.first();
        QVERIFY2(widget->parentWidget(), qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parentOf(row, furnace));
        // isHidden() rather than isVisible(): a control on an inner tab that is not in front is
        // not visible, though nobody hid it. This way the bottom bar can be checked without
        // switching tabs.
        QVERIFY2(!widget->isHidden(), qPrintable(name));
        // Otherwise a control added to the layout would go unchecked.
        QVERIFY2(isWrittenOut(row.name), row.name);
    }
}

void TestPageControls::controlsAsTheLayoutPlacesThem_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    // Needed beside the text, because fromUtf8() turns null into a null QString, which compares
    // equal to an empty one. Without this flag, "differs per furnace" and "must be empty" would
    // look the same.
    QTest::addColumn<bool>("fixedText");
    QTest::addColumn<QString>("text");

    for (int furnace = 1; furnace <= 4; ++furnace) {
        const Containers containers = containersOf(furnace);
        for (const WrittenControl& control : kWrittenControls) {
            const QString name = nameOf(control.name, furnace);
            // The resolved name makes the tag, for example "F2/F2_PB", so a failure names both the
            // page and the control.
            QTest::addRow("F%d/%s", furnace, qPrintable(name))
                << furnace << name << QByteArray(control.className)
                << (control.onBar ? containers.bar : containers.panel) << control.geometry
                << (control.text != nullptr) << QString::fromUtf8(control.text);
        }
    }
}

// Works from the written rows to the widgets, while everyRowIsOneWidget() works from the layout's
// rows to the written ones. Together they catch a control missing on either side.
void TestPageControls::controlsAsTheLayoutPlacesThem()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(bool, fixedText);
    QFETCH(QString, text);

    const QList<QWidget*> matches = m_pages->sheet(furnace)->findChildren<QWidget*>(name);
    // Has to pass before first() is called, which must not be used on an empty list.
    QCOMPARE(matches.size(), 1);
    QWidget* widget = matches.first();
    QVERIFY2(widget->inherits(className), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    // Rows with a null text, the title and the autosave number, have only their class, parent and
    // place checked here.
    if (fixedText)
        QCOMPARE(textOf(widget), text);
}

void TestPageControls::rowsStackInTableOrder_data()
{
    addFurnaceRows();
}

void TestPageControls::rowsStackInTableOrder()
{
    QFETCH(int, furnace);
    // Later rows lie over earlier ones: the panel's children in row order.
    const QWidgetList order =
        m_pages->page(furnace).panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Starts below the first valid index, so that the first row may sit at 0. Other children may
    // lie in between: places 0, 2, 5 pass, while 0, 5, 2 fail at the last. A control that is not a
    // direct child gives -1 and fails too.
    qsizetype previous = -1;
    for (const ControlRow& row : layout::pageControls()) {
        // Stacking order holds only among children of one parent, so rows on the bar have no place
        // in the panel's list.
        if (row.host != layout::Host::Panel)
            continue;
        const qsizetype at = order.indexOf(m_pages->find(furnace, nameOf(row, furnace)));
        QVERIFY2(at > previous, row.name);
        previous = at;
    }
}

void TestPageControls::labelsShowTheirWholeText_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    // The cell is stated again so that a label that grew to fit its text cannot pass.
    QTest::addColumn<QRect>("geometry");

    // Descenders ("p", "g") in a label no taller than the layout's cell.
    QTest::newRow("F1/Sampling Time") << 1 << "Label61" << QRect(614, 11, 78, 13);
    // The same text on a second page, as each furnace has its own label of that name.
    QTest::newRow("F2/Sampling Time") << 2 << "Label61" << QRect(614, 11, 78, 13);
    // Texts that run wider in the substitute faces than in the raster ones.
    QTest::newRow("F3/High Vac.") << 3 << "Label2" << QRect(15, 91, 79, 20);
    QTest::newRow("F1/Low Vac.") << 1 << "Label1" << QRect(15, 37, 74, 20);
    QTest::newRow("F2/Gas Flow") << 2 << "Label18" << QRect(15, 147, 76, 20);
    QTest::newRow("F4/T/P SPEED") << 4 << "Label16" << QRect(15, 203, 92, 20);
    QTest::newRow("F1/SCCM") << 1 << "Label19" << QRect(77, 178, 43, 16);
    QTest::newRow("F2/H") << 2 << "Label42" << QRect(902, 17, 10, 13);
}

void TestPageControls::labelsShowTheirWholeText()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    auto* label = m_pages->find<QLabel>(furnace, name);
    QVERIFY(label);
    QCOMPARE(label->geometry(), geometry);
    QWidget* panel = m_pages->page(furnace).panel;
    // Both images are measured against this colour, so the label has to let the panel's own
    // background show around its text; any other fill would count as ink.
    const QColor background = panel->palette().color(QPalette::Window);

    // The text as the page shows it, against the same text drawn with room all round.
    const Ink shown = inkOf(panel->grab(label->geometry()).toImage(), background);
    const QFontMetrics metrics(label->font());
    // Leaves 10 pixels on either side and three line heights in all. For an advance of 70 and a
    // height of 15 the image is 90 by 45, with the baseline at y 30, so nothing of the text is cut
    // off.
    QImage free(metrics.horizontalAdvance(label->text()) + 20, 3 * metrics.height(),
                QImage::Format_RGB32);
    free.fill(background);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&free);
        painter.setFont(label->font());
        // Same font and same pen as the label, so that smoothed edge pixels come out alike and the
        // counts can match exactly.
        painter.setPen(label->palette().color(QPalette::WindowText));
        // Given a point, drawText() puts the baseline there and does not clip to a box, unlike the
        // label, which draws within its own rectangle.
        painter.drawText(QPoint(10, 2 * metrics.height()), label->text());
    }
    const Ink whole = inkOf(free, background);
    // Without this, two blank images would agree in both comparisons below and the test would pass
    // with no text at all.
    QVERIFY(whole.pixels > 0);
    // Only the size is compared, since the text sits at different places in the two images. A
    // descender cut off at the bottom makes the shown box shorter.
    QCOMPARE(shown.box.size(), whole.box.size());
    // Finds losses that leave the box unchanged, such as a neighbouring control covering the
    // middle of a letter. The match is pixel for pixel, so it relies on a device pixel ratio of 1.
    QCOMPARE(shown.pixels, whole.pixels);
}

// ------------------------------------------------------------------- fonts

void TestPageControls::everyFontAsItsRow_data()
{
    addFurnaceRows();
}

void TestPageControls::everyFontAsItsRow()
{
    QFETCH(int, furnace);
    for (const ControlRow& row : layout::pageControls()) {
        const QString name = nameOf(row, furnace);
        QWidget* widget = m_pages->find(furnace, name);
        QVERIFY2(widget, qPrintable(name));
        // Qt sets WA_SetFont when a widget is given a font of its own. Checking the attribute
        // rather than the font also catches a font that merely happens to equal the host's.
        if (!row.font) {
            // No font of its own: it shows its host's.
            QVERIFY2(!widget->testAttribute(Qt::WA_SetFont), qPrintable(name));
            continue;
        }
        const QFont font = widget->font();
        // The expected family comes from layoutFont(), so this loop shows that each widget follows
        // its row. Which family that should be is pinned by fontsAsTheLayoutSetsThem().
        const QFont face = layoutFont(row.font->face, row.font->pixelHeight);
        QVERIFY2(!font.families().isEmpty(), qPrintable(name));
        QCOMPARE(font.families().first(), face.families().first());
        QCOMPARE(font.pixelSize(), row.font->pixelHeight);
        QCOMPARE(font.bold(), row.font->bold);
        // Checked one way only: a row that asks for fixed pitch must get it, while a font with the
        // flag on some other row does not fail.
        if (row.font->fixedPitch)
            QVERIFY2(font.fixedPitch(), qPrintable(name));
    }
}

// Written out from the layout, with the substitute faces this platform uses.
void TestPageControls::fontsAsTheLayoutSetsThem_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family"); // first family of the substitute
    QTest::addColumn<int>("pixelSize");
    // The rows are samples, spread over the furnaces and over kinds of control, not the full set;
    // everyFontAsItsRow() goes through every row.
    QTest::addColumn<bool>("bold");

    QTest::newRow("F1/Label1") << 1 << "Label1"
                               << "DejaVu Sans" << 16 << true;
    QTest::newRow("F2/Label19") << 2 << "Label19"
                                << "DejaVu Sans" << 13 << true;
    QTest::newRow("F3/F3_Edit_LV") << 3 << "F3_Edit_LV"
                                   << "DejaVu Sans Mono" << 22 << true;
    QTest::newRow("F4/F4_Edit_Z1l") << 4 << "F4_Edit_Z1l"
                                    << "NanumGothic" << 16 << true;
    QTest::newRow("F1/F1_Edit_TC4") << 1 << "F1_Edit_TC4"
                                    << "DejaVu Sans Mono" << 22 << true;
    QTest::newRow("F2/Label61") << 2 << "Label61"
                                << "DejaVu Sans Mono" << 13 << false;
    QTest::newRow("F3/F3_CB") << 3 << "F3_CB"
                              << "DejaVu Sans Mono" << 13 << false;
    QTest::newRow("F4/F4_Timer_SB") << 4 << "F4_Timer_SB"
                                    << "DejaVu Serif" << 12 << true;
    QTest::newRow("F1/F1_HH_ST") << 1 << "F1_HH_ST"
                                 << "NanumGothic" << 24 << true;
    QTest::newRow("F2/Label42") << 2 << "Label42"
                                << "DejaVu Sans" << 11 << true;
    QTest::newRow("F3/F3_AutoRun_SB") << 3 << "F3_AutoRun_SB"
                                      << "DejaVu Sans" << 13 << true;
    QTest::newRow("F4/F4_Autosave_CB") << 4 << "F4_Autosave_CB"
                                       << "NanumGothic" << 13 << false;
    QTest::newRow("F1/F1_Autosavenum_E") << 1 << "F1_Autosavenum_E"
                                         << "NanumGothic" << 13 << false;
    QTest::newRow("F2/F2_Clear") << 2 << "F2_Clear"
                                 << "DejaVu Sans" << 11 << true;
    QTest::newRow("F1/StaticText1") << 1 << "StaticText1"
                                    << "DejaVu Sans" << 32 << false;
    QTest::newRow("F4/StaticText13") << 4 << "StaticText13"
                                     << "DejaVu Sans" << 32 << false;
}

void TestPageControls::fontsAsTheLayoutSetsThem()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    QWidget* widget = m_pages->find(furnace, name);
    QVERIFY(widget);
    const QFont font = widget->font();
    QVERIFY(!font.families().isEmpty());
    QCOMPARE(font.families().first(), family);
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
}

// ---------------------------------------------------------------- readouts

void TestPageControls::readouts_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("background");

    // A few fields from each colour group rather than all of them. The names stay patterns and go
    // to find() together with the furnace; only the tag is resolved.
    const std::pair<const char*, QColor> rows[] = {
        {"F%1_Edit_LV", palette::clBlack},       {"F%1_Edit_HV", palette::clBlack},
        {"F%1_Edit_GF", palette::clBlack},       {"F%1_Edit_TPS", palette::clBlack},
        {"F%1_Edit_Z1l", palette::clMoneyGreen}, {"F%1_Edit_Z3r", palette::clMoneyGreen},
        {"F%1_Edit_TCC", palette::clHighlight},  {"F%1_Edit_TC1", palette::clHighlight},
        {"F%1_Edit_TC4", palette::clHighlight},
    };
    for (int furnace = 1; furnace <= 4; ++furnace)
        for (const auto& [name, background] : rows)
            QTest::addRow("F%d/%s", furnace,
                          qPrintable(FurnacePages::withFurnace(QString(name), furnace)))
                << furnace << QString(name) << background;
}

void TestPageControls::readouts()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QColor, background);

    auto* edit = m_pages->find<QLineEdit>(furnace, name);
    QVERIFY(edit);
    // Read-only stops typing but not setText(), which is how this test writes to the field below.
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
    // Equal minimum and maximum sizes mean the field is fixed and no layout or resize can stretch
    // it.
    QCOMPARE(edit->minimumSize(), edit->maximumSize());
    // One pixel in from the corner is clear of the digits, and without a frame the field's own
    // background reaches that far.
    QCOMPARE(pixel(edit, {1, 1}), background);

    // Whatever is written shows upper-case.
    const QString before = edit->text();
    edit->setText(QStringLiteral("1.5e-03"));
    // text() itself has to come back in capitals, so the change must be made to the stored text
    // and not just to its drawing.
    QCOMPARE(edit->text(), QStringLiteral("1.5E-03"));
    // The pages are shared, so the field gets back the text it had.
    edit->setText(before);
}

void TestPageControls::thresholdFieldHasAnEditFrame_data()
{
    addFurnaceRows();
}

// White on black on the black bar: only its frame tells the editable field
// from a label. It carries the desktop's sunken two-pixel edge: grey and
// white outside, black and silver inside.
void TestPageControls::thresholdFieldHasAnEditFrame()
{
    QFETCH(int, furnace);
    auto* field = m_pages->find<QLineEdit>(furnace, QStringLiteral("F%1_Autosavenum_E"));
    QVERIFY(field);
    QCOMPARE(field->geometry(), QRect(464, 8, 65, 21));
    QVERIFY(!field->isReadOnly());
    // The bar lies on the data view, which is hidden while the chart tab is in front.
    m_pages->page(furnace).innerTabs->setCurrentIndex(1);
    QTRY_VERIFY(field->isVisible());
    // Grabbed through the parent, so the picture is what the bar shows at that place. Coordinates
    // in it start at the field's top left corner.
    const QImage shown = field->parentWidget()->grab(QRect(464, 8, 65, 21)).toImage();
    // Put back before the checks, because a failed one leaves the function at once.
    m_pages->page(furnace).innerTabs->setCurrentIndex(0);

    const struct
    {
        const char* edge;
        // In the 65 by 21 picture the last column is 64 and the last row 20, so the inner edge
        // lies at 63 and 19. The points sit along the sides, away from the corners where two
        // colours meet.
        QPoint at;
        QColor colour;
    } edges[] = {
        {"outer top", {30, 0}, palette::clGray},
        {"outer left", {0, 10}, palette::clGray},
        {"outer bottom", {30, 20}, palette::clWhite},
        {"outer right", {64, 10}, palette::clWhite},
        {"inner top", {30, 1}, palette::clBlack},
        {"inner left", {1, 10}, palette::clBlack},
        {"inner bottom", {30, 19}, palette::clSilver},
        {"inner right", {63, 10}, palette::clSilver},
        {"inside, right of the text", {58, 10}, palette::clBlack},
    };
    // The loop stops at the first wrong point, and the message gives the edge and the colour found
    // there.
    for (const auto& [edge, at, colour] : edges)
        QVERIFY2(shown.pixelColor(at) == colour,
                 qPrintable(QStringLiteral("%1 is %2").arg(edge, shown.pixelColor(at).name())));
}

void TestPageControls::speedButtonUnderTheMouse_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("innerPage"); // 0 CHART, 1 DATA VIEW
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("caption");

    const QColor black = palette::clBlack, white = palette::clWhite;
    QTest::newRow("F1/CLEAR") << 1 << "F1_Clear" << 1 << black << white;
    QTest::newRow("F2/Save To Excel") << 2 << "F2_Save2Excel" << 1 << black << white;
    QTest::newRow("F3/저   장") << 3 << "SpeedButton15" << 1 << black << white;
    QTest::newRow("F1/Save -> Bmp") << 1 << "SpeedButton1" << 0 << black << white;
    QTest::newRow("F1/Timer") << 1 << "F1_Timer_SB" << 0 << black << palette::clActiveCaption;
    QTest::newRow("F4/ReSet") << 4 << "F4_Reset_SB" << 0 << palette::clBackground
                              << palette::clActiveCaption;
    QTest::newRow("F2/AUTO STOP") << 2 << "F2_AutoRun_SB" << 0 << palette::clBackground
                                  << palette::clSilver;
}

// A flat button shows nothing but its caption until the mouse is over it;
// then it stands out by a raised one-pixel edge, white above and left, grey
// below and right, and keeps its page's colour and its caption's.
void TestPageControls::speedButtonUnderTheMouse()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(int, innerPage);
    QFETCH(QColor, background);
    QFETCH(QColor, caption);

    auto* button = m_pages->find<QToolButton>(furnace, name);
    QVERIFY(button);
    m_pages->page(furnace).innerTabs->setCurrentIndex(innerPage);
    // The tab switch may take effect only after events are handled, so this waits instead of
    // checking once.
    QTRY_VERIFY(button->isVisible());
    QWidget* host = button->parentWidget();
    const int w = button->width(), h = button->height();
    // The four pages lie on top of each other: the pointer goes to this
    // page's window, as the desktop would send it there.
    QWindow* window = m_pages->sheet(furnace)->windowHandle();
    // mouseMove() on a window takes the window's coordinates, while the button's rectangle counts
    // from its own corner.
    const QPoint inside = button->mapTo(button->window(), button->rect().center());
    // A spot near the host's corner; it must not lie under the button, or the leave below would
    // never come.
    const QPoint outside = host->mapTo(host->window(), QPoint(1, 1));

    // Samples the middle of the top, left, bottom and right sides, in that order. Lists compared
    // with the result have to keep to it.
    auto edgesOf = [&](const QImage& shown) {
        return QList<QColor>{shown.pixelColor(w / 2, 0), shown.pixelColor(0, h / 2),
                             shown.pixelColor(w / 2, h - 1), shown.pixelColor(w - 1, h / 2)};
    };
    // Taken before the pointer is moved in, so it relies on the previous data row having moved it
    // off the buttons.
    const QImage away = host->grab(button->geometry()).toImage();
    QCOMPARE(edgesOf(away), QList<QColor>(4, background));

    QTest::mouseMove(window, inside);
    // underMouse() follows enter and leave events, which arrive through the event loop. Grabbing
    // without the wait could still catch the flat look.
    QTRY_VERIFY(button->underMouse());
    const QImage over = host->grab(button->geometry()).toImage();
    // The picture is already taken, so the pointer can leave and the tab go back before any check
    // can end the function early.
    QTest::mouseMove(window, outside);
    QTRY_VERIFY(!button->underMouse());
    m_pages->page(furnace).innerTabs->setCurrentIndex(0);

    const QColor white = palette::clWhite, grey = palette::clGray;
    QCOMPARE(edgesOf(over), (QList<QColor>{white, white, grey, grey}));
    // Inside the edge, clear of the caption, the page shows through.
    QCOMPARE(over.pixelColor(2, 2), background);
    // The opposite corner, two pixels in from both sides: (86, 22) on a button of 89 by 25.
    QCOMPARE(over.pixelColor(w - 3, h - 3), background);
    // The caption's own colour, give or take its smoothed edges.
    auto near = [](const QColor& a, const QColor& b) {
        // Adds up the differences of the three channels. Against white, a grey of 245 differs by
        // 30 and counts; one of 239 differs by exactly 48 and does not.
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <
               48;
    };
    int captionInk = 0;
    // Leaves out the outermost ring of pixels: its white edge would otherwise count as ink for the
    // buttons with white captions.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            captionInk += near(over.pixelColor(x, y), caption);
    // A handful of matching pixels could be chance, so at least 11 are needed; the message gives
    // the count.
    QVERIFY2(captionInk > 10, qPrintable(QString::number(captionInk)));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestPageControls)
#include "tst_pagecontrols.moc"
