#include "SaveToXlsThread.h"

namespace zel {

SaveToXlsThread::SaveToXlsThread(int furnaceNo) : FurnaceNo(furnaceNo)
{
    setObjectName(QStringLiteral("SaveToXlsThread%1").arg(furnaceNo));
}

void SaveToXlsThread::run()
{
    emit arrived(FurnaceNo);
}

} // namespace zel
