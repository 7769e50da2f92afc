#include "Clock.h"
#include "ErrorBox.h"
#include "MainForm.h"
#include "ZelApplication.h"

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
        zel::ErrorBox::standard().report(QString::fromLocal8Bit(error.what()));
        app.exec();
    }
    app.releaseForms();
    // The run's outcome is in its files; the exit code is always 0.
    return 0;
}
