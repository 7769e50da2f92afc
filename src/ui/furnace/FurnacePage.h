#pragma once

#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace zel {

class DateTimeTextFormatter;
class IntervalComboBox;
class LogListView;
class LogTableModel;
class OwnerDrawTabWidget;
class TrendChart;
class UpDownArrows;

// The controls of one furnace page that the handlers use. Every other
// control of the page is owned by the page and never touched after start.
struct FurnacePage
{
    int furnaceNo = 0;                       // 1..4
    QWidget* panel = nullptr;                // Panel_Fn
    OwnerDrawTabWidget* innerTabs = nullptr; // PC_Fn
    QLineEdit* lowVacuum = nullptr;          // Fn_Edit_LV
    QLineEdit* highVacuum = nullptr;         // Fn_Edit_HV
    IntervalComboBox* interval = nullptr;    // Fn_CB
    QToolButton* timerButton = nullptr;      // Fn_Timer_SB
    QToolButton* resetButton = nullptr;      // Fn_Reset_SB
    QLabel* hours = nullptr;                 // Fn_HH_ST
    QLabel* minutes = nullptr;               // Fn_MM_ST
    QLabel* seconds = nullptr;               // Fn_SS_ST
    TrendChart* chart = nullptr;             // Fn_Chart
    LogTableModel* log = nullptr;            // rows of Fn_ListView
    LogListView* listView = nullptr;         // Fn_ListView
    QProgressBar* progress = nullptr;        // Fn_PB
    QCheckBox* autoSave = nullptr;           // Fn_Autosave_CB
    QLineEdit* autoSaveThreshold = nullptr;  // Fn_Autosavenum_E
    QToolButton* saveToExcel = nullptr;      // Fn_Save2Excel
    QToolButton* clear = nullptr;            // Fn_Clear
    UpDownArrows* upDown = nullptr;          // Fn_UpDown
    QToolButton* saveBitmap = nullptr;       // SpeedButton1, furnace 1 only
};

// Builds furnace `furnaceNo`'s page inside `tabSheet` (TabSheet1..4) from the
// layout tables. The page's rows are formatted with `formatter`.
FurnacePage buildFurnacePage(int furnaceNo, QWidget* tabSheet,
                             const DateTimeTextFormatter* formatter);

} // namespace zel
