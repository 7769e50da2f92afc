/*
 * Carries the board's alarm changes to the places that show or record them. Values from feed(),
 * the beat of tick() and acknowledgements go into m_board, and the changes it returns go through
 * apply(). That updates the fields, the event sink and the captions at once, but leaves the notice
 * box, the bell and the window's list to zero-interval timers, which run when control is back in
 * the event loop. The index returned by watch() ties a board entry to its field in m_fields.
 */
#include "AlarmCentre.h"

#include "core/time/Clock.h"
#include "ui/alarms/AlarmTexts.h"
#include "ui/alarms/AlarmsWindow.h"
#include "ui/safety/ErrorBox.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace zel {

namespace {

// A round that changes many alarms at once (a furnace tripping, a line
// going quiet) tells its first few in the notice box and counts the rest:
// the box shows only its latest few lines, and the Alarms window and the
// history hold every one.
constexpr int kNoticeLinesPerRound = 5;

// "&Alarms…" becomes "&Alarms (3)…": the count before the ellipsis.
QString counted(const QString& caption, int count)
{
    // With no count the caption goes back to exactly what the menu had.
    if (count == 0)
        return caption;
    const QString ellipsis = QStringLiteral("…");
    const bool ends = caption.endsWith(ellipsis);
    const QString base = ends ? caption.chopped(ellipsis.size()) : caption;
    return QStringLiteral("%1 (%2)%3").arg(base).arg(count).arg(ends ? ellipsis : QString());
}

} // namespace

AlarmCentre::AlarmCentre(const Clock& clock, bool bell, QWidget* owner)
    : m_clock(clock), m_bell(bell), m_ring([] { QApplication::beep(); }),
      m_window(new AlarmsWindow(owner))
{
    connect(m_window, &AlarmsWindow::acknowledgeRequested, this,
            [this](const QVector<int>& readouts) { acknowledge(readouts); });
    connect(m_window, &AlarmsWindow::acknowledgeAllRequested, this, &AlarmCentre::acknowledgeAll);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &AlarmCentre::tick);
    m_windowRefresh.setSingleShot(true);
    m_windowRefresh.setInterval(0);
    connect(&m_windowRefresh, &QTimer::timeout, this, &AlarmCentre::refreshWindow);
    m_tell.setSingleShot(true);
    m_tell.setInterval(0);
    connect(&m_tell, &QTimer::timeout, this, &AlarmCentre::tell);
}

AlarmCentre::~AlarmCentre()
{
    // The owner may have deleted the window already; the QPointer is then null and this does
    // nothing.
    delete m_window;
}

int AlarmCentre::watch(int furnace, const QString& name, QLineEdit* field,
                       const AlarmLimits& limits)
{
    const int readout = m_board.add(furnace, name, limits);
    // Grows the list to reach the new index and never shrinks it: index 4 in a list of 3 makes it
    // 5 long, with null for the slot between.
    m_fields.resize(std::max(qsizetype(readout) + 1, m_fields.size()));
    m_fields[readout] = field;
    // The beat starts with the first watched readout; later ones share it.
    if (!m_tick.isActive())
        m_tick.start();
    return readout;
}

qint64 AlarmCentre::now() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

void AlarmCentre::feed(int readout, std::optional<double> value)
{
    apply(m_board.feed(readout, now(), value));
}

void AlarmCentre::tick()
{
    apply(m_board.tick(now()));
}

void AlarmCentre::acknowledge(const QVector<int>& readouts)
{
    // One time for the whole selection, and one apply() for all its changes, so rows acknowledged
    // together carry the same time.
    const qint64 t = now();
    QVector<BoardChange> changes;
    for (int readout : readouts)
        changes += m_board.acknowledge(readout, t);
    apply(changes);
}

void AlarmCentre::acknowledgeAll()
{
    apply(m_board.acknowledgeAll(now()));
}

void AlarmCentre::apply(const QVector<BoardChange>& changes)
{
    if (changes.isEmpty())
        return;
    bool raised = false;
    for (const BoardChange& change : changes) {
        raised = raised || change.change.transition == AlarmTransition::Raised;
        // The field takes the board's state as it is now, not as it was at this change, so several
        // changes of one readout in a batch all show the final state.
        if (QLineEdit* field = m_fields.value(change.readout))
            m_look.show(field, m_board.state(change.readout), change.change.condition);
        if (m_events)
            m_events(change.furnace, alarmChangeText(change));
    }
    // Batches pile up here until tell() runs, so the limit on notice lines counts all of them
    // together.
    m_untold += changes;
    m_ringDue = m_ringDue || raised;
    if (!m_tell.isActive())
        m_tell.start();
    refreshCaptions();
    // A hidden window is not filled; showWindow() fills it before it appears.
    if (m_window->isVisible() && !m_windowRefresh.isActive())
        m_windowRefresh.start();
}

QString AlarmCentre::unacknowledgedText() const
{
    const int count = unacknowledgedCount();
    if (count == 0)
        return {};
    return count == 1 ? QStringLiteral("1 alarm is not acknowledged")
                      : QStringLiteral("%1 alarms are not acknowledged").arg(count);
}

void AlarmCentre::closing()
{
    // No beat may change an alarm after the closing record is written.
    m_tick.stop();
    if (m_events && unacknowledgedCount() > 0)
        m_events(std::nullopt, QStringLiteral("closed while %1").arg(unacknowledgedText()));
}

void AlarmCentre::tell()
{
    // One line per transition in the box's list, never a box of its own.
    const QVector<BoardChange> changes = std::exchange(m_untold, {});
    const bool counted = changes.size() > kNoticeLinesPerRound;
    // The summary takes one of the five lines. Five changes give five lines; six give four lines
    // and "2 more", stamped with the time of the fifth change, the first one left out.
    const qsizetype told = counted ? kNoticeLinesPerRound - 1 : changes.size();
    for (qsizetype i = 0; i < told; ++i)
        ErrorBox::notices().report(alarmNoticeText(changes[i]));
    if (counted)
        ErrorBox::notices().report(alarmMoreText(changes.size() - told, changes[told].change.t));
    // Alarms that come together share one ring.
    if (std::exchange(m_ringDue, false) && m_bell && m_ring)
        m_ring();
}

void AlarmCentre::attachMenu(QMenu* menu, QAction* entry)
{
    m_menu = menu;
    m_entry = entry;
    // The plain captions are kept because each count is built from them; reading back the shown
    // text would stack one count on another.
    m_menuTitle = menu->title();
    m_entryText = entry->text();
    connect(entry, &QAction::triggered, this, &AlarmCentre::showWindow);
    refreshCaptions();
}

void AlarmCentre::showWindow()
{
    refreshWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AlarmCentre::refreshCaptions()
{
    const int count = m_board.unacknowledgedCount();
    if (m_menu)
        m_menu->setTitle(counted(m_menuTitle, count));
    if (m_entry)
        m_entry->setText(counted(m_entryText, count));
}

void AlarmCentre::refreshWindow()
{
    // This fill covers a refresh still waiting, so the list is not filled twice.
    m_windowRefresh.stop();
    m_window->setEntries(m_board.entries());
}

} // namespace zel
