#include "app/ExitCode.h"
#include "app/TerminationSignals.h"
#include "app/ZelApplication.h"
#include "core/time/Clock.h"
#include "ui/window/MainForm.h"

#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    // Before anything else: from here on a signal during start-up closes the
    // console in order once it is up, and one during the teardown waits in
    // the pipe. Only while the libraries load, before this line, does a
    // signal still end the process at once; nothing is logged by then.
    zel::TerminationSignals::install();
    zel::ZelApplication app(argc, argv);
    const zel::SystemClock clock;
    int exitCode = zel::kExitRowsKept;
    try {
        app.createForms(clock);
        app.form()->show();
        app.exec();
        exitCode = zel::exitCodeOf(*app.form());
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("ZEL - Furnace Controller"),
                              QString::fromLocal8Bit(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("ZEL - Furnace Controller"),
                              QStringLiteral("The console failed for a reason it could not name."));
    }
    app.releaseForms();
    return exitCode;
}
