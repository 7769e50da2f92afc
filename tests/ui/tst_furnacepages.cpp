// The four furnace pages as the layout describes them, built into plain tab
// sheets of the design size.

#include "DateTimeText.h"
#include "FurnacePage.h"
#include "FurnaceSegmentImage.h"
#include "IntervalComboBox.h"
#include "LogListView.h"
#include "LogTableModel.h"
#include "OwnerDrawTabWidget.h"
#include "Palette.h"
#include "Tag.h"
#include "TrendChart.h"
#include "UpDownArrows.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zel;

namespace {

// Size at which the expected geometries below hold. The sheets are created at it, and the anchor
// tests measure their shift from it and return to it.
constexpr QSize kDesign{1008, 664};

// Reads the caption or content through whichever of four widget families the widget belongs to.
// Other kinds, such as a plain frame or a progress bar, give a null string, which compares equal
// to the "" in the expectation table. A label that shows only a picture has an empty text as well.
QString textOf(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

// Turns a pattern such as "F%1_CB" into "F3_CB" for furnace 3. Names without a place marker, such
// as "Label1", pass through untouched, because QString::arg() prints a warning when there is
// nothing to replace.
QString withFurnace(QString name, int furnace)
{
    return name.contains(u"%1") ? name.arg(furnace) : name;
}

// Per furnace: Panel, title, inner tabs, CHART page, DATA VIEW page, bottom bar, "저   장".
struct Containers
{
    // The initialisers in containersOf() fill these by position. All are strings, so a changed
    // order would still compile and quietly swap the names.
    QString panel, title, tabs, chartPage, dataPage, bar, store;
};

// Looks up names that cannot be built from the furnace number. The bottom bars, for instance, are
// Panel5, Panel1, Panel6 and Panel7 for furnaces 1 to 4, so they follow no "%1" pattern.
Containers containersOf(int furnace)
{
    switch (furnace) {
    case 1:
        return {"Panel_F1",  "StaticText1", "PC_F1",       "TabSheet5",
                "TabSheet6", "Panel5",      "SpeedButton2"};
    case 2:
        return {"Panel_F2",  "StaticText2", "PC_F2",       "TabSheet7",
                "TabSheet8", "Panel1",      "SpeedButton9"};
    case 3:
        return {"Panel_F3",   "StaticText9", "PC_F3",        "TabSheet9",
                "TabSheet10", "Panel6",      "SpeedButton15"};
    // Furnace 4 takes the default branch, so each path returns a value. Any number outside 1 to 3
    // would get these names too.
    default:
        return {"Panel_F4",   "StaticText13", "PC_F4",        "TabSheet11",
                "TabSheet12", "Panel7",       "SpeedButton22"};
    }
}

// Renders the widget with its children and reads one pixel, so a test sees the colour really
// painted and not just the palette entry. The point counts from the widget's own top left corner,
// in image pixels, which equal widget units at a device pixel ratio of 1.
QColor pixel(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

// Checks the furnace pages against tables of expected names, geometry, fonts and colours. Qt Test
// runs the private slots in order of declaration and calls a slot once for each row that its _data
// partner adds. The four sheets are built once and shared by the tests, so a test that changes a
// page has to put it back before it ends.
class TestFurnacePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void fonts_data();
    void fonts();
    void readouts_data();
    void readouts();
    void pageFields_data();
    void pageFields();
    void furnaceDifferences_data();
    void furnaceDifferences();
    void innerTabsStartOnChart_data();
    void innerTabsStartOnChart();
    void dataView_data();
    void dataView();

    void anchorsFollowTheSheet_data();
    void anchorsFollowTheSheet();

    void intervalStartsWithNoItem_data();
    void intervalStartsWithNoItem();
    void intervalLowerCasesTypedText();
    void intervalPickThenType_data();
    void intervalPickThenType();

    void upDown_data();
    void upDown();

    void segmentPicture();
    void segmentPictureAsset();
    void pagePicturesAndBar_data();
    void pagePicturesAndBar();

private:
    // Furnace numbers run from 1 to 4 throughout the tests, and the arrays start at 0. Nothing
    // checks the range here.
    FurnacePage& page(int furnace) { return m_pages[furnace - 1]; }
    QWidget* sheet(int furnace) { return m_sheets[furnace - 1].get(); }
    // Searches the whole tree below one furnace's sheet and gives null when no child has that name
    // and type. The search must stay within a sheet, because names such as "Label1" occur on each
    // of the four pages. Patterns and finished names are both accepted.
    template <typename T = QWidget> T* find(int furnace, const QString& name)
    {
        return sheet(furnace)->findChild<T*>(withFurnace(name, furnace));
    }
    void addForEachFurnace(const char* tag, const std::function<void(QTestData&, int)>& row);

    // The pages are given a pointer to this formatter. It is declared before the sheets, so it is
    // also destroyed after them.
    DateTimeTextFormatter m_formatter{QLocale::c()};
    // The sheets own the widget trees of the pages.
    std::unique_ptr<QWidget> m_sheets[4];
    // These hold access to widgets that live below the sheets. Once a sheet is reset, the page of
    // the same index must not be used.
    FurnacePage m_pages[4];
};

// Builds and shows the pages before the first test. If a check fails here, Qt Test runs none of
// the test functions.
void TestFurnacePages::initTestCase()
{
    for (int furnace = 1; furnace <= 4; ++furnace) {
        auto& sheet = m_sheets[furnace - 1];
        sheet = std::make_unique<QWidget>();
        sheet->setObjectName(QStringLiteral("TabSheet%1").arg(furnace));
        // The size is set before the page is built, so that the page is built into a sheet that
        // already measures 1008 by 664.
        sheet->resize(kDesign);
        m_pages[furnace - 1] = buildFurnacePage(furnace, sheet.get(), &m_formatter);
        sheet->show();
        // Later tests read isVisible(), grab pixels and wait for layout after a resize, which
        // needs sheets that are really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
}

// Deleting a sheet deletes its child widgets with it. The formatter is still alive at this point.
void TestFurnacePages::cleanupTestCase()
{
    for (auto& sheet : m_sheets)
        sheet.reset();
}

void TestFurnacePages::addForEachFurnace(const char* tag,
                                         const std::function<void(QTestData&, int)>& row)
{
    for (int furnace = 1; furnace <= 4; ++furnace) {
        QTestData& data = QTest::addRow("F%d/%s", furnace, tag) << furnace;
        row(data, furnace);
    }
}

// ---------------------------------------------------------------- controls

void TestFurnacePages::controls_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parentName"); // "@bar": the furnace's bottom bar
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // One expected control. The name and the parent may hold "%1" or one of the marks "@store" and
    // "@bar", which are resolved for each furnace when the rows are added.
    struct Row
    {
        const char* name;
        const char* className;
        const char* parent;
        QRect geometry;
        const char* text;
    };
    // Geometries are relative to the parent widget, so those of the bottom bar count from the
    // bar's corner and not from the panel's.
    const Row rows[] = {
        // Readout block.
        {"Bevel1", "QFrame", "Panel_F%1", {0, 32, 145, 233}, ""},
        {"Label1", "QLabel", "Panel_F%1", {15, 37, 74, 20}, "Low Vac."},
        {"F%1_Edit_LV", "QLineEdit", "Panel_F%1", {15, 60, 98, 25}, "7.60E+02"},
        {"F%1_Edit_HV", "QLineEdit", "Panel_F%1", {15, 114, 98, 25}, "7.60E+01"},
        {"F%1_Edit_GF", "QLineEdit", "Panel_F%1", {15, 170, 58, 25}, "0000"},
        {"Label19", "QLabel", "Panel_F%1", {77, 178, 43, 16}, "SCCM"},
        {"F%1_Edit_TPS", "QLineEdit", "Panel_F%1", {15, 226, 66, 25}, "38000"},
        {"Label17", "QLabel", "Panel_F%1", {85, 234, 34, 16}, "RPM"},
        // Drawing.
        {"Image1", "QLabel", "Panel_F%1", {208, 104, 120, 90}, ""},
        {"Image4", "QLabel", "Panel_F%1", {568, 104, 120, 90}, ""},
        {"Label3", "QLabel", "Panel_F%1", {254, 112, 25, 20}, "①"},
        {"Label6", "QLabel", "Panel_F%1", {618, 112, 25, 20}, "④"},
        {"F%1_Edit_Z1l", "QLineEdit", "Panel_F%1", {213, 109, 33, 20}, "000"},
        {"F%1_Edit_Z2r", "QLineEdit", "Panel_F%1", {413, 109, 33, 20}, "000"},
        {"F%1_Edit_Z3r", "QLineEdit", "Panel_F%1", {533, 109, 33, 20}, "000"},
        {"Shape5", "QWidget", "Panel_F%1", {304, 148, 433, 9}, ""},
        {"F%1_Edit_TCC", "QLineEdit", "Panel_F%1", {733, 141, 50, 25}, "0000"},
        {"Label7", "QLabel", "Panel_F%1", {785, 145, 18, 20}, "℃"},
        {"F%1_Edit_TC3", "QLineEdit", "Panel_F%1", {483, 205, 50, 25}, "0000"},
        {"Label11", "QLabel", "Panel_F%1", {655, 209, 18, 20}, "℃"},
        {"Label14", "QLabel", "Panel_F%1", {487, 233, 38, 20}, "TC 3"},
        // Header strip.
        {"Label61", "QLabel", "Panel_F%1", {614, 11, 78, 13}, "Sampling Time"},
        {"F%1_CB", "zel::IntervalComboBox", "Panel_F%1", {695, 8, 65, 21}, "10 sec"},
        {"F%1_Timer_SB", "QToolButton", "Panel_F%1", {773, 5, 46, 25}, "Timer"},
        {"F%1_Reset_SB", "QToolButton", "Panel_F%1", {821, 5, 41, 25}, "ReSet"},
        {"F%1_HH_ST", "QLabel", "Panel_F%1", {868, 1, 34, 29}, "00"},
        {"Label42", "QLabel", "Panel_F%1", {902, 17, 10, 13}, "H"},
        {"F%1_MM_ST", "QLabel", "Panel_F%1", {916, 1, 34, 29}, "00"},
        {"F%1_SS_ST", "QLabel", "Panel_F%1", {964, 1, 34, 29}, "00"},
        {"Label44", "QLabel", "Panel_F%1", {998, 17, 9, 13}, "S"},
        {"F%1_AutoRun_SB", "QToolButton", "Panel_F%1", {869, 48, 113, 33}, "AUTO STOP"},
        // Bottom bar.
        {"F%1_PB", "QProgressBar", "@bar", {8, 8, 329, 17}, ""},
        {"F%1_Autosave_CB", "QCheckBox", "@bar", {384, 11, 73, 17}, "AutoSave"},
        {"F%1_Autosavenum_E", "QLineEdit", "@bar", {464, 8, 65, 21}, ""}, // per furnace
        {"@store", "QToolButton", "@bar", {674, 8, 89, 25}, "저   장"},
        {"F%1_Save2Excel", "QToolButton", "@bar", {775, 8, 95, 25}, "Save To Excel"},
        {"F%1_Clear", "QToolButton", "@bar", {882, 8, 89, 25}, "CLEAR"},
        {"F%1_UpDown", "zel::UpDownArrows", "@bar", {983, 3, 17, 33}, ""},
    };
    for (int furnace = 1; furnace <= 4; ++furnace) {
        const Containers containers = containersOf(furnace);
        for (const Row& row : rows) {
            // For furnace 3, "@store" becomes "SpeedButton15", "@bar" becomes "Panel6" and
            // "F%1_PB" becomes "F3_PB". The rows then carry finished names, so controls() needs no
            // further substitution.
            const QString name = row.name == QLatin1String("@store")
                                     ? containers.store
                                     : withFurnace(row.name, furnace);
            const QString parent = row.parent == QLatin1String("@bar")
                                       ? containers.bar
                                       : withFurnace(row.parent, furnace);
            // The texts are decoded as UTF-8 because some of them, such as "℃" and "①", lie
            // outside ASCII.
            QTest::addRow("F%d/%s", furnace, qPrintable(name))
                << furnace << name << QByteArray(row.className) << parent << row.geometry
                << QString::fromUtf8(row.text);
        }
    }
}

void TestFurnacePages::controls()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Asks for all matches instead of the first one, so a name used twice within a sheet fails as
    // well as a missing one. The count check returns on failure, which keeps first() from running
    // on an empty list.
    const QList<QWidget*> matches = sheet(furnace)->findChildren<QWidget*>(name);
    QCOMPARE(matches.size(), 1);
    QWidget* widget = matches.first();
    // A subclass of the expected class passes too. The failure message shows the class that was
    // really found.
    QVERIFY2(widget->inherits(className), widget->metaObject()->className());
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    // The threshold differs by furnace, 3000 on the first and 2000 on the others. The table leaves
    // it blank and furnaceDifferences() compares it.
    if (!name.endsWith(u"Autosavenum_E"))
        QCOMPARE(textOf(widget), text);
    // Tests isHidden() and not isVisible(), because the controls in the bottom bar are invisible
    // while the CHART page is in front. isHidden() is true only for a widget that was itself
    // hidden, not for one whose parent is.
    QVERIFY(!widget->isHidden());
}

void TestFurnacePages::fonts_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family"); // first family of the substitute
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    struct Row
    {
        const char* name;
        const char* family;
        int pixelSize;
        bool bold;
    };
    // Sizes are in pixels. The name patterns go into the rows unexpanded, and find() fills in the
    // furnace number.
    const Row rows[] = {
        {"Label1", "DejaVu Sans", 16, true},
        {"Label19", "DejaVu Sans", 13, true},
        {"F%1_Edit_LV", "DejaVu Sans Mono", 22, true},
        {"F%1_Edit_Z1l", "NanumGothic", 16, true},
        {"F%1_Edit_TC4", "DejaVu Sans Mono", 22, true},
        {"Label61", "DejaVu Sans Mono", 13, false},
        {"F%1_CB", "DejaVu Sans Mono", 13, false},
        {"F%1_Timer_SB", "DejaVu Serif", 12, true},
        {"F%1_HH_ST", "NanumGothic", 24, true},
        {"Label42", "DejaVu Sans", 11, true},
        {"F%1_AutoRun_SB", "DejaVu Sans", 13, true},
        {"F%1_Autosave_CB", "NanumGothic", 13, false},
        {"F%1_Autosavenum_E", "NanumGothic", 13, false},
        {"F%1_Clear", "DejaVu Sans", 11, true},
    };
    for (int furnace = 1; furnace <= 4; ++furnace)
        for (const Row& row : rows)
            QTest::addRow("F%d/%s", furnace, qPrintable(withFurnace(row.name, furnace)))
                << furnace << QString(row.name) << QString(row.family) << row.pixelSize << row.bold;
    // The big titles stand outside the loop because their object names have no common pattern. The
    // first and the last furnace serve as samples.
    QTest::addRow("F1/StaticText1")
        << 1 << QString("StaticText1") << QString("DejaVu Sans") << 32 << false;
    QTest::addRow("F4/StaticText13")
        << 4 << QString("StaticText13") << QString("DejaVu Sans") << 32 << false;
}

