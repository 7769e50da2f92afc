#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "core/instruments/ReadoutText.h"
#include "core/sampling/FurnaceSampler.h"
#include "instruments/PortPoller.h"
#include "ui/instruments/InstrumentNotices.h"
#include "ui/instruments/LinesWindow.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <array>
#include <memory>
#include <optional>

class QLineEdit;
class QWidget;

namespace zel {

class Clock;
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

private:
    void readoutsUpdated(const QVector<ReadoutUpdate>& updates);

    struct Live
    {
        QLineEdit* edit = nullptr;
        ReadoutFormat format;
        int furnaceNo = 0;
        int quantity = -1; // LiveQuantity, -1: the sampler does not take it
        std::optional<double> value;
        QString text;   // as shown
        QString logged; // for the row: the true value, empty without a reading
    };

    const Clock& m_clock;
    QVector<Live> m_live; // by the readout's place in the site file
    std::array<std::array<int, kLineSeriesCount>, 4> m_byQuantity{};
    InstrumentNotices m_notices;
    QPointer<LinesWindow> m_linesWindow;
    std::unique_ptr<InstrumentThread> m_thread;
};

} // namespace zel
