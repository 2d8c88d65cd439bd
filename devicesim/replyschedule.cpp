// SPDX-License-Identifier: MIT
#include "devicesim/replyschedule.h"

#include <utility>

namespace comframe {

void ReplySchedule::add(std::vector<Piece> pieces)
{
    if (pieces.empty())
        return;
    for (const Piece &piece : pieces)
        m_waitingBytes += piece.bytes.size();
    // Each queued reply has at least one piece still to go; nextDue and takeDue index by taken
    // without a check and rely on this.
    m_replies.push_back({std::move(pieces), 0});
}

std::optional<ReplySchedule::Clock::time_point> ReplySchedule::nextDue() const
{
    if (m_replies.empty())
        return std::nullopt;
    const Reply &first = m_replies.front();
    return first.pieces[first.taken].due;
}

void ReplySchedule::takeDue(Clock::time_point now, std::size_t limit,
                            std::vector<std::uint8_t> &out)
{
    const std::size_t start = out.size();
    while (!m_replies.empty()) {
        Reply &first = m_replies.front();
        const Piece &piece = first.pieces[first.taken];
        // The limit counts only bytes added by this call. With a limit of 10 and due pieces of 6
        // and 5 bytes, the first goes and the second waits.
        if (piece.due > now
            || (out.size() > start && out.size() + piece.bytes.size() > start + limit))
            return;
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        // This must come before pop_front, which destroys the piece referred to.
        m_waitingBytes -= piece.bytes.size();
        if (++first.taken == first.pieces.size())
            m_replies.pop_front();
    }
}

bool ReplySchedule::dropOldestUnbegun()
{
    // Only the first reply can have begun: pieces go out in order.
    auto oldest = m_replies.begin();
    // A reply already begun is passed over, since removing it would cut it off midway.
    if (oldest != m_replies.end() && oldest->taken > 0)
        ++oldest;
    if (oldest == m_replies.end())
        return false;
    // None of its pieces has gone, so all their bytes are still counted.
    for (const Piece &piece : oldest->pieces)
        m_waitingBytes -= piece.bytes.size();
    m_replies.erase(oldest);
    return true;
}

} // namespace comframe