void TestFurnacePages::fonts()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    QWidget* widget = find(furnace, name);
    QVERIFY(widget);
    // font() is the font in effect, including what the widget inherits from its parents, so it
    // does not matter where in the tree the font was set.
    const QFont font = widget->font();
    QVERIFY(!font.families().isEmpty());
    // Only the preferred family is compared. Any fallback families behind it may change without
    // failing this test.
    QCOMPARE(font.families().first(), family);
    // pixelSize() is -1 for a font that was sized in points, so this also fails if a control stops
    // using pixel sizes.
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
}

void TestFurnacePages::readouts_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("background");

    // The background tells the groups of readouts apart: black for the block at the left, money
    // green for the Z fields in the drawing and the highlight colour for the TC fields.
    const std::pair<const char*, QColor> rows[] = {
        {"F%1_Edit_LV", palette::clBlack},       {"F%1_Edit_HV", palette::clBlack},
        {"F%1_Edit_GF", palette::clBlack},       {"F%1_Edit_TPS", palette::clBlack},
        {"F%1_Edit_Z1l", palette::clMoneyGreen}, {"F%1_Edit_Z3r", palette::clMoneyGreen},
        {"F%1_Edit_TCC", palette::clHighlight},  {"F%1_Edit_TC1", palette::clHighlight},
        {"F%1_Edit_TC4", palette::clHighlight},
    };
    for (int furnace = 1; furnace <= 4; ++furnace)
        for (const auto& [name, background] : rows)
            QTest::addRow("F%d/%s", furnace, qPrintable(withFurnace(name, furnace)))
                << furnace << QString(name) << background;
}

