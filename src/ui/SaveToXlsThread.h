#pragma once

#include <QThread>

namespace zel {

class TForm1;

// One export request of one furnace: it hands the export to the main thread,
// waits until it has run there, and ends, releasing itself.
class SaveToXlsThread : public QThread
{
    Q_OBJECT
public:
    SaveToXlsThread(TForm1& form, int furnaceNo);

    const int FurnaceNo;

protected:
    void run() override;

private:
    TForm1& m_form;
};

} // namespace zel
