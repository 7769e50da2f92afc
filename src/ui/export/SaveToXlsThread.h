#pragma once

#include <QThread>

namespace zel {

// Carries one export request of one furnace to the main thread, where the
// export queue runs it, and ends.
class SaveToXlsThread : public QThread
{
    Q_OBJECT
public:
    explicit SaveToXlsThread(int furnaceNo);

    const int FurnaceNo;

signals:
    void arrived(int furnaceNo);

protected:
    void run() override;
};

} // namespace zel
