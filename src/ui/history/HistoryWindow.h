#pragma once

#include "core/history/HistoryExport.h"
#include "core/history/HistoryRecords.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QVBoxLayout;

namespace zel {

class Clock;
class HistoryChart;
class HistoryExportJob;
class HistoryReader;

// The run history of one furnace at a time, read from the store (so runs
// from before a restart show too): its readouts over any span from a minute
// to the whole store, events marked on the time axis, a cursor that tells
// every shown value at its time, and exports of the span shown. Nothing is
// read until the window is first shown; each change of the span reads the
// store anew at the chart's width, never the raw rows.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    struct Preset
    {
        const char* objectName;
        const char* text; // with its mnemonic
        qint64 seconds;   // 0: the whole store
    };
    static const QVector<Preset>& presets();
    static constexpr qint64 kInitialSpanSeconds = 3600;
    // The longest preset: the span can always grow that far.
    static constexpr qint64 kLongestPresetSeconds = 7 * 86400;

    // An owned window stays above its owner.
    HistoryWindow(QString storePath, const Clock& clock, QWidget* owner);
    ~HistoryWindow() override;

    HistoryChart* chart() const { return m_chart; }
    int furnace() const { return m_furnace; }
    void setFurnace(int furnaceNo);
    // The span shown, in milliseconds since 1970; reads the store anew.
    void showSpan(qint64 fromMs, qint64 toMs);
    qint64 spanFromMs() const;
    qint64 spanToMs() const;
    // The readouts the store has for the furnace, in the page's order.
    QStringList readouts() const { return m_readouts; }
    // "Edit_LV: 1.20E-03" per visible readout at the cursor's time.
    QString cursorText() const;
    // Reads and draws at once what a change of span or furnace asked for.
    void reloadNow();
    bool isReloadPending() const { return m_reload.isActive(); }

    // Writes the span shown to `fileName` in the background; finished()
    // tells the outcome, and a failure also opens a box on the window.
    void exportSpan(const QString& fileName, HistoryFileFormat format,
                    const ExportOptions& options = {});
    bool isExporting() const;
    // The name the file dialog offers for the span shown.
    QString defaultExportName(HistoryFileFormat format) const;

signals:
    void exportFinished(const QStringList& files, const QString& error);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool openReader();
    void applyPreset(qint64 seconds);
    void scheduleReload();
    void rebuildSeries(const QStringList& readouts);
    void seriesToggled();
    void showCursorValues();
    void askExport(HistoryFileFormat format);
    void exportDone(const QStringList& files, const QString& error);
    void tell(const QString& text);

    QString m_storePath;
    const Clock& m_clock;
    std::unique_ptr<HistoryReader> m_reader;
    int m_furnace = 1;
    QStringList m_readouts;
    QHash<QString, bool> m_hidden; // the operator's choice, kept across reloads and furnaces
    bool m_started = false;

    QComboBox* m_furnaceBox;
    HistoryChart* m_chart;
    QLabel* m_spanLabel;
    QLabel* m_cursorLabel;
    QLabel* m_statusLabel;
    QWidget* m_seriesPanel;
    QVBoxLayout* m_seriesLayout;
    QVector<QCheckBox*> m_seriesBoxes;
    QPushButton* m_csvButton;
    QPushButton* m_xlsButton;
    QTimer m_reload;
    QTimer m_cursorRead;
    QString m_cursorText;
    QString m_unreadableTold; // the status naming blocks that cannot be read; empty: none

    std::unique_ptr<HistoryExportJob> m_export;
    QPointer<QProgressDialog> m_progress;
    QTimer m_progressPoll;
};

} // namespace zel
