#pragma once

#include <QLocale>
#include <QThread>

namespace zel {

class Clock;
class TForm1;

// The clock thread: every 30 ms it turns "now" into text and hands it to the
// main thread without waiting, until the window starts to close.
class ProcessThread : public QThread
{
    Q_OBJECT
public:
    ProcessThread(TForm1& form, const Clock& clock, const QLocale& locale,
                  bool CreateSuspended = false);

protected:
    void run() override; // the clock loop

private:
    TForm1& m_form;
    const Clock& m_clock;
    QLocale m_locale;
};

} // namespace zel