void TestFurnacePages::readouts()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QColor, background);

    auto* edit = find<QLineEdit>(furnace, name);
    QVERIFY(edit);
    // The readouts are for display only: they cannot be edited, they take no focus by click or
    // Tab, and they have no frame.
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
    // Equal minimum and maximum sizes mean a fixed size, so no layout can stretch the field.
    QCOMPARE(edit->minimumSize(), edit->maximumSize());
    // With no frame, the pixel one step in from the corner already shows the background.
    QCOMPARE(pixel(edit, {1, 1}), background);

    // Whatever is written shows upper-case.
    const QString before = edit->text();
    // The check reads text(), so the stored text itself has to be upper case, not just the way it
    // is painted.
    edit->setText(QStringLiteral("1.5e-03"));
    QCOMPARE(edit->text(), QStringLiteral("1.5E-03"));
    // The page is shared with the later tests, so the original reading goes back in.
    edit->setText(before);
}

// Adds one row for each furnace, F1 to F4. The _data slots of other tests that need only the
// furnace number call this one.
void TestFurnacePages::pageFields_data()
{
    QTest::addColumn<int>("furnace");
    for (int furnace = 1; furnace <= 4; ++furnace)
        QTest::addRow("F%d", furnace) << furnace;
}

// Proves that the struct returned by buildFurnacePage() points at the right widgets, which the
// other tests then use without looking them up by name.
void TestFurnacePages::pageFields()
{
    QFETCH(int, furnace);
    const FurnacePage& p = page(furnace);
    const QString f = QStringLiteral("F%1_").arg(furnace);

    QCOMPARE(p.furnaceNo, furnace);
    // The fields have different widget types, so the table holds them through their common base
    // QObject.
    const std::pair<QObject*, QString> fields[] = {
        {p.panel, containersOf(furnace).panel},
        {p.innerTabs, containersOf(furnace).tabs},
        {p.lowVacuum, f + "Edit_LV"},
        {p.highVacuum, f + "Edit_HV"},
        {p.interval, f + "CB"},
        {p.timerButton, f + "Timer_SB"},
        {p.resetButton, f + "Reset_SB"},
        {p.hours, f + "HH_ST"},
        {p.minutes, f + "MM_ST"},
        {p.seconds, f + "SS_ST"},
        {p.chart, f + "Chart"},
        {p.listView, f + "ListView"},
        {p.progress, f + "PB"},
        {p.autoSave, f + "Autosave_CB"},
        {p.autoSaveThreshold, f + "Autosavenum_E"},
        {p.saveToExcel, f + "Save2Excel"},
        {p.clear, f + "Clear"},
        {p.upDown, f + "UpDown"},
    };
    for (const auto& [object, name] : fields) {
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->objectName(), name);
        // The widget must lie below this furnace's own sheet. A field holding an object that is no
        // widget would fail as well, since the cast gives null and null has no ancestor.
        QVERIFY(sheet(furnace)->isAncestorOf(qobject_cast<QWidget*>(object)));
    }
    QVERIFY(p.log);
    // The list view is the parent of its model, so the model is deleted together with the view.
    QCOMPARE(p.log->parent(), p.listView);
    QCOMPARE(p.listView->model(), p.log);
    QCOMPARE(p.chart->parentWidget()->objectName(), containersOf(furnace).chartPage);
    QCOMPARE(p.listView->parentWidget()->objectName(), containersOf(furnace).dataPage);
    QCOMPARE(p.panel->parentWidget(), sheet(furnace));
    QCOMPARE(p.panel->geometry(), QRect(QPoint(0, 0), kDesign));
}

