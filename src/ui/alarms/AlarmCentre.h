#pragma once

#include "core/alarms/AlarmBoard.h"
#include "ui/alarms/AlarmFieldLook.h"
#include "ui/alarms/AlarmsWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace zel {

class Clock;

// The readouts' alarms as the operator meets them: each readout's field
// shows its alarm, the Alarms window lists them, the menu entry counts the
// unacknowledged ones, the bell rings for new ones, and every transition is
// one line in the notice box and one event in the history.
class AlarmCentre : public QObject
{
    Q_OBJECT
public:
    // Delays run out on this beat even while no value comes.
    static constexpr int kTickMs = 250;

    using Bell = std::function<void()>;
    // (furnace, text): an alarm event for the history; no furnace: the console's.
    using EventSink = std::function<void(std::optional<int> furnace, const QString& text)>;

    // `bell`: the site file's [alarms] bell; the window is owned by `owner`.
    AlarmCentre(const Clock& clock, bool bell, QWidget* owner);
    ~AlarmCentre() override;

    // A readout with limits; returns its index for feed().
    int watch(int furnace, const QString& name, QLineEdit* field, const AlarmLimits& limits);
    // A readout's latest value; none: no reading.
    void feed(int readout, std::optional<double> value);
    void tick();
    void acknowledge(const QVector<int>& readouts);
    void acknowledgeAll();

    // The menu entry that opens the window, and its menu: both count the
    // unacknowledged alarms in their captions.
    void attachMenu(QMenu* menu, QAction* entry);
    void showWindow();

    // Rings the desktop bell by default; tests count the rings instead.
    void setBell(Bell ring) { m_ring = std::move(ring); }
    void setEventSink(EventSink sink) { m_events = std::move(sink); }

    // "2 alarms are not acknowledged"; empty when none is.
    QString unacknowledgedText() const;
    // The console closes: the alarms left unacknowledged go on record.
    void closing();

    const AlarmBoard& board() const { return m_board; }
    int unacknowledgedCount() const { return m_board.unacknowledgedCount(); }
    AlarmsWindow* window() const { return m_window; }
    // Changes wait to be told in the notice box and by the bell.
    bool isTelling() const { return m_tell.isActive(); }
    const AlarmFieldLook& look() const { return m_look; }

private:
    void apply(const QVector<BoardChange>& changes);
    void tell();
    void refreshCaptions();
    void refreshWindow();
    qint64 now() const;

    const Clock& m_clock;
    bool m_bell;
    Bell m_ring;
    EventSink m_events;
    AlarmBoard m_board;
    QVector<QLineEdit*> m_fields; // by board index
    AlarmFieldLook m_look;
    QPointer<AlarmsWindow> m_window;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_entry;
    QString m_menuTitle;
    QString m_entryText;
    QTimer m_tick;
    // Changes in a row of feeds (every readout of every line's round) fill
    // the window once, and are told once, after them.
    QTimer m_windowRefresh;
    QTimer m_tell;
    QVector<BoardChange> m_untold;
    bool m_ringDue = false;
};

} // namespace zel
