#include "SaveDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

namespace zel {

namespace {
const QString kObjectName = QStringLiteral("SaveDialog1");
} // namespace

SaveDialogWindow::SaveDialogWindow(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(kObjectName);
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setSizeGripEnabled(true);
    setNameFilters(SaveDialog::nameFilters());
}

void SaveDialogWindow::done(int result)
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

SaveDialog::SaveDialog(QWidget& owner, QObject* parent) : QObject(parent), m_owner(owner)
{
    setObjectName(kObjectName);
}

SaveDialog::~SaveDialog()
{
    // The window belongs to the owner, which may outlive this.
    delete m_window;
}

QStringList SaveDialog::nameFilters()
{
    return {QStringLiteral("엑셀파일(*.xls)"), QStringLiteral("비트맵(*.bmp)")};
}

SaveDialogWindow& SaveDialog::window()
{
    if (!m_window)
        m_window = new SaveDialogWindow(&m_owner);
    return *m_window;
}

bool SaveDialog::execute()
{
    SaveDialogWindow& shown = window();
    const QStringList filters = nameFilters();
    const int entry = qBound(1, m_filterIndex, int(filters.size()));
    shown.selectNameFilter(filters.at(entry - 1));
    if (shown.exec() != QDialog::Accepted || shown.selectedFiles().isEmpty())
        return false;
    m_fileName = QDir::toNativeSeparators(shown.selectedFiles().constFirst());
    m_filterIndex = int(filters.indexOf(shown.selectedNameFilter())) + 1;
    return true;
}

bool SaveDialog::cancel()
{
    if (!m_window || !m_window->isVisible())
        return false;
    m_window->reject();
    return true;
}

} // namespace zel
