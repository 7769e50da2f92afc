/*
 * Formats the current time in a loop on its own thread and posts the text to the form, which shows
 * it on the main thread.
 */
#include "ProcessThread.h"

#include "core/Clock.h"
#include "core/DateTimeText.h"
#include "ui/MainForm.h"

namespace zel {

namespace {
constexpr unsigned long kPassMs = 30;
}

ProcessThread::ProcessThread(TForm1& form, const Clock& clock, const QLocale& locale,
                             bool CreateSuspended)
    : m_form(form), m_clock(clock), m_locale(locale)
{
    setObjectName(QStringLiteral("ClockThread"));
    if (!CreateSuspended)
        start(QThread::NormalPriority);
}

void ProcessThread::run()
{
    const DateTimeTextFormatter formatter(m_locale);
    // Checked once per pass, so the thread ends about 30 ms after Closing is set.
    while (!m_form.Closing.load()) {
        const QString text = formatter.format(m_clock.now());
        TForm1* form = &m_form;
        QMetaObject::invokeMethod(
            form, [form, text] { form->showClockText(text); }, Qt::QueuedConnection);
        msleep(kPassMs);
    }
}

} // namespace zel
