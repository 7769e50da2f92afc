/*
 * Builds and shows the furnace pages for a test and offers ways to look into them: widgets by
 * furnace and name, the names of the containers, a widget's text, a pixel's colour. A test
 * constructs FurnacePages, waits in exposed() before it relies on the windows being on screen,
 * then reaches widgets through find(). Furnaces are numbered 1 to 4, while the arrays behind them
 * start at 0.
 */
#pragma once

#include "core/time/DateTimeText.h"
#include "ui/furnace/FurnacePage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>
#include <memory>

namespace zel::test {

// The four furnace pages built into plain tab sheets of the design size,
// shown on the offscreen platform.
class FurnacePages
{
public:
    static constexpr QSize kDesign{1008, 664};

    FurnacePages()
    {
        for (int furnace = 1; furnace <= 4; ++furnace) {
            auto& sheet = m_sheets[size_t(furnace - 1)];
            sheet = std::make_unique<QWidget>();
            sheet->setObjectName(QStringLiteral("TabSheet%1").arg(furnace));
            sheet->resize(kDesign);
            m_pages[size_t(furnace - 1)] = buildFurnacePage(furnace, sheet.get(), &m_formatter);
            sheet->show();
        }
    }

    bool exposed()
    {
        for (auto& sheet : m_sheets)
            if (!QTest::qWaitForWindowExposed(sheet.get()))
                return false;
        return true;
    }

    // The number must be 1 to 4: a 0 would wrap around to a huge index.
    FurnacePage& page(int furnace) { return m_pages[size_t(furnace - 1)]; }
    QWidget* sheet(int furnace) { return m_sheets[size_t(furnace - 1)].get(); }

    // `name` takes the furnace number for "%1".
    template <typename T = QWidget> T* find(int furnace, const QString& name)
    {
        // Searches the sheet at every depth; null when no child has both that name and type T.
        return sheet(furnace)->findChild<T*>(withFurnace(name, furnace));
    }

    static QString withFurnace(QString name, int furnace)
    {
        // "Panel_F%1" for furnace 3 becomes "Panel_F3"; a name without the marker passes
        // unchanged, as arg() would warn about it.
        return name.contains(u"%1") ? name.arg(furnace) : name;
    }

private:
    // Declared ahead of the sheets, so it is destroyed after the widgets that were built with its
    // address.
    DateTimeTextFormatter m_formatter{QLocale::c()};
    std::array<std::unique_ptr<QWidget>, 4> m_sheets;
    std::array<FurnacePage, 4> m_pages;
};

// Per furnace, as the layout names them: panel, title, inner tabs, CHART
// page, DATA VIEW page, bottom bar and the bar's "저   장" button.
struct Containers
{
    QString panel, title, tabs, chartPage, dataPage, bar, store;
};

// Spelled out because the panel and button numbers follow no formula. Any number other than 1 to 3
// gets furnace 4's names.
inline Containers containersOf(int furnace)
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
    default:
        return {"Panel_F4",   "StaticText13", "PC_F4",        "TabSheet11",
                "TabSheet12", "Panel7",       "SpeedButton22"};
    }
}

// A data column "furnace" with one row per furnace.
inline void addFurnaceRows()
{
    // For a test's _data function; the test then reads the number with QFETCH(int, furnace).
    QTest::addColumn<int>("furnace");
    for (int furnace = 1; furnace <= 4; ++furnace)
        QTest::addRow("F%d", furnace) << furnace;
}

// A null pointer or any other kind of widget gives a null string.
inline QString textOf(const QWidget* widget)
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

// Renders the whole widget on each call; the point is in image pixels, which equal widget
// coordinates at a device pixel ratio of 1.
inline QColor pixel(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

} // namespace zel::test
