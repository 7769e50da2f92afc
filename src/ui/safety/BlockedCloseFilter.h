#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace zel {

// Qt drops the window manager's close request for a window that a modal
// dialog blocks, so a console with its save dialog or error box open could
// not be closed from the desktop or by a session ending. Under X this
// filter passes that request on to the window's own close, which takes the
// dialog down first. Elsewhere it does nothing.
class BlockedCloseFilter final : public QAbstractNativeEventFilter
{
public:
    explicit BlockedCloseFilter(QWidget* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_window;
    quint32 m_protocolsAtom = 0;
    quint32 m_deleteWindowAtom = 0;
};

} // namespace zel
