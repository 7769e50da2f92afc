#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace zel {

namespace {
constexpr int kShownEntries = 8;
QPointer<QWidget> s_ownerWindow;
} // namespace

void ErrorBox::setOwnerWindow(QWidget* window)
{
    s_ownerWindow = window;
}

QWidget* ErrorBox::ownerWindow()
{
    return s_ownerWindow;
}

ErrorBox& ErrorBox::standard()
{
    static auto* box = new ErrorBox(Qt::ApplicationModal, QStringLiteral("ErrorBox"),
                                    QStringLiteral("ZEL - Furnace Controller"));
    return *box;
}

ErrorBox& ErrorBox::notices()
{
    static auto* box = new ErrorBox(Qt::NonModal, QStringLiteral("NoticeBox"),
                                    QStringLiteral("ZEL - Furnace Controller - Notices"));
    return *box;
}

ErrorBox::ErrorBox(Qt::WindowModality modality, QString objectName, QString title)
    : m_modality(modality), m_title(std::move(title))
{
    setObjectName(objectName);
    // Lives as long as the application object, so no box outlives the loop.
    if (qApp)
        setParent(qApp);
}

void ErrorBox::report(const QString& message)
{
    open(message, m_modality);
}

void ErrorBox::reportRecurring(const QString& message)
{
    open(message, Qt::NonModal);
}

void ErrorBox::open(const QString& message, Qt::WindowModality modality)
{
    if (m_box) {
        auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.key.isEmpty() && e.message == message;
        });
        if (same != m_entries.end())
            ++same->count;
        else
            m_entries.append(Entry{message, 1, {}});
        trimEntries();
        refreshText();
        return;
    }
    m_entries = {Entry{message, 1, {}}};
    openBox(modality);
}

void ErrorBox::reportLine(const QString& key, const QString& text)
{
    if (m_box) {
        auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.key == key; });
        if (same != m_entries.end())
            same->message = text;
        else
            m_entries.append(Entry{text, 1, key});
        trimEntries();
        refreshText();
        return;
    }
    m_entries = {Entry{text, 1, key}};
    openBox(Qt::NonModal);
}

void ErrorBox::removeLines(const QString& keyPrefix)
{
    m_entries.removeIf(
        [&](const Entry& e) { return !e.key.isEmpty() && e.key.startsWith(keyPrefix); });
    if (m_box)
        refreshText();
}

void ErrorBox::trimEntries()
{
    while (m_entries.size() > kShownEntries)
        m_entries.removeFirst();
}

void ErrorBox::openBox(Qt::WindowModality modality)
{
    auto* box =
        new QMessageBox(m_modality == Qt::NonModal ? QMessageBox::Warning : QMessageBox::Critical,
                        m_title, QString(), QMessageBox::Ok, s_ownerWindow);
    box->setObjectName(objectName());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(modality);
    connect(box, &QObject::destroyed, this, [this] { m_entries.clear(); });
    m_box = box;
    ++m_boxesOpened;
    refreshText();
    // Shown without a nested event loop: the sampler keeps ticking behind it.
    box->show();
}

void ErrorBox::refreshText()
{
    QStringList lines;
    for (const Entry& entry : m_entries)
        lines << (entry.count > 1 && entry.key.isEmpty()
                      ? QStringLiteral("%1 (%2 times)").arg(entry.message).arg(entry.count)
                      : entry.message);
    m_box->setText(lines.join(u'\n'));
}

QString ErrorBox::text() const
{
    return m_box ? m_box->text() : QString();
}

void ErrorBox::closeBox()
{
    if (m_box)
        m_box->close();
}

} // namespace zel
