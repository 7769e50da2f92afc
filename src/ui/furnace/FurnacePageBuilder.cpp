/*
 * Assembles a furnace page from the outside in: the panel, inner tabs, chart and data view come
 * first, then the table rows are built into the panel and the bottom bar, and last the variant's
 * values are written over them. The pointers in the returned FurnacePage are partly set directly
 * and partly looked up by object name, so the rows have to exist before the lookup, and the lookup
 * has to come before the variant is applied. Everything is placed at design size, and that same
 * size goes along with the anchors. The widgets belong to their Qt parents; the struct only points
 * at them.
 */
#include "ui/chart/TrendChart.h"
#include "ui/furnace/Anchors.h"
#include "ui/furnace/FurnaceControls.h"
#include "ui/furnace/FurnaceLayout.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

// Assembles a furnace page: its containers, chart and data view, and the
// rows of the page tables built into them.
namespace zel {

namespace {

using layout::ControlRow;
using layout::FurnaceVariant;

// Finds a control by type and object name at any depth below root. A name that is missing, or that
// belongs to a widget of another type, stops a debug build with the name in the message; where
// Q_ASSERT_X is compiled out, null is returned.
template <typename T> T* named(QWidget* root, const QString& name)
{
    T* child = root->findChild<T*>(name);
    Q_ASSERT_X(child, "buildFurnacePage", qPrintable(name));
    return child;
}

// The page is created without a parent; addTab takes it over, and from then on the tab widget owns
// it.
QWidget* makePage(OwnerDrawTabWidget* tabs, const char* name, const char* caption, QSize designSize)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromUtf8(name));
    tabs->addTab(page, QString::fromUtf8(caption));
    // Given its design size before anything is placed in it, the same size the callers later pass
    // as the host size of the page's children.
    page->resize(designSize);
    return page;
}

// Gives the data view its look and selection rules. The model has to be set on the view before
// this call: header sections exist only for a model's columns, and resizing a section that does
// not exist does nothing.
void setUpListView(LogListView* view, int tag)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(layoutFont(FontFace::MsSansSerif, 13));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = view->palette();
    // All three groups get the same colours, so the list stays white on black when the window is
    // inactive or the view disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, palette::clBlack);
        palette.setColor(group, QPalette::Window, palette::clBlack);
        palette.setColor(group, QPalette::Text, palette::clWhite);
    }
    // The selection stays as visible when the list loses the focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    view->setPalette(palette);
    setTag(view, tag);

    QHeaderView* header = view->header();
    // Widths go by position, entry 0 to column 0 and so on, so this list has to keep the order of
    // the model's columns.
    const auto& widths = layout::dataViewColumnWidths();
    for (int column = 0; column < int(widths.size()); ++column)
        header->resizeSection(column, widths[column]);
    // Column headers are captions only: clicking one changes nothing.
    header->setSectionsClickable(false);
}

// Places `child` over the whole of its host, and keeps it so as the host
// is resized.
void fillHost(QWidget* child, QSize hostSize)
{
    // hostSize is the design size the caller lays out with, not the host's size at this moment.
    // Geometry and anchors get the same value, so the margin is zero on all four sides.
    child->setGeometry(QRect(QPoint(0, 0), hostSize));
    anchorChild(child, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, hostSize);
}

// The page's own panel, filling the tab sheet.
QWidget* makePanel(const FurnaceVariant& variant, QWidget* tabSheet, QSize pageSize)
{
    auto* panel = new QWidget(tabSheet);
    panel->setObjectName(QString::fromUtf8(variant.names.panel));
    // Children of the panel without a font of their own inherit this one.
    panel->setFont(windowFont());
    fillWith(panel, variant.panelColour);
    fillHost(panel, pageSize);
    return panel;
}

// The inner page control, docked at the bottom at full width, with its
// chart and data view pages.
struct InnerPages
{
    OwnerDrawTabWidget* tabs = nullptr;
    QWidget* chartPage = nullptr;
    QWidget* dataPage = nullptr;
};

