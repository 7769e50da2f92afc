#include "SaveDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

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

void SaveDialog::done(int result)
{
    // The name field's completion list is a window of its own: confirming
    // with Return on a name it offers would leave it on screen. A folder the
    // file system model reads after the close would open it again, over the
    // console, to take the operator's next click; without the typed prefix
    // the completer has nothing left to complete.
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        if (QCompleter* completer = field->completer()) {
            completer->popup()->hide();
            completer->setCompletionPrefix(QString());
        }
    }
    QFileDialog::done(result);
}

bool SaveDialog::execute()
{
    const QStringList filters = nameFilters();
    const int entry = qBound(1, m_filterIndex, int(filters.size()));
    selectNameFilter(filters.at(entry - 1));
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = QDir::toNativeSeparators(selectedFiles().constFirst());
    m_filterIndex = int(filters.indexOf(selectedNameFilter())) + 1;
    return true;
}

} // namespace zel
