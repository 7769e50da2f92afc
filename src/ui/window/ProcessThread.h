#pragma once

#include <QLocale>
#include <QThread>

#include <atomic>

namespace zel {

class Clock;

// The clock thread: every 30 ms it reads "now" and, when the second shown
// has changed, turns it into text and hands it to the main thread without
// waiting (a queued signal), until `closing` is set.
class ProcessThread : public QThread
{
    Q_OBJECT
public:
    ProcessThread(const std::atomic<bool>& closing, const Clock& clock, const QLocale& locale,
                  bool CreateSuspended = false);

    // Returns once the loop has ended and will read the clock no more. Plain
    // QThread::wait() promises as much, but through locks of Qt's own that
    // ThreadSanitizer cannot see; the atomic hand-over makes it visible.
    void waitForEnd();

signals:
    void clockText(const QString& text);

protected:
    void run() override; // the clock loop

private:
    const std::atomic<bool>& m_closing;
    const Clock& m_clock;
    QLocale m_locale;
    std::atomic<bool> m_ended{false};
};

} // namespace zel
