#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>

namespace zel {

// The window of the save dialog: Qt's own file dialog (never the desktop's
// native one, so it looks and behaves the same everywhere and can be driven
// by tests).
class SaveDialogWindow : public QFileDialog
{
    Q_OBJECT
public:
    explicit SaveDialogWindow(QWidget* parent = nullptr);

protected:
    void done(int result) override;
};

// The one save dialog of the console: what it keeps between uses (the entry
// and the name last confirmed) lives here, its window only while needed.
// The window, with its file model and the thread that reads folders, is
// built at the first use: the console's first frame does not wait for it,
// and until then no folder is watched for it. FilterIndex counts entries
// from 1; 0 means the first entry.
class SaveDialog : public QObject
{
    Q_OBJECT
public:
    // The window is centred on `owner` and belongs to it.
    explicit SaveDialog(QWidget& owner, QObject* parent = nullptr);
    ~SaveDialog() override;

    static QStringList nameFilters();

    int FilterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }

    // Shows the dialog modally; true when a name was confirmed, which is
    // then kept with its entry for the next use.
    bool execute();
    QString fileName() const { return m_fileName; }

    // Takes the dialog down as cancelled; false when it was not up.
    bool cancel();

    // The window, built now if not yet; null from `builtWindow` until then.
    SaveDialogWindow& window();
    SaveDialogWindow* builtWindow() const { return m_window; }

private:
    QWidget& m_owner;
    QPointer<SaveDialogWindow> m_window;
    int m_filterIndex = 0;
    QString m_fileName;
};

} // namespace zel
