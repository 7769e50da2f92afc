#include "ErrorBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace zel {

namespace {
// Lines without a key that the box keeps: a stream of different one-off
// messages shows its latest few.
constexpr int kShownUnkeyedEntries = 8;
// The widest a line runs before it wraps.
constexpr int kWidestText = 800;
QPointer<QWidget> s_ownerWindow;
} // namespace

// The box's text in a scroll area as tall as the text, up to half the
// screen: beyond that it scrolls, and the window behind stays in sight.
class ScrollingText : public QScrollArea
{
public:
    explicit ScrollingText(QWidget* parent) : QScrollArea(parent), m_label(new QLabel)
    {
        setObjectName(QStringLiteral("BoxText"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setWidget(m_label);
    }

    QLabel* label() const { return m_label; }
    void setText(const QString& text)
    {
        m_label->setText(text);
        // The label is not in the box's layout: tell the layout itself.
        updateGeometry();
    }
    QSize sizeHint() const override { return wanted(); }
    QSize minimumSizeHint() const override { return wanted(); }
    // Followed when the box comes out narrower than the text would like.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return qMin(m_label->heightForWidth(width), room().height() / 2);
    }

private:
    QRect room() const
    {
        const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        return shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    QSize wanted() const
    {
        const QRect space = room();
        const int widest = qMin(space.width() / 2, kWidestText);
        const int width = qMax(m_label->fontMetrics()
                                   .boundingRect(QRect(0, 0, widest, space.height()),
                                                 Qt::AlignLeft | Qt::TextWordWrap, m_label->text())
                                   .width(),
                               1);
        const int height = m_label->heightForWidth(width);
        const int tallest = space.height() / 2;
        if (height <= tallest)
            return {width, height};
        return {width + verticalScrollBar()->sizeHint().width(), tallest};
    }

    QLabel* m_label;
};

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
        if (same == m_entries.end())
            m_entries.append(Entry{text, 1, key});
        else if (same->message != text)
            same->message = text;
        else
            return;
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

bool ErrorBox::hasLine(const QString& key) const
{
    return m_box && std::any_of(m_entries.begin(), m_entries.end(),
                                [&](const Entry& e) { return e.key == key; });
}

void ErrorBox::updateLines(const QVector<std::pair<QString, QString>>& lines)
{
    if (!m_box)
        return;
    bool changed = false;
    for (const auto& [key, text] : lines) {
        auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.key == key; });
        if (same == m_entries.end() || same->message == text)
            continue;
        same->message = text;
        changed = true;
    }
    if (changed)
        refreshText();
}

void ErrorBox::trimEntries()
{
    // Keyed lines are states kept up to date (one per line, furnace, ...):
    // each must stay in sight however many there are.
    qsizetype unkeyed = std::count_if(m_entries.begin(), m_entries.end(),
                                      [](const Entry& e) { return e.key.isEmpty(); });
    for (auto entry = m_entries.begin(); unkeyed > kShownUnkeyedEntries;) {
        if (entry->key.isEmpty()) {
            entry = m_entries.erase(entry);
            --unkeyed;
        } else {
            ++entry;
        }
    }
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
    // The box's own label keeps the whole text (text() reads it) out of
    // sight; the text shows in its place, scrolling when tall.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (grid && label && grid->indexOf(label) >= 0) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->removeWidget(label);
        label->hide();
        auto* text = new ScrollingText(box);
        text->label()->setTextInteractionFlags(label->textInteractionFlags());
        grid->addWidget(text, row, column, rows, columns);
        m_text = text;
    }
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
    const QString text = lines.join(u'\n');
    // Shown first, so that the box sizes itself to it as it takes the text.
    if (m_text)
        m_text->setText(text);
    m_box->setText(text);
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