// Lists what varies between the furnaces. Furnace 1 stands apart with a black panel, AutoSave
// switched on and a threshold of 3000.
void TestFurnacePages::furnaceDifferences_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QColor>("panelColour");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<QString>("threshold");
    // Equals the furnace number, 1 to 4.
    QTest::addColumn<int>("tag");      // combo, list view, Save To Excel
    // Counts from 0, so it is the furnace number less one: furnace 3 has tag 3 on the combo box
    // and tag 2 on ReSet.
    QTest::addColumn<int>("resetTag"); // ReSet

    QTest::newRow("F1") << 1 << palette::clBlack << "FURNACE Ⅰ" << true << "3000" << 1 << 0;
    QTest::newRow("F2") << 2 << palette::clBackground << "FURNACE Ⅱ" << false << "2000" << 2 << 1;
    QTest::newRow("F3") << 3 << palette::clBackground << "FURNACE Ⅲ" << false << "2000" << 3 << 2;
    QTest::newRow("F4") << 4 << palette::clBackground << "FURNACE Ⅳ" << false << "2000" << 4 << 3;
}

void TestFurnacePages::furnaceDifferences()
{
    QFETCH(int, furnace);
    QFETCH(QColor, panelColour);
    QFETCH(QString, title);
    QFETCH(bool, autoSave);
    QFETCH(QString, threshold);
    QFETCH(int, tag);
    QFETCH(int, resetTag);
    const FurnacePage& p = page(furnace);
    const Containers names = containersOf(furnace);

    // Without this flag a plain child widget does not paint its Window colour, and the palette
    // entry checked next would have no visible effect.
    QVERIFY(p.panel->autoFillBackground());
    QCOMPARE(p.panel->palette().color(QPalette::Window), panelColour);
    // The point (300, 20) lies on bare panel: right of the bevel, which ends at x 144, above the
    // title, which starts at y 32, and left of the header strip.
    QCOMPARE(pixel(p.panel, {300, 20}), panelColour);

    auto* titleText = find<QLabel>(furnace, names.title);
    QVERIFY(titleText);
    QCOMPARE(titleText->text(), title);
    QCOMPARE(titleText->geometry(), QRect(344, 32, 197, 41));
    QCOMPARE(titleText->palette().color(QPalette::WindowText), palette::clWhite);
    // Furnace 1's title has no colour of its own; the others carry the panel's.
    QCOMPARE(pixel(titleText, {titleText->width() - 2, titleText->height() - 2}), panelColour);

    QCOMPARE(p.autoSave->isChecked(), autoSave);
    QCOMPARE(p.autoSaveThreshold->text(), threshold);
    // Unlike the readouts, this field is an input and has to stay editable.
    QVERIFY(!p.autoSaveThreshold->isReadOnly());
    QCOMPARE(tagOf(p.interval), tag);
    QCOMPARE(tagOf(p.listView), tag);
    QCOMPARE(tagOf(p.saveToExcel), tag);
    QCOMPARE(tagOf(p.resetButton), resetTag);
    QCOMPARE(tagOf(p.timerButton), 0);
    QCOMPARE(tagOf(p.autoSave), 0);

    // Containers.
    QCOMPARE(p.innerTabs->count(), 2);
    QCOMPARE(p.innerTabs->widget(0)->objectName(), names.chartPage);
    QCOMPARE(p.innerTabs->widget(1)->objectName(), names.dataPage);
    // The blanks around the captions are part of the text and have to be kept.
    QCOMPARE(p.innerTabs->tabText(0), QStringLiteral("  CHART  "));
    QCOMPARE(p.innerTabs->tabText(1), QStringLiteral("  DATA VIEW  "));
    QCOMPARE(p.innerTabs->tabPosition(), QTabWidget::South);
    QCOMPARE(p.innerTabs->focusPolicy(), Qt::NoFocus);
    QWidget* bar = find(furnace, names.bar);
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget()->objectName(), names.dataPage);
    QCOMPARE(bar->palette().color(QPalette::Window), palette::clBlack);

    // The chart's corner: "Save -> Bmp" on furnace 1, the label "X " elsewhere.
    const QList<QLabel*> cornerLabels = p.chart->findChildren<QLabel*>();
    if (furnace == 1) {
        QVERIFY(p.saveBitmap);
        QCOMPARE(p.saveBitmap->objectName(), QStringLiteral("SpeedButton1"));
        QCOMPARE(p.saveBitmap->parentWidget(), p.chart);
        QCOMPARE(p.saveBitmap->geometry(), QRect(909, 312, 84, 25));
        QCOMPARE(p.saveBitmap->text(), QStringLiteral("Save -> Bmp"));
        QVERIFY(p.saveBitmap->autoRaise());
        QVERIFY(cornerLabels.isEmpty());
        QCOMPARE(p.innerTabs->font().families().first(), QStringLiteral("DejaVu Sans"));
    } else {
        // The field is null on furnaces 2 to 4, so code that uses saveBitmap has to test it first.
        QVERIFY(!p.saveBitmap);
        QVERIFY(!sheet(furnace)->findChild<QWidget*>("SpeedButton1"));
        QCOMPARE(cornerLabels.size(), 1);
        QLabel* corner = cornerLabels.first();
        QCOMPARE(corner->text(), QStringLiteral("X "));
        QCOMPARE(corner->geometry(), QRect(788, 347, 12, 11));
        QCOMPARE(corner->palette().color(QPalette::WindowText), palette::clWindow);
        // "@굴림" 11, as the inner tabs.
        QCOMPARE(p.innerTabs->font().families().first(), QStringLiteral("NanumGothic"));
        QCOMPARE(p.innerTabs->font().pixelSize(), 11);
        QCOMPARE(p.innerTabs->palette().color(QPalette::WindowText), palette::clWindow);
        QCOMPARE(corner->font(), p.innerTabs->font());
    }
}