// Builds the tab widget with its two empty pages; makeChart and makeDataView fill them afterwards.
// The CHART page is added first and is the one shown at the start.
InnerPages makeInnerPages(const FurnaceVariant& variant, QWidget* panel, QSize pageSize,
                          QSize innerPageSize)
{
    auto* tabs = new OwnerDrawTabWidget(panel);
    tabs->setObjectName(QString::fromUtf8(variant.names.innerTabs));
    tabs->setTabPosition(QTabWidget::South);
    // Neither the tabs nor their bar take the keyboard focus, so switching pages leaves it where
    // it was.
    tabs->setFocusPolicy(Qt::NoFocus);
    tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    // This font is used once more: buildChartCorner gets it for the corner label, so it has to be
    // set before that call.
    if (variant.gulimTabFont) {
        tabs->setFont(layoutFont(FontFace::Gulim, 11));
        setColour(tabs, QPalette::WindowText, palette::clWindow);
    }
    QWidget* chartPage = makePage(tabs, variant.names.chartPage, "  CHART  ", innerPageSize);
    QWidget* dataPage = makePage(tabs, variant.names.dataPage, "  DATA VIEW  ", innerPageSize);
    tabs->setCurrentIndex(0);
    // The tabs start right under the header area: 272 + 392 = 664, the full design height of the
    // page. A change to one of these constants needs a matching change in the others.
    tabs->setGeometry(0, layout::kHeaderHeight, pageSize.width(), layout::kInnerTabsHeight);
    tabs->setPageHeight(variant.innerPageHeight, layout::kInnerTabsHeight);
    anchorChild(tabs, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, pageSize);
    return {tabs, chartPage, dataPage};
}

// The chart covers its whole page, so the corner control built onto it later can use the same
// design size.
TrendChart* makeChart(int furnaceNo, QWidget* chartPage, QSize innerPageSize)
{
    auto* chart = new TrendChart(furnaceNo, chartPage);
    chart->setObjectName(QStringLiteral("F%1_Chart").arg(furnaceNo));
    fillHost(chart, innerPageSize);
    return chart;
}

// The data view above its bottom bar.
struct DataView
{
    LogListView* listView = nullptr;
    LogTableModel* log = nullptr;
    QWidget* bottomBar = nullptr;
};

// Splits the data page into the list on top and a bar of 37 pixels below. An inner page 360 high,
// for example, would give the list 323 and put the bar at y = 323.
DataView makeDataView(int furnaceNo, const FurnaceVariant& variant, QWidget* dataPage,
                      QSize innerPageSize, const DateTimeTextFormatter* formatter)
{
    const QSize barSize(layout::kInnerPageWidth, layout::kBottomBarHeight);
    const int listHeight = innerPageSize.height() - layout::kBottomBarHeight;
    auto* listView = new LogListView(dataPage);
    listView->setObjectName(QStringLiteral("F%1_ListView").arg(furnaceNo));
    // Parented to the view because setModel takes no ownership; the model then lives exactly as
    // long as its view.
    auto* log = new LogTableModel(formatter, listView);
    listView->setModel(log);
    setUpListView(listView, variant.tag);
    listView->setGeometry(0, 0, innerPageSize.width(), listHeight);
    anchorChild(listView, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge,
                innerPageSize);

    auto* bottomBar = new QWidget(dataPage);
    bottomBar->setObjectName(QString::fromUtf8(variant.names.bottomBar));
    fillWith(bottomBar, palette::clBlack);
    bottomBar->setGeometry(QRect(QPoint(0, listHeight), barSize));
    // Not anchored at the top, unlike the list: when the page grows, the list takes the extra
    // height and the bar keeps its own.
    anchorChild(bottomBar, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, innerPageSize);
    return {listView, log, bottomBar};
}

// The rows of the page tables, each into its host.
void buildTableControls(const FurnaceVariant& variant, QWidget* panel, QWidget* bottomBar)
{
    const QSize barSize(layout::kInnerPageWidth, layout::kBottomBarHeight);
    for (const ControlRow& control : layout::pageControls()) {
        // Each host comes with its own design size, 1008 x 664 for the panel and 1000 x 37 for the
        // bar. A row meant for the chart matches neither branch and is passed over;
        // buildChartCorner makes the chart's control.
        if (control.host == layout::Host::Panel)
            buildControl(control, variant, panel, layout::kPageDesignSize);
        else if (control.host == layout::Host::BottomBar)
            buildControl(control, variant, bottomBar, barSize);
    }
}

// The chart's corner holds the bitmap button or, where the variant has
// none, a label in the inner tabs' font. Gives the button back.
QToolButton* buildChartCorner(const FurnaceVariant& variant, TrendChart* chart, QSize innerPageSize,
                              const QFont& labelFont)
{
    if (variant.saveBitmapButton) {
        return qobject_cast<QToolButton*>(
            buildControl(layout::saveBitmapButton(), variant, chart, innerPageSize));
    }
    auto* corner = qobject_cast<QLabel*>(
        buildControl(layout::chartCornerLabel(), variant, chart, innerPageSize));
    // Set after the label is built, so it replaces any font the row brought along.
    corner->setFont(labelFont);
    // saveBitmap is null for such a furnace, so code that uses it has to test it first.
    return nullptr;
}

