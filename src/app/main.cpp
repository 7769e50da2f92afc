#include "core/Clock.h"
#include "ui/MainForm.h"
#include "ui/ZelApplication.h"

#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    zel::ZelApplication app(argc, argv);
    const zel::SystemClock clock;
    try {
        app.createForms(clock);
        app.form()->show();
        app.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("ZEL - Furnace Controller"),
                              QString::fromLocal8Bit(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("ZEL - Furnace Controller"), QString());
    }
    app.releaseForms();
    // The run's outcome is in its files; the exit code is always 0.
    return 0;
}
