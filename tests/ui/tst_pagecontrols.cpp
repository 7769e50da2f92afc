// The controls of the four furnace pages: every row of the layout tables
// built into one widget, and a few of them checked against values written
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
using zel::layout::ControlKind;
using zel::layout::ControlRow;

namespace {

const char* classOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Label:
    case ControlKind::StaticText:
    case ControlKind::Picture:
        return "QLabel";
    case ControlKind::Readout:
    case ControlKind::TextField:
        return "QLineEdit";
    case ControlKind::Bevel:
        return "QFrame";
    case ControlKind::RoundRect:
        return "QWidget";
    case ControlKind::SpeedButton:
        return "QToolButton";
    case ControlKind::IntervalCombo:
        return "zel::IntervalComboBox";
    case ControlKind::CheckBox:
        return "QCheckBox";
    case ControlKind::ProgressBar:
        return "QProgressBar";
    case ControlKind::UpDown:
        return "zel::UpDownArrows";
    }
    return "";
}

// The name a row gives its widget on `furnace`'s page.
QString nameOf(const ControlRow& row, int furnace)
{
    const QString pattern = QString::fromUtf8(row.name);
    if (pattern == u"{title}")
        return containersOf(furnace).title;
    if (pattern == u"{store}")
        return containersOf(furnace).store;
    return FurnacePages::withFurnace(pattern, furnace);
}

// Where a text's ink lies on a plain background, and how many pixels it covers.
struct Ink
{
    QRect box;
    int pixels = 0;
};

Ink inkOf(const QImage& image, const QColor& background)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background) {
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
    return ink;
}

QString parentOf(const ControlRow& row, int furnace)
{
    return row.host == layout::Host::BottomBar ? containersOf(furnace).bar
                                               : containersOf(furnace).panel;
}

} // namespace

class TestPageControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_pages.reset(); }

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
    std::unique_ptr<FurnacePages> m_pages;
};

void TestPageControls::initTestCase()
{
    m_pages = std::make_unique<FurnacePages>();
    QVERIFY(m_pages->exposed());
}

// ---------------------------------------------------------------- controls

void TestPageControls::everyRowIsOneWidget_data()
{
    addFurnaceRows();
}

void TestPageControls::everyRowIsOneWidget()
{
    QFETCH(int, furnace);
    QWidget* sheet = m_pages->sheet(furnace);
    for (const ControlRow& row : layout::pageControls()) {
        const QString name = nameOf(row, furnace);
        const QList<QWidget*> matches = sheet->findChildren<QWidget*>(name);
        QVERIFY2(matches.size() == 1, qPrintable(name));
        QWidget* widget = matches.first();
        QVERIFY2(widget->inherits(classOf(row.kind)), qPrintable(name));
        QVERIFY2(widget->parentWidget(), qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parentOf(row, furnace));
        QCOMPARE(widget->geometry(), row.geometry);
        QVERIFY2(!widget->isHidden(), qPrintable(name));
        // Title and threshold differ per furnace; the furnace tests check them.
        if (row.kind != ControlKind::TextField && QByteArray(row.name) != "{title}")
            QCOMPARE(textOf(widget), QString::fromUtf8(row.text));
    }
}

// Written out from the layout, not from its tables.
void TestPageControls::controlsAsTheLayoutPlacesThem_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("F1/Bevel1") << 1 << "Bevel1" << QByteArray("QFrame") << "Panel_F1"
                               << QRect(0, 32, 145, 233) << "";
    QTest::newRow("F1/F1_Edit_LV") << 1 << "F1_Edit_LV" << QByteArray("QLineEdit") << "Panel_F1"
                                   << QRect(15, 60, 98, 25) << "7.60E+02";
    QTest::newRow("F2/Label19") << 2 << "Label19" << QByteArray("QLabel") << "Panel_F2"
                                << QRect(77, 178, 43, 16) << "SCCM";
    QTest::newRow("F3/F3_Edit_Z2r") << 3 << "F3_Edit_Z2r" << QByteArray("QLineEdit") << "Panel_F3"
                                    << QRect(413, 109, 33, 20) << "000";
    QTest::newRow("F4/Label6") << 4 << "Label6" << QByteArray("QLabel") << "Panel_F4"
                               << QRect(618, 112, 25, 20) << "④";
    QTest::newRow("F1/Shape5") << 1 << "Shape5" << QByteArray("QWidget") << "Panel_F1"
                               << QRect(304, 148, 433, 9) << "";
    QTest::newRow("F2/Label7") << 2 << "Label7" << QByteArray("QLabel") << "Panel_F2"
                               << QRect(785, 145, 18, 20) << "℃";
    QTest::newRow("F3/F3_CB") << 3 << "F3_CB" << QByteArray("zel::IntervalComboBox") << "Panel_F3"
                              << QRect(695, 8, 65, 21) << "10 sec";
    QTest::newRow("F4/F4_Reset_SB") << 4 << "F4_Reset_SB" << QByteArray("QToolButton") << "Panel_F4"
                                    << QRect(821, 5, 41, 25) << "ReSet";
    QTest::newRow("F1/F1_MM_ST") << 1 << "F1_MM_ST" << QByteArray("QLabel") << "Panel_F1"
                                 << QRect(916, 1, 34, 29) << "00";
    QTest::newRow("F2/F2_AutoRun_SB") << 2 << "F2_AutoRun_SB" << QByteArray("QToolButton")
                                      << "Panel_F2" << QRect(869, 48, 113, 33) << "AUTO STOP";
    QTest::newRow("F1/F1_PB") << 1 << "F1_PB" << QByteArray("QProgressBar") << "Panel5"
                              << QRect(8, 8, 329, 17) << "";
    QTest::newRow("F2/F2_Autosave_CB") << 2 << "F2_Autosave_CB" << QByteArray("QCheckBox")
                                       << "Panel1" << QRect(384, 11, 73, 17) << "AutoSave";
    QTest::newRow("F4/SpeedButton22") << 4 << "SpeedButton22" << QByteArray("QToolButton")
                                      << "Panel7" << QRect(674, 8, 89, 25) << "저   장";
    QTest::newRow("F3/F3_Save2Excel") << 3 << "F3_Save2Excel" << QByteArray("QToolButton")
                                      << "Panel6" << QRect(775, 8, 95, 25) << "Save To Excel";
    QTest::newRow("F4/F4_UpDown") << 4 << "F4_UpDown" << QByteArray("zel::UpDownArrows") << "Panel7"
                                  << QRect(983, 3, 17, 33) << "";
}

