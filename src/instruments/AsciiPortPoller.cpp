/*
 * Gives PortPoller what is particular to instruments that answer in text: one request per readout,
 * and each reply read against that readout's pattern. The patterns are prepared once, in the
 * constructor, in the order of readouts(), and a request's single position is the index into both.
 */
#include "AsciiPortPoller.h"

#include "core/instruments/AsciiReply.h"

namespace zel {

AsciiPortPoller::AsciiPortPoller(PortConfig port, QVector<PolledReadout> readouts,
                                 const Clock& clock, const QString& traceDir, QObject* parent)
    : PortPoller(std::move(port), std::move(readouts), clock, traceDir, parent)
{
    // The parameter of the same name has been moved from, so the list is read back from the base.
    for (const PolledReadout& readout : this->readouts()) {
        // A readout without a pattern still takes a place; otherwise readReply would use the wrong
        // pattern for those after it.
        if (readout.config.reply.isEmpty()) {
            m_patterns.append(std::nullopt);
            continue;
        }
        QRegularExpression pattern(readout.config.reply);
        pattern.optimize();
        m_patterns.append(std::move(pattern));
    }
}

QVector<LineRequest> AsciiPortPoller::planRequests() const
{
    QVector<LineRequest> requests;
    for (int i = 0; i < readouts().size(); ++i)
        requests.append({readouts()[i].config.request, {i}, {}});
    return requests;
}

ReplyFrame<ReplyValues> AsciiPortPoller::readReply(QByteArrayView received,
                                                   const LineRequest& request) const
{
    const std::optional<QRegularExpression>& pattern = m_patterns[request.positions[0]];
    ReplyFrame<double> frame = readAsciiReply(received, pattern ? &*pattern : nullptr);
    if (frame.kind != ReplyKind::Answer)
        return {frame.kind, frame.length, frame.result ? Error{} : Error{frame.result.error()}};
    return {frame.kind, frame.length, ReplyValues{*frame.result}};
}

qsizetype AsciiPortPoller::replyTail(QByteArrayView after) const
{
    return asciiLineEndsAhead(after);
}

qsizetype AsciiPortPoller::strayBytes(QByteArrayView bytes) const
{
    return asciiStrayBytes(bytes);
}

} // namespace zel
