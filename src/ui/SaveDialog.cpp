/*
 * A save dialog that is run repeatedly and keeps the file name and filter entry of the last
 * accepted run.
 */
#include "SaveDialog.h"

namespace zel {

SaveDialog::SaveDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("SaveDialog1"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setSizeGripEnabled(true);
    setNameFilters({QStringLiteral("엑셀파일(*.xls)"), QStringLiteral("비트맵(*.bmp)")});
}

bool SaveDialog::execute()
{
    const QStringList filters = nameFilters();
    // Entries count from 1: entry 2 picks filters.at(1), and a number outside the list moves to
    // its nearest end.
    const int entry = qBound(1, m_filterIndex, int(filters.size()));
    selectNameFilter(filters.at(entry - 1));
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = QDir::toNativeSeparators(selectedFiles().constFirst());
    m_filterIndex = int(filters.indexOf(selectedNameFilter())) + 1;
    return true;
}

} // namespace zel