void TestFurnacePages::innerTabsStartOnChart_data()
{
    pageFields_data();
}

// Describes the pages as they are before any run: no elapsed time, no progress and no logged rows.
// It is declared ahead of the tests that change tabs and sizes.
void TestFurnacePages::innerTabsStartOnChart()
{
    QFETCH(int, furnace);
    const FurnacePage& p = page(furnace);
    QCOMPARE(p.innerTabs->currentIndex(), 0);
    // True only while the sheet is shown and the CHART page is the current tab.
    QVERIFY(p.chart->isVisible());
    // The chart fills its tab page completely.
    QCOMPARE(p.chart->geometry(), p.innerTabs->currentWidget()->rect());
    QCOMPARE(p.progress->value(), 0);
    QCOMPARE(p.progress->minimum(), 0);
    QCOMPARE(p.progress->maximum(), 100);
    QCOMPARE(p.hours->text(), QStringLiteral("00"));
    QCOMPARE(p.hours->alignment(), Qt::AlignCenter);
    QCOMPARE(p.hours->frameShape(), QFrame::Panel);
    QCOMPARE(p.timerButton->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(p.timerButton->autoRaise());
    QCOMPARE(p.log->rowCount(), 0);
}

void TestFurnacePages::dataView_data()
{
    pageFields_data();
}

void TestFurnacePages::dataView()
{
    QFETCH(int, furnace);
    const FurnacePage& p = page(furnace);
    LogListView* view = p.listView;

    QCOMPARE(view->font().pixelSize(), 13);
    QCOMPARE(view->palette().color(QPalette::Base), palette::clBlack);
    QCOMPARE(view->palette().color(QPalette::Text), palette::clWhite);
    QCOMPARE(view->frameShape(), QFrame::NoFrame);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    // The selection keeps its colour when the view or its window is not active.
    QCOMPARE(view->palette().color(QPalette::Inactive, QPalette::Highlight),
             view->palette().color(QPalette::Active, QPalette::Highlight));

    // Column widths in pixels, 925 in total. The count is compared first so that the loop covers
    // exactly the columns that exist.
    const int widths[] = {60, 200, 100, 105, 100, 90, 90, 90, 90};
    QCOMPARE(view->header()->count(), 9);
    for (int column = 0; column < 9; ++column)
        QCOMPARE(view->header()->sectionSize(column), widths[column]);
}

// ----------------------------------------------------------------- anchors

void TestFurnacePages::anchorsFollowTheSheet_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QSize>("size");
    for (int furnace = 1; furnace <= 4; ++furnace) {
        // The rows change the width by +200, -108, +292 and -48 pixels. Two of them change the
        // height too, to 800 and to 600.
        QTest::addRow("F%d/wider", furnace) << furnace << QSize(1208, 664);
        QTest::addRow("F%d/narrower", furnace) << furnace << QSize(900, 664);
        QTest::addRow("F%d/wider-and-taller", furnace) << furnace << QSize(1300, 800);
        QTest::addRow("F%d/narrower-and-lower", furnace) << furnace << QSize(960, 600);
    }
}

