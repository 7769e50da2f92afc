#include "ZelApplication.h"

#include "app/TerminationSignals.h"
#include "ui/safety/BlockedCloseFilter.h"
#include "ui/safety/ErrorBox.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

namespace zel {

ZelApplication::ZelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("zel-furnace-controller"));
    // Closing the main window ends the run even while a message box is open.
    setQuitOnLastWindowClosed(false);
}

ZelApplication::~ZelApplication()
{
    releaseForms();
}

bool ZelApplication::notify(QObject* receiver, QEvent* event)
{
    // The last net only: handlers report their failures where they arise,
    // since an exception through Qt's event and signal machinery is not
    // safe. A timer's handler fails again at its next tick: its box must not
    // lock the operator out of the field that would mend it.
    const bool recurring = event->type() == QEvent::Timer;
    auto report = [recurring](const QString& message) {
        if (recurring)
            ErrorBox::standard().reportRecurring(message);
        else
            ErrorBox::standard().report(message);
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("An operation failed for a reason it could not name."));
    }
    return false;
}

void ZelApplication::createForms(const Clock& clock)
{
    // Caught before the start-up recovery, which may take a while and stops
    // between files when asked to; the close itself waits for the window.
    m_signals = new TerminationSignals(this);
    m_form = new TForm1(clock);
    m_form->FormCreate(&TerminationSignals::pending);
    m_dataModule =
        new TDModule(*m_form, m_form->furnaces(), m_form->Closing, m_form->WorkDir, clock, this);
    m_form->attachDataModule(m_dataModule);
    connect(m_signals, &TerminationSignals::received, m_form, &TForm1::closeWithoutAsking);
    m_closeFilter = std::make_unique<BlockedCloseFilter>(m_form);
    installNativeEventFilter(m_closeFilter.get());
}

void ZelApplication::releaseForms()
{
    if (m_closeFilter)
        removeNativeEventFilter(m_closeFilter.get());
    m_closeFilter.reset();
    delete m_signals;
    m_signals = nullptr;
    delete m_dataModule;
    m_dataModule = nullptr;
    delete m_form;
    m_form = nullptr;
}

} // namespace zel