// The controls the window's handlers reach, found by their layout names.
void findNamedControls(FurnacePage& page, QWidget* panel, QWidget* bottomBar)
{
    // For furnace 2 the prefix is "F2_", which makes the first name "F2_Edit_LV". Renaming a
    // control in the tables therefore needs the same change here.
    const QString prefix = QStringLiteral("F%1_").arg(page.furnaceNo);
    page.lowVacuum = named<QLineEdit>(panel, prefix + QLatin1String("Edit_LV"));
    page.highVacuum = named<QLineEdit>(panel, prefix + QLatin1String("Edit_HV"));
    page.interval = named<IntervalComboBox>(panel, prefix + QLatin1String("CB"));
    page.timerButton = named<QToolButton>(panel, prefix + QLatin1String("Timer_SB"));
    page.resetButton = named<QToolButton>(panel, prefix + QLatin1String("Reset_SB"));
    page.hours = named<QLabel>(panel, prefix + QLatin1String("HH_ST"));
    page.minutes = named<QLabel>(panel, prefix + QLatin1String("MM_ST"));
    page.seconds = named<QLabel>(panel, prefix + QLatin1String("SS_ST"));
    page.progress = named<QProgressBar>(bottomBar, prefix + QLatin1String("PB"));
    page.autoSave = named<QCheckBox>(bottomBar, prefix + QLatin1String("Autosave_CB"));
    page.autoSaveThreshold = named<QLineEdit>(bottomBar, prefix + QLatin1String("Autosavenum_E"));
    page.saveToExcel = named<QToolButton>(bottomBar, prefix + QLatin1String("Save2Excel"));
    page.clear = named<QToolButton>(bottomBar, prefix + QLatin1String("Clear"));
    page.upDown = named<UpDownArrows>(bottomBar, prefix + QLatin1String("UpDown"));
}

// What furnaces 2 to 4 do differently.
void applyVariant(const FurnacePage& page, const FurnaceVariant& variant)
{
    // Runs for furnace 1 as well, so its variant needs complete values too: they overwrite the
    // texts, check state and tags the rows were built with.
    auto* title = named<QLabel>(page.panel, QString::fromUtf8(variant.names.title));
    title->setText(QString::fromUtf8(variant.title));
    if (variant.titleOnPanelColour)
        fillWith(title, variant.panelColour);
    page.autoSave->setChecked(variant.autoSave);
    page.autoSaveThreshold->setText(QString::fromUtf8(variant.autoSaveThreshold));
    // The list view carries the same tag, but got it earlier in setUpListView.
    setTag(page.interval, variant.tag);
    setTag(page.saveToExcel, variant.tag);
    setTag(page.resetButton, variant.resetTag);
}

} // namespace

FurnacePage buildFurnacePage(int furnaceNo, QWidget* tabSheet,
                             const DateTimeTextFormatter* formatter)
{
    const FurnaceVariant& variant = layout::furnaceVariant(furnaceNo);
    const QSize pageSize = layout::kPageDesignSize;
    // The width is shared by all furnaces, the height comes from the variant; chart, list and
    // corner control are all laid out against this size.
    const QSize innerPageSize(layout::kInnerPageWidth, variant.innerPageHeight);

    QWidget* panel = makePanel(variant, tabSheet, pageSize);
    const InnerPages inner = makeInnerPages(variant, panel, pageSize, innerPageSize);
    TrendChart* chart = makeChart(furnaceNo, inner.chartPage, innerPageSize);
    const DataView data =
        makeDataView(furnaceNo, variant, inner.dataPage, innerPageSize, formatter);

    FurnacePage page;
    // findNamedControls builds its name prefix from this number; left at 0 it would search for
    // names starting with "F0_".
    page.furnaceNo = furnaceNo;
    page.panel = panel;
    page.innerTabs = inner.tabs;
    page.chart = chart;
    page.log = data.log;
    page.listView = data.listView;
    buildTableControls(variant, panel, data.bottomBar);
    page.saveBitmap = buildChartCorner(variant, chart, innerPageSize, inner.tabs->font());
    findNamedControls(page, panel, data.bottomBar);
    applyVariant(page, variant);
    return page;
}

} // namespace zel