// Resizes a sheet, checks which controls stay and which follow an edge, then returns to the design
// size and checks again. The second pass shows that a resize leaves no drift behind.
void TestFurnacePages::anchorsFollowTheSheet()
{
    QFETCH(int, furnace);
    QFETCH(QSize, size);
    FurnacePage& p = page(furnace);
    QWidget* s = sheet(furnace);
    // Negative when the sheet gets narrower.
    const int dx = size.width() - kDesign.width();
    const Containers names = containersOf(furnace);

    // name, design geometry, follows the right edge
    const std::tuple<QString, QRect, bool> panelControls[] = {
        {"F%1_Edit_LV", {15, 60, 98, 25}, false},    {"Bevel1", {0, 32, 145, 233}, false},
        {"Image4", {568, 104, 120, 90}, false},      {"Shape5", {304, 148, 433, 9}, false},
        {"F%1_Edit_TCC", {733, 141, 50, 25}, false}, {names.title, {344, 32, 197, 41}, false},
        {"Label61", {614, 11, 78, 13}, true},        {"F%1_CB", {695, 8, 65, 21}, true},
        {"F%1_Timer_SB", {773, 5, 46, 25}, true},    {"F%1_Reset_SB", {821, 5, 41, 25}, true},
        {"F%1_HH_ST", {868, 1, 34, 29}, true},       {"F%1_SS_ST", {964, 1, 34, 29}, true},
        {"Label44", {998, 17, 9, 13}, true},         {"F%1_AutoRun_SB", {869, 48, 113, 33}, true},
    };
    const std::pair<QString, QRect> barButtons[] = {
        {names.store, {674, 8, 89, 25}},
        {"F%1_Save2Excel", {775, 8, 95, 25}},
        {"F%1_Clear", {882, 8, 89, 25}},
        {"F%1_UpDown", {983, 3, 17, 33}},
    };

    // The bar and the list view are on DATA VIEW. It has to be the current page, since a tab page
    // in the background does not take on a new size, and currentWidget() below is meant to return
    // it.
    p.innerTabs->setCurrentIndex(1);
    s->resize(size);
    // Delivers the posted layout events, so that the geometries read next are the final ones.
    QCoreApplication::processEvents();

    QCOMPARE(p.panel->geometry(), QRect(QPoint(0, 0), size));
    for (const auto& [name, design, right] : panelControls) {
        QWidget* widget = find(furnace, name);
        QVERIFY2(widget, qPrintable(name));
        // At a width of 1208 the Timer button moves from x 773 to 973, and at 900 it moves to 665.
        // Its size stays the same in both cases.
        QCOMPARE(widget->geometry(), right ? design.translated(dx, 0) : design);
    }
    // The inner tabs keep a height of 392, stay at the bottom and take the full width. At a sheet
    // height of 800 their top is at 408, at 600 it is at 208.
    QCOMPARE(p.innerTabs->geometry(), QRect(0, size.height() - 392, size.width(), 392));

    QWidget* dataPage = p.innerTabs->currentWidget();
    QWidget* bar = find(furnace, names.bar);
    // The bar keeps 37 pixels at the bottom of the page, and the list view gets all the height
    // above it.
    QCOMPARE(bar->geometry(), QRect(0, dataPage->height() - 37, dataPage->width(), 37));
    QCOMPARE(p.listView->geometry(), QRect(0, 0, dataPage->width(), dataPage->height() - 37));
    for (const auto& [name, design] : barButtons) {
        QWidget* widget = find(furnace, name);
        QVERIFY2(widget, qPrintable(name));
        // Compares the gap to the bar's right edge, with 1000 as the bar's design width.
        // QRect::right() is the last pixel inside, x + width - 1, so CLEAR ends at 970 and its gap
        // is 30, while the arrows end at 999 and have a gap of 1.
        QCOMPARE(bar->width() - widget->geometry().right(), 1000 - design.right());
        QCOMPARE(widget->geometry().top(), design.top());
        QCOMPARE(widget->size(), design.size());
    }
    // The progress bar stays at the left and does not grow with the bar.
    QCOMPARE(p.progress->geometry(), QRect(8, 8, 329, 17));

    // Back at the design size everything is where the layout puts it.
    s->resize(kDesign);
    p.innerTabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    for (const auto& [name, design, right] : panelControls)
        QCOMPARE(find(furnace, name)->geometry(), design);
    QCOMPARE(p.innerTabs->geometry(), QRect(0, 272, 1008, 392));
    for (const auto& [name, design] : barButtons)
        QCOMPARE(bar->width() - find(furnace, name)->geometry().right(), 1000 - design.right());
}

