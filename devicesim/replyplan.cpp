// SPDX-License-Identifier: MIT
#include "devicesim/replyplan.h"

#include "devicesim/reply.h"

#include <algorithm>

namespace comframe {

namespace {

// Whether count is a multiple of every; every 0 means never.
bool isNth(std::uint64_t count, std::uint32_t every)
{
    return every != 0 && count % every == 0;
}

} // namespace

ReplyPlan::ReplyPlan(const Misbehaviour &settings)
    : m_settings(settings)
    // Only a range without a seed needs a fresh one.
    , m_random(settings.seed                               ? *settings.seed
                   : settings.delayMin < settings.delayMax ? std::random_device()()
                                                           : std::mt19937::default_seed)
{ }

std::vector<ReplyPiece> ReplyPlan::answer(const ReceivedFrame &frame)
{
    if (isNth(++m_frames, m_settings.dropEvery))
        return {};
    ++m_replies;

    const std::uint16_t crcOffset = isNth(m_replies, m_settings.badCrcEvery) ? 1 : 0;
    // A framed reply carries a CRC of its own: that one is made wrong, the text is left right.
    const std::string bytes = m_settings.framed ? framedReply(replyTextFor(frame), crcOffset)
                                                : replyTextFor(frame, crcOffset) + "\r\n";

    std::vector<ReplyPiece> pieces;
    std::chrono::milliseconds after = drawDelay();
    const std::size_t count
        = std::min<std::size_t>(std::max<std::uint32_t>(m_settings.splitPieces, 1), bytes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * bytes.size() / count;
        const std::size_t end = (i + 1) * bytes.size() / count;
        if (i > 0)
            after += m_settings.splitGap;
        pieces.push_back({after, bytes.substr(begin, end - begin)});
    }
    if (isNth(m_replies, m_settings.noiseEvery))
        pieces.push_back(
            {after,
             std::string(m_settings.noiseLength, static_cast<char>(Misbehaviour::kNoiseByte))});
    return pieces;
}

std::chrono::milliseconds ReplyPlan::drawDelay()
{
    const auto low = static_cast<std::uint32_t>(m_settings.delayMin.count());
    const auto high = static_cast<std::uint32_t>(m_settings.delayMax.count());
    if (low >= high)
        return m_settings.delayMin;
    // The remainder, not a standard distribution, so that a seed gives the same delays on
    // every platform; its bias is below 0.02 % for the ranges accepted.
    return std::chrono::milliseconds(low + m_random() % (high - low + 1));
}

} // namespace comframe
