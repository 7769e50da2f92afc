#pragma once

#include "app/ZelApplication.h"
#include "support/ManualClock.h"
#include "ui/safety/ErrorBox.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace zel::test {

// The whole console as the program builds it, in a working directory of its
// own, on a hand-moved clock. Sampling timers are stopped unless a test
// starts them, so ticks come only when the test drives them.
class ConsoleFixture
{
public:
    explicit ConsoleFixture(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)),
                            bool keepTimers = false)
        : clock(std::move(start)), m_previousDir(QDir::currentPath())
    {
        // One console at a time: the application object owns exactly one.
        Q_ASSERT(!app()->form());
        QDir::setCurrent(workDir.path());
        app()->createForms(clock);
        if (!keepTimers) {
            for (QTimer* timer : module()->samplingTimers)
                timer->stop();
        }
    }
    // `prepare` runs in the fresh working directory before the console
    // starts there, to put files where it reads them at start-up.
    explicit ConsoleFixture(const std::function<void(const QString& workDir)>& prepare)
        : clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0))), m_previousDir(QDir::currentPath())
    {
        Q_ASSERT(!app()->form());
        QDir::setCurrent(workDir.path());
        prepare(workDir.path());
        app()->createForms(clock);
        for (QTimer* timer : module()->samplingTimers)
            timer->stop();
    }
    ~ConsoleFixture()
    {
        app()->releaseForms();
        QDir::setCurrent(m_previousDir);
    }

    static ZelApplication* app() { return static_cast<ZelApplication*>(qApp); }
    TForm1* form() const { return app()->form(); }
    TDModule* module() const { return app()->dataModule(); }
    FurnacePage& page(int n) const { return form()->furnacePage(n); }

    // One tick of furnace n, `ms` after the previous one.
    void tick(int n, qint64 ms = 1000)
    {
        clock.advance(ms);
        module()->sampleFurnace(n);
    }

    // Names of the files in a folder of the working directory.
    QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*")) const
    {
        return QDir(workDir.filePath(folder)).entryList({pattern}, QDir::Files, QDir::Name);
    }

    QTemporaryDir workDir;
    ManualClock clock;

private:
    QString m_previousDir;
};

// Takes down whatever box a test left open, so the next starts with none.
inline void closeAllBoxes()
{
    ErrorBox::standard().closeBox();
    ErrorBox::notices().closeBox();
    QTest::qWait(0);
}

} // namespace zel::test

// Widget tests run inside the console's own application object, so that an
// exception leaving a handler reaches the error box as in the program.
#define ZEL_WIDGET_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        zel::ZelApplication app(argc, argv);                                                       \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
