#include "SaveToXlsThread.h"

#include "ui/MainForm.h"

namespace zel {

// A child of the window until it ends, so the window finds the threads still
// running at its close among its children.
SaveToXlsThread::SaveToXlsThread(TForm1& form, int furnaceNo)
    : QThread(&form), FurnaceNo(furnaceNo), m_form(form)
{
    setObjectName(QStringLiteral("SaveToXlsThread%1").arg(furnaceNo));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start(QThread::NormalPriority);
}

void SaveToXlsThread::run()
{
    // The export and the reset after it run as one step on the main thread,
    // so no sampler tick can fall between them. If the window goes away
    // first, the request is dropped and this wait ends.
    TForm1* form = &m_form;
    const int furnaceNo = FurnaceNo;
    QMetaObject::invokeMethod(
        form, [form, furnaceNo] { form->runExportRequest(furnaceNo); },
        Qt::BlockingQueuedConnection);
}

} // namespace zel
