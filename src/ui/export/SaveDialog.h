#pragma once

#include <QFileDialog>

namespace zel {

// The one save dialog of the console, Qt's own widget (never the desktop's
// native one, so it looks and behaves the same everywhere and can be driven
// by tests). FilterIndex counts entries from 1; 0 means the first entry.
// The entry the operator confirms is kept for the next use.
class SaveDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit SaveDialog(QWidget* parent = nullptr);

    int FilterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }

    // Shows the dialog modally; true when a name was confirmed.
    bool execute();
    QString fileName() const { return m_fileName; }

protected:
    void done(int result) override;

private:
    int m_filterIndex = 0;
    QString m_fileName;
};

} // namespace zel