// ------------------------------------------------------------ interval box

void TestFurnacePages::intervalStartsWithNoItem_data()
{
    pageFields_data();
}

// The box shows "10 sec" from the start, yet no item is selected. The text alone therefore does
// not tell whether the user has picked an interval.
void TestFurnacePages::intervalStartsWithNoItem()
{
    QFETCH(int, furnace);
    IntervalComboBox* box = page(furnace).interval;
    QCOMPARE(box->currentText(), QStringLiteral("10 sec"));
    QCOMPARE(box->itemIndex(), -1);
    QCOMPARE(box->currentIndex(), -1);
    QVERIFY(box->isEditable());
    QCOMPARE(box->focusPolicy(), Qt::NoFocus);
    QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
    // The order matters, because the index stands for the interval. intervalPickThenType_data()
    // relies on the same order.
    const QStringList items{"10 sec", "30 sec", "01 min", "05 min", "10 min", "stop"};
    QCOMPARE(box->count(), int(items.size()));
    for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->itemText(i), items[i]);
}

void TestFurnacePages::intervalLowerCasesTypedText()
{
    // A box of its own, so typing does not disturb the shared pages.
    IntervalComboBox box;
    QSignalSpy changed(&box, &IntervalComboBox::changed);
    // With everything selected, the first key replaces "10 sec" instead of adding to it.
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("05 MIN"));
    QCOMPARE(box.currentText(), QStringLiteral("05 min"));
    // The typed text equals item 3, but typing never counts as picking.
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.count(), 6); // Enter adds nothing
    // By default an editable QComboBox reacts to Enter by adding the text as a new item or by
    // selecting the item that matches. This box must do neither.
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    QCOMPARE(box.count(), 6);
    // There are six characters, so at least six signals. It is a lower bound, because one key that
    // replaces a selection may cause more than one change.
    QVERIFY(changed.count() >= 6);
    // Nor does Enter pick the item whose text was typed.
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(box.currentIndex(), -1);
}

void TestFurnacePages::intervalPickThenType_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    const char* texts[] = {"10 sec", "30 sec", "01 min", "05 min", "10 min", "stop"};
    for (int i = 0; i < 6; ++i)
        QTest::addRow("%s", texts[i]) << i << QString(texts[i]);
}

// Follows the item index through a pick, an edit and a second pick, and counts the signals along
// the way.
void TestFurnacePages::intervalPickThenType()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    IntervalComboBox box;
    QSignalSpy changed(&box, &IntervalComboBox::changed);

    // As the drop-down list picks: the index changes, then activation.
    box.setCurrentIndex(item);
    // setCurrentIndex() does not send activated, which Qt keeps for choices made by the user, so
    // the test sends it by hand.
    emit box.activated(item);
    QCOMPARE(box.itemIndex(), item);
    QCOMPARE(box.currentText(), text);
    // The index change and the activation together have to be reported as one change, not two.
    QCOMPARE(changed.count(), 1);

    // Moves the cursor to the end so that Backspace removes the last character. "10 sec" becomes
    // "10 se", which is no longer an item, and the index falls back to -1.
    box.lineEdit()->end(false);
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(box.itemIndex(), -1);
    QCOMPARE(changed.count(), 2);

    // Picking the same item again shows it whole and selects it again.
    emit box.activated(item);
    QCOMPARE(box.itemIndex(), item);
    QCOMPARE(box.currentText(), text);
    QCOMPARE(changed.count(), 3);
}

// ---------------------------------------------------------------- up-down

void TestFurnacePages::upDown_data()
{
    QTest::addColumn<QString>("clicks"); // u = up, d = down
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("changes");
    // The position runs from 0 to 1, and a click that would leave this range neither moves it nor
    // sends a signal. For "uuud" the first click goes to 1, the next two do nothing and the last
    // goes back to 0, which makes two changes.
    QTest::newRow("none") << "" << 0 << 0;
    QTest::newRow("up raises") << "u" << 1 << 1;
    QTest::newRow("up stops at maximum") << "uu" << 1 << 1;
    QTest::newRow("down lowers") << "ud" << 0 << 2;
    QTest::newRow("down stops at minimum") << "d" << 0 << 0;
    QTest::newRow("no wrap below") << "dd" << 0 << 0;
    QTest::newRow("no wrap above") << "uuud" << 0 << 2;
}

