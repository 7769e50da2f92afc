#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QVector>

#include <utility>

namespace zel {

class ScrollingText;

// A message box that never stacks: while it is open, a later message joins
// it (a repeat is counted) instead of opening a second box, so a failure
// that recurs on every timer tick shows one box, not one per second. Every
// line kept under a key stays in it; of the others only the latest few. Its
// text scrolls once it is taller than fits, so the box never outgrows the
// screen.
class ErrorBox : public QObject
{
    Q_OBJECT
public:
    // The application's standard error box: blocks input to the window
    // until acknowledged, but never the event loop (timers go on).
    static ErrorBox& standard();
    // Notices about work done in the background (automatic exports): they
    // leave the window usable.
    static ErrorBox& notices();

    // Every box is owned by this window, so the window manager keeps it
    // above the window however the operator clicks about.
    static void setOwnerWindow(QWidget* window);
    static QWidget* ownerWindow();

    // A message that will recur by itself (a timer's failure) opens the box
    // without blocking the window, so the operator can mend its cause.
    void report(const QString& message);
    void reportRecurring(const QString& message);
    // A line kept up to date under its key: a later text for the same key
    // replaces it where it stands instead of adding a line.
    void reportLine(const QString& key, const QString& text);
    // Drops the lines whose keys start with the prefix, leaving the box open.
    void removeLines(const QString& keyPrefix);
    // Whether the open box shows a line under the key.
    bool hasLine(const QString& key) const;
    // New texts (key, text) for lines the box shows, in one refresh; never
    // opens the box nor adds a line.
    void updateLines(const QVector<std::pair<QString, QString>>& lines);

    bool isOpen() const { return m_box != nullptr; }
    QString text() const;
    QMessageBox* box() const { return m_box; }
    int boxesOpened() const { return m_boxesOpened; }
    void closeBox();

private:
    ErrorBox(Qt::WindowModality modality, QString objectName, QString title);
    void refreshText();
    void open(const QString& message, Qt::WindowModality modality);
    void openBox(Qt::WindowModality modality);
    void trimEntries();

    struct Entry
    {
        QString message;
        int count = 1;
        QString key; // set for lines kept up to date under a key
    };

    Qt::WindowModality m_modality;
    QString m_title;
    QPointer<QMessageBox> m_box;
    QPointer<ScrollingText> m_text; // the box's text as shown
    QVector<Entry> m_entries;
    int m_boxesOpened = 0;
};

// How a notice line gives the time of day: "04:03:17".
inline QString noticeTime(const QTime& at)
{
    return at.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace zel