void TestPageControls::controlsAsTheLayoutPlacesThem()
{
    QFETCH(int, furnace);
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    const QList<QWidget*> matches = m_pages->sheet(furnace)->findChildren<QWidget*>(name);
    QCOMPARE(matches.size(), 1);
    QWidget* widget = matches.first();
    QVERIFY2(widget->inherits(className), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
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
    qsizetype previous = -1;
    for (const ControlRow& row : layout::pageControls()) {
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
    QTest::addColumn<QRect>("geometry");

    // Descenders ("p", "g") in a label no taller than the layout's cell.
    QTest::newRow("F1/Sampling Time") << 1 << "Label61" << QRect(614, 11, 78, 13);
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
    const QColor background = panel->palette().color(QPalette::Window);

    // The text as the page shows it, against the same text drawn with room all round.
    const Ink shown = inkOf(panel->grab(label->geometry()).toImage(), background);
    const QFontMetrics metrics(label->font());
    QImage free(metrics.horizontalAdvance(label->text()) + 20, 3 * metrics.height(),
                QImage::Format_RGB32);
    free.fill(background);
    {
        QPainter painter(&free);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(QPalette::WindowText));
        painter.drawText(QPoint(10, 2 * metrics.height()), label->text());
    }
    const Ink whole = inkOf(free, background);
    QVERIFY(whole.pixels > 0);
    QCOMPARE(shown.box.size(), whole.box.size());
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
        if (!row.font) {
            // No font of its own: it shows its host's.
            QVERIFY2(!widget->testAttribute(Qt::WA_SetFont), qPrintable(name));
            continue;
        }
        const QFont font = widget->font();
        const QFont face = layoutFont(row.font->face, row.font->pixelHeight);
        QVERIFY2(!font.families().isEmpty(), qPrintable(name));
        QCOMPARE(font.families().first(), face.families().first());
        QCOMPARE(font.pixelSize(), row.font->pixelHeight);
        QCOMPARE(font.bold(), row.font->bold);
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
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
    QCOMPARE(edit->minimumSize(), edit->maximumSize());
    QCOMPARE(pixel(edit, {1, 1}), background);

    // Whatever is written shows upper-case.
    const QString before = edit->text();
    edit->setText(QStringLiteral("1.5e-03"));
    QCOMPARE(edit->text(), QStringLiteral("1.5E-03"));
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
    m_pages->page(furnace).innerTabs->setCurrentIndex(1);
    QTRY_VERIFY(field->isVisible());
    const QImage shown = field->parentWidget()->grab(QRect(464, 8, 65, 21)).toImage();
    m_pages->page(furnace).innerTabs->setCurrentIndex(0);

    const struct
    {
        const char* edge;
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
    QTRY_VERIFY(button->isVisible());
    QWidget* host = button->parentWidget();
    const int w = button->width(), h = button->height();
    // The four pages lie on top of each other: the pointer goes to this
    // page's window, as the desktop would send it there.
    QWindow* window = m_pages->sheet(furnace)->windowHandle();
    const QPoint inside = button->mapTo(button->window(), button->rect().center());
    const QPoint outside = host->mapTo(host->window(), QPoint(1, 1));

    auto edgesOf = [&](const QImage& shown) {
        return QList<QColor>{shown.pixelColor(w / 2, 0), shown.pixelColor(0, h / 2),
                             shown.pixelColor(w / 2, h - 1), shown.pixelColor(w - 1, h / 2)};
    };
    const QImage away = host->grab(button->geometry()).toImage();
    QCOMPARE(edgesOf(away), QList<QColor>(4, background));

    QTest::mouseMove(window, inside);
    QTRY_VERIFY(button->underMouse());
    const QImage over = host->grab(button->geometry()).toImage();
    QTest::mouseMove(window, outside);
    QTRY_VERIFY(!button->underMouse());
    m_pages->page(furnace).innerTabs->setCurrentIndex(0);

    const QColor white = palette::clWhite, grey = palette::clGray;
    QCOMPARE(edgesOf(over), (QList<QColor>{white, white, grey, grey}));
    // Inside the edge, clear of the caption, the page shows through.
    QCOMPARE(over.pixelColor(2, 2), background);
    QCOMPARE(over.pixelColor(w - 3, h - 3), background);
    // The caption's own colour, give or take its smoothed edges.
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <
               48;
    };
    int captionInk = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            captionInk += near(over.pixelColor(x, y), caption);
    QVERIFY2(captionInk > 10, qPrintable(QString::number(captionInk)));
}

QTEST_MAIN(TestPageControls)
#include "tst_pagecontrols.moc"
