// Loaded into a program by LD_PRELOAD: notes when the program's first
// top-level window has painted and handed over its first frame, and writes
// that moment (CLOCK_MONOTONIC, nanoseconds) and the window's size to the
// file named by ZEL_FIRST_PAINT_FILE. The program itself is not changed.
// With ZEL_FIRST_PAINT_EXIT set, the program ends right there, so that a
// profiler sees only the start-up.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <ctime>

namespace {

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->window()->isVisible())
            return false;
        m_seen = true;
        // The rest of the window paints and the frame is flushed in the same
        // pass; a zero timer runs right after it.
        QTimer::singleShot(0, [size = widget->window()->size()] { note(size); });
        return false;
    }

private:
    static void note(const QSize& size)
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        QFile out(qEnvironmentVariable("ZEL_FIRST_PAINT_FILE"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec) + ' ' +
                      QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
                      '\n');
        out.close();
        if (!qEnvironmentVariableIsEmpty("ZEL_FIRST_PAINT_EXIT"))
            std::_Exit(0);
    }

    bool m_seen = false;
};

void installFirstPaint()
{
    if (qEnvironmentVariableIsEmpty("ZEL_FIRST_PAINT_FILE"))
        return;
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaint)
