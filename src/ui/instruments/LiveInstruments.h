#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "core/instruments/ReadoutText.h"
#include "core/sampling/FurnaceSampler.h"
#include "core/time/Clock.h"
#include "instruments/PortPoller.h"
#include "ui/alarms/AlarmCentre.h"
#include "ui/history/HistoryWindow.h"
#include "ui/instruments/InstrumentNotices.h"
#include "ui/instruments/LinesWindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <array>
#include <memory>
#include <optional>

class QLineEdit;
class QThread;
class QWidget;

namespace zel {

class HistoryRecorder;
class InstrumentThread;

inline constexpr const char* kInstrumentsFileName = "instruments.ini";

// The readouts a site's instruments file makes live: their texts follow the
// I/O thread's readings, the sampler takes them, and the notice box tells
// of lines that stop answering. Readouts the file does not name stay as
// they are.
class LiveInstruments : public QObject
{
    Q_OBJECT
public:
    // Nothing, not even a file access beyond looking for it, when the
    // working directory holds no instruments file.
    static std::unique_ptr<LiveInstruments> startFrom(const QString& workDir, QWidget& window,
                                                      const Clock& clock);
    // What a site file may name: the console's serial lines and readouts.
    static InstrumentCatalog catalog();
    static QString problemsText(const QString& path, const QVector<ConfigProblem>& problems);

    LiveInstruments(const InstrumentConfig& config, QWidget& window, const Clock& clock);
    // Ends the I/O thread, every line closed, before anything it reports to.
    ~LiveInstruments() override;

    // The furnace's live readouts as the sampler takes them at a tick.
    std::array<std::optional<LiveReading>, kLineSeriesCount> sampleInputs(int furnaceNo) const;
    InstrumentThread* thread() const { return m_thread.get(); }
    // Every configured line's state, for troubleshooting; hidden until asked for.
    LinesWindow* linesWindow() const { return m_linesWindow; }
    int liveReadoutCount() const { return int(m_live.size()); }
    // The run history kept in the working folder; none when the site file
    // says database=none.
    HistoryRecorder* history() const { return m_history.get(); }
    // The history's window over the store; none without a history.
    HistoryWindow* historyWindow() const { return m_historyWindow; }
    // The readouts' alarms; none when no readout has limits.
    AlarmCentre* alarms() const { return m_alarms.get(); }

private:
    // The window's clock, read once for all it does with one hand-over of
    // reports: it all happens at one moment, and in local time every read
    // costs a look at the time zone file. Elsewhere, and on other threads,
    // the clock itself.
    class HandOverClock final : public Clock
    {
    public:
        explicit HandOverClock(const Clock& clock);
        QDateTime now() const override;
        // The same in ms since the epoch; from local time that takes a
        // look at the time zone file too.
        qint64 nowMs() const;
        void hold();
        void release();

    private:
        const Clock& m_clock;
        const QThread* m_owner; // the only thread it holds the time for
        bool m_holding = false;
        mutable std::optional<QDateTime> m_held;
        mutable std::optional<qint64> m_heldMs;
    };

    void reported(const LineReport& report);
    void readoutsUpdated(const QVector<ReadoutUpdate>& updates);
    // Puts the readouts' texts on screen: those of a hand-over once it is
    // all in, others at once.
    void showTexts();
    void startHistory(const InstrumentConfig& config);
    void recordLine(const LineReport& report);

    struct Live
    {
        QLineEdit* edit = nullptr;
        ReadoutFormat format;
        int furnaceNo = 0;
        int quantity = -1; // LiveQuantity, -1: the sampler does not take it
        std::optional<double> value;
        QString text;     // as shown
        QString onScreen; // in the field; behind `text` until showTexts()
        bool toShow = false;
        // The update the texts were made from: the same again makes the same
        // texts. Bit for bit, so that only the very same value counts.
        bool made = false;
        bool madeCurrent = false;
        quint64 madeValue = 0;
        QString logged;    // for the row: the true value, empty without a reading
        QString readout;   // as the history names it: "Edit_LV"
        QString historyAt; // the logged text the history holds; null: none yet
        int alarm = -1;    // its index in the alarm centre; -1: no limits
    };

    const Clock& m_clock;
    HandOverClock m_windowClock; // for what handles the reports
    QVector<Live> m_live;        // by the readout's place in the site file
    QVector<int> m_toShow;
    std::array<std::array<int, kLineSeriesCount>, 4> m_byQuantity{};
    InstrumentNotices m_notices;
    QPointer<LinesWindow> m_linesWindow;
    QPointer<HistoryWindow> m_historyWindow;
    struct HistoryLine
    {
        std::optional<int> furnaceNo; // none: it serves several
        QString device;
        LineState state = LineState::Answering;
    };
    QHash<QString, HistoryLine> m_historyLines;
    std::unique_ptr<HistoryRecorder> m_history;
    std::unique_ptr<AlarmCentre> m_alarms;
    std::unique_ptr<InstrumentThread> m_thread;
};

// The history of the console's live instruments; none without them.
inline HistoryRecorder* historyOf(const LiveInstruments* live)
{
    return live ? live->history() : nullptr;
}

} // namespace zel