void TestFurnacePages::upDown()
{
    QFETCH(QString, clicks);
    QFETCH(int, position);
    QFETCH(int, changes);

    // Each furnace has to start at position 0. The clicks below then go to furnace 1 only.
    for (int furnace = 1; furnace <= 4; ++furnace) {
        UpDownArrows* arrows = page(furnace).upDown;
        QCOMPARE(arrows->minimum(), 0);
        QCOMPARE(arrows->maximum(), 1);
        QCOMPARE(arrows->position(), 0);
    }

    UpDownArrows* arrows = page(1).upDown;
    QSignalSpy spy(arrows, &UpDownArrows::positionChanged);
    for (QChar c : clicks)
        QTest::mouseClick(c == u'u' ? arrows->upButton() : arrows->downButton(), Qt::LeftButton);
    QCOMPARE(arrows->position(), position);
    QCOMPARE(spy.count(), changes);
    // Back to 0 for the next row. After the row "u" the position is 1, and the start check above
    // would otherwise fail.
    arrows->setPosition(0);
}

// ---------------------------------------------------------------- picture

void TestFurnacePages::segmentPicture()
{
    const QImage image = furnaceSegmentImage();
    QCOMPARE(image.size(), QSize(120, 90));
    // 24 bits per pixel means that there is no alpha channel.
    QCOMPARE(image.depth(), 24);

    const QColor border(188, 187, 187);
    // A frame one pixel wide. The two loops overlap at the corners.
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
    QCOMPARE(image.pixelColor(1, 44), lightest);
    QCOMPARE(image.pixelColor(1, 45), lightest);
    // Row y mirrors row 89 - y: 1 pairs with 88 and 43 with 46, while 44 and 45 are the two
    // lightest rows in the middle. Neighbouring rows may be equal, since the comparisons allow it.
    for (int y = 1; y < 44; ++y) {
        QCOMPARE(image.pixelColor(1, y), image.pixelColor(1, 89 - y));
        QVERIFY(image.pixelColor(1, y).blue() <= image.pixelColor(1, y + 1).blue());
        QVERIFY(image.pixelColor(1, y).lightness() <= image.pixelColor(1, y + 1).lightness());
    }
    // Blue-violet throughout.
    for (int y = 1; y < 89; ++y) {
        const QColor c = image.pixelColor(1, y);
        // Holds for the end colours as well: the darkest has blue 176, red 130 and green 125.
        QVERIFY(c.blue() > c.red() && c.red() > c.green());
    }
}

void TestFurnacePages::segmentPictureAsset()
{
    // ZEL_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to
    // the path at compile time.
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/assets/furnace_segment.bmp"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    // A BMP file header takes 14 bytes and the common info header 40, so a larger file has picture
    // data too. The check also covers the reads below, which go no further than byte 33.
    QVERIFY(bytes.size() > 54);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    // BMP stores numbers with the low byte first. The cast to quint8 is needed because char may be
    // signed, and a byte of 0x80 or more would then spoil the result with its sign bits.
    auto le16 = [&](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    // The info header holds the width at offset 18 and the height at 22. A positive height means
    // that the rows are stored from the bottom up.
    QCOMPARE(le32(18), 120);
    QCOMPARE(le32(22), 90);
    QCOMPARE(le16(28), 24); // bits per pixel
    QCOMPARE(le32(30), 0);  // uncompressed

    // The committed file is the picture the pages draw.
    QImage stored;
    QVERIFY(stored.loadFromData(bytes, "BMP"));
    // QImage compares unequal when the pixel formats differ, so the loaded picture is first
    // converted to the format of the generated one.
    QCOMPARE(stored.convertToFormat(QImage::Format_RGB888), furnaceSegmentImage());
}

void TestFurnacePages::pagePicturesAndBar_data()
{
    pageFields_data();
}

// Checks that the four pictures show the generated image and that the parts of the drawing overlap
// in the right order.
void TestFurnacePages::pagePicturesAndBar()
{
    QFETCH(int, furnace);
    for (const char* name : {"Image1", "Image2", "Image3", "Image4"}) {
        auto* picture = find<QLabel>(furnace, name);
        QVERIFY(picture);
        QVERIFY(picture->hasScaledContents());
        // A pixmap may keep its pixels in a format of the platform's choice, so the image is
        // converted before it is compared.
        QCOMPARE(picture->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
                 furnaceSegmentImage());
    }
    // The bar lies over pictures 2 to 4, the numerals over the pictures,
    // the temperature readout over the bar's end.
    QWidget* bar = find(furnace, "Shape5");
    // The bar is 433 by 9, so its middle is (216, 4), which shows the fill. The pixel at (216, 0)
    // is on the top edge and shows the outline.
    QCOMPARE(pixel(bar, {bar->width() / 2, bar->height() / 2}), palette::clInfoBk);
    QCOMPARE(pixel(bar, {bar->width() / 2, 0}), palette::clGray);
    // Direct children come in the order of the parent's child list, which is also the stacking
    // order: a later child is painted over an earlier one.
    const QWidgetList order =
        page(furnace).panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto at = [&](const QString& name) { return order.indexOf(find(furnace, name)); };
    QVERIFY(at("Image4") < at("Label6"));
    QVERIFY(at("Image4") < at("Shape5"));
    // The bar ends at x 736 and the readout starts at 733, so they share four columns, where the
    // readout has to be on top.
    QVERIFY(at("Shape5") < at("F%1_Edit_TCC"));
    QVERIFY(at("Image1") < at("F%1_Edit_Z1l"));
    QVERIFY(at("Bevel1") < at("Label1"));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestFurnacePages)
#include "tst_furnacepages.moc"
