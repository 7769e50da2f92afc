#pragma once

#include "instruments/PortPoller.h"

#include <QRegularExpression>

#include <optional>

namespace zel {

// A line whose instruments answer a text request with one line of text.
class AsciiPortPoller final : public PortPoller
{
    Q_OBJECT
public:
    AsciiPortPoller(PortConfig port, QVector<PolledReadout> readouts, const Clock& clock,
                    const QString& traceDir, QObject* parent = nullptr);

protected:
    QVector<LineRequest> planRequests() const override;
    ReplyFrame<ReplyValues> readReply(QByteArrayView received,
                                      const LineRequest& request) const override;
    qsizetype replyTail(QByteArrayView after) const override;
    qsizetype strayBytes(QByteArrayView bytes) const override;

private:
    // By place on the line: the pattern its reply must match, if any.
    QVector<std::optional<QRegularExpression>> m_patterns;
};

} // namespace zel
