#pragma once

#include <QApplication>

#include <memory>

namespace zel {

class BlockedCloseFilter;
class Clock;
class TDModule;
class TerminationSignals;
class TForm1;

// The application object: shows an exception that leaves any handler in the
// error box and goes on, and owns the main window and the data module.
class ZelApplication : public QApplication
{
    Q_OBJECT
public:
    ZelApplication(int& argc, char** argv);
    ~ZelApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The main window first, then the data module, as the program entry does;
    // from then on a termination signal or the desktop's close request
    // closes the window in order.
    void createForms(const Clock& clock);
    // Releases the data module first, then the main window (which waits for
    // its clock thread).
    void releaseForms();

    TForm1* form() const { return m_form; }
    TDModule* dataModule() const { return m_dataModule; }

private:
    TForm1* m_form = nullptr;
    TDModule* m_dataModule = nullptr;
    TerminationSignals* m_signals = nullptr;
    std::unique_ptr<BlockedCloseFilter> m_closeFilter;
};

} // namespace zel
