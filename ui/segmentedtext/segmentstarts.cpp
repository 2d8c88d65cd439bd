// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/segmentstarts.h"

#include <algorithm>

namespace comframe {

// reset() puts the first page in place, so m_pages is never empty afterwards; back(), pageOf() and
// push_back() read the last page without checking.
SegmentStarts::SegmentStarts()
{
    reset();
}

SegmentStarts::~SegmentStarts()
{
    for (const Page &page : m_pages) {
        if (page.isSpilled())
            m_spill->release(page.spilled);
    }
}

void SegmentStarts::setSpillFile(SpillFile *file, qsizetype residentBudget)
{
    // A block can be read and released only through the file that wrote it, so the file may change
    // only while no page is spilled.
    Q_ASSERT(file == m_spill || spilledPageCount() == 0);
    m_spill = file;
    m_residentBudget = residentBudget;
    spillOverBudget();
}

void SegmentStarts::reset()
{
    for (const Page &page : m_pages) {
        if (page.isSpilled())
            m_spill->release(page.spilled);
    }
    // Cached pages are known by their index alone, so whenever other contents may come to stand at
    // an index the cache is emptied; otherwise offsetsOf() would return the offsets of a page that
    // is gone.
    m_cache.fill({});
    m_pages.clear();
    Page first;
    first.offsets.reserve(std::size_t(kPageStarts));
    first.offsets.push_back(0);
    first.count = 1;
    first.changed = ++m_changeClock;
    m_pages.push_back(std::move(first));
    m_count = 1;
    // The only page is also the last one, which stays out of this sum until push_back() begins
    // another after it.
    m_residentBytes = 0;
}

qsizetype SegmentStarts::pageOf(qsizetype index) const
{
    // Most reads are near the end, where the text grows.
    if (index >= m_pages.back().before)
        return qsizetype(m_pages.size()) - 1;
    // The first page that begins after the index comes right after the one wanted. With pages
    // beginning at 0, 4096 and 8192, index 5000 finds the third, and one less is the second.
    const auto after
        = std::upper_bound(m_pages.begin(), m_pages.end(), index,
                           [](qsizetype wanted, const Page &page) { return wanted < page.before; });
    return qsizetype(after - m_pages.begin()) - 1;
}

// The reference holds only until the pages change or another spilled page is read, which may take
// over the cache slot; callers use it at once or copy it.
const std::vector<qsizetype> &SegmentStarts::offsetsOf(qsizetype index) const
{
    const Page &page = m_pages[std::size_t(index)];
    if (!page.isSpilled())
        return page.offsets;
    // One pass looks for the page and for the entry used longest ago. Entries never filled have
    // `used` 0 and are taken first.
    CachedPage *slot = &m_cache.front();
    for (CachedPage &entry : m_cache) {
        if (entry.index == index) {
            entry.used = ++m_cacheClock;
            return entry.offsets;
        }
        if (entry.used < slot->used)
            slot = &entry;
    }
    slot->offsets.resize(page.count);
    if (!m_spill->read(page.spilled, std::as_writable_bytes(std::span(slot->offsets)))) {
        // The system would not give them back: a cut at every unit of the page's first ones
        // keeps the order, and costs the display only where they were.
        for (std::size_t i = 0; i < slot->offsets.size(); ++i)
            slot->offsets[i] = qsizetype(i);
    }
    slot->index = index;
    slot->used = ++m_cacheClock;
    return slot->offsets;
}

qsizetype SegmentStarts::at(qsizetype index) const
{
    Q_ASSERT(0 <= index && index < m_count);
    const qsizetype page = pageOf(index);
    const Page &here = m_pages[std::size_t(page)];
    return here.first + offsetsOf(page)[std::size_t(index - here.before)];
}

qsizetype SegmentStarts::upperBound(qsizetype position) const
{
    // `first` stays in memory for spilled pages too, so the search reads back one page at most.
    const auto after
        = std::upper_bound(m_pages.begin(), m_pages.end(), position,
                           [](qsizetype wanted, const Page &page) { return wanted < page.first; });
    if (after == m_pages.begin())
        return 0;
    const qsizetype page = qsizetype(after - m_pages.begin()) - 1;
    const Page &here = m_pages[std::size_t(page)];
    const std::vector<qsizetype> &offsets = offsetsOf(page);
    // With starts 0, 10 and 20 in one page, position 10 gives 2: a start equal to the position
    // counts as passed, so segmentAt(), which takes one off, lands on the segment starting there.
    const auto within = std::upper_bound(offsets.begin(), offsets.end(), position - here.first);
    return here.before + qsizetype(within - offsets.begin());
}

std::vector<qsizetype> SegmentStarts::startsOf(qsizetype page) const
{
    std::vector<qsizetype> starts = offsetsOf(page);
    const qsizetype first = m_pages[std::size_t(page)].first;
    for (qsizetype &start : starts)
        start += first;
    return starts;
}

void SegmentStarts::makeResident(qsizetype index)
{
    Page &page = m_pages[std::size_t(index)];
    if (!page.isSpilled())
        return;
    // The offsets are copied out before the block that holds them is released.
    page.offsets = offsetsOf(index);
    m_spill->release(page.spilled);
    page.spilled = {};
    page.changed = ++m_changeClock;
    m_cache.fill({});
    if (index + 1 < qsizetype(m_pages.size()))
        m_residentBytes += residentBytes(page);
}

void SegmentStarts::push_back(qsizetype start)
{
    Q_ASSERT(start > back());
    if (m_pages.back().count >= kPageStarts) {
        // The last page is full and no longer grows: it counts towards the budget now.
        m_residentBytes += residentBytes(m_pages.back());
        Page next;
        next.first = start;
        next.before = m_count;
        next.offsets.reserve(std::size_t(kPageStarts));
        next.offsets.push_back(0);
        next.count = 1;
        next.changed = ++m_changeClock;
        m_pages.push_back(std::move(next));
        ++m_count;
        // Only now is the filled page no longer the last, and so open to being spilled.
        spillOverBudget();
        return;
    }
    Page &last = m_pages.back();
    last.offsets.push_back(start - last.first);
    ++last.count;
    ++m_count;
}

void SegmentStarts::truncate(qsizetype count)
{
    Q_ASSERT(1 <= count && count <= m_count);
    if (count == m_count)
        return;
    bool pagesGone = false;
    // The first page has `before` 0 and count is at least 1, so the loop stops there at the
    // latest. Cutting 10000 starts, in pages beginning at 0, 4096 and 8192, to 5000 drops the
    // third page and leaves 904 starts in the second.
    while (m_pages.back().before >= count) {
        if (m_pages.back().isSpilled())
            m_spill->release(m_pages.back().spilled);
        m_pages.pop_back();
        pagesGone = true;
    }
    if (pagesGone) {
        m_cache.fill({});
        // The page that is now last may be spilled, but push_back() appends straight to its
        // offsets, so it has to be in memory.
        makeResident(qsizetype(m_pages.size()) - 1);
    }
    Page &last = m_pages.back();
    last.count = std::uint32_t(count - last.before);
    last.offsets.resize(last.count);
    m_count = count;
    // The sum may still hold dropped pages and the page that is now last. Where only the last page
    // shrank, the sum never included it.
    if (pagesGone)
        recount();
}

SegmentStarts::Page SegmentStarts::pageOfStarts(std::span<const qsizetype> starts, qsizetype before)
{
    Page page;
    page.first = starts.front();
    page.before = before;
    page.offsets.reserve(starts.size());
    for (const qsizetype start : starts)
        page.offsets.push_back(start - page.first);
    page.count = std::uint32_t(starts.size());
    return page;
}

void SegmentStarts::replace(qsizetype from, qsizetype to, std::span<const qsizetype> fresh,
                            qsizetype shift)
{
    Q_ASSERT(1 <= from && from <= to && to <= m_count);
    if (to == m_count) {
        // Nothing after the change: the end is cut off and the new starts added, as appending does.
        truncate(from);
        for (const qsizetype start : fresh)
            push_back(start);
        return;
    }

    // The pages the change falls in, as positions, changed, and cut into pages again.
    const qsizetype firstPage = pageOf(from);
    const qsizetype lastPage = to > from ? pageOf(to - 1) : firstPage;
    const qsizetype base = m_pages[std::size_t(firstPage)].before;
    std::vector<qsizetype> old;
    for (qsizetype page = firstPage; page <= lastPage; ++page) {
        const std::vector<qsizetype> starts = startsOf(page);
        old.insert(old.end(), starts.begin(), starts.end());
    }
    std::vector<qsizetype> merged(old.begin(), old.begin() + (from - base));
    merged.insert(merged.end(), fresh.begin(), fresh.end());
    for (auto start = old.begin() + (to - base); start != old.end(); ++start)
        merged.push_back(*start + shift);

    const qsizetype length = qsizetype(merged.size());
    // Up to 8192 starts stay one page, so a page does not split at every small edit; more are
    // shared out evenly: 8193 starts make 3 pages of 2731. No page is made when the change removes
    // every start of the pages it falls in.
    const qsizetype pieces = length == 0 ? 0
        : length <= 2 * kPageStarts      ? 1
                                         : (length + kPageStarts - 1) / kPageStarts;
    std::vector<Page> pages;
    for (qsizetype piece = 0; piece < pieces; ++piece) {
        const qsizetype pieceFrom = length * piece / pieces;
        const qsizetype pieceTo = length * (piece + 1) / pieces;
        pages.push_back(pageOfStarts(
            std::span(merged).subspan(std::size_t(pieceFrom), std::size_t(pieceTo - pieceFrom)),
            base + pieceFrom));
        pages.back().changed = ++m_changeClock;
    }

    // A Page does not release its block when destroyed, so this has to come before the erase.
    for (qsizetype page = firstPage; page <= lastPage; ++page) {
        if (m_pages[std::size_t(page)].isSpilled())
            m_spill->release(m_pages[std::size_t(page)].spilled);
    }
    m_cache.fill({});
    const auto firstAt = m_pages.begin() + firstPage;
    const auto kept = m_pages.erase(firstAt, firstAt + (lastPage - firstPage + 1));
    const auto after = m_pages.insert(kept, std::make_move_iterator(pages.begin()),
                                      std::make_move_iterator(pages.end()))
        + pieces;
    // The pages after only move: their offsets stay as they are.
    for (auto page = after; page != m_pages.end(); ++page) {
        // There is a page before this one even if no new page was inserted: `from` is at least 1,
        // so the start 0 is always kept.
        page->first += shift;
        page->before = (page - 1)->before + (page - 1)->count;
    }
    m_count += qsizetype(fresh.size()) - (to - from);
    recount();
    spillOverBudget();
}

qsizetype SegmentStarts::residentBytes(const Page &page) const
{
    // Capacity, not size: a page reserved for 4096 starts costs that much from its first start on.
    // A spilled page has no capacity left and adds 0, so recount() need not tell them apart.
    return qsizetype(page.offsets.capacity() * sizeof(qsizetype));
}

void SegmentStarts::recount()
{
    m_residentBytes = 0;
    for (std::size_t page = 0; page + 1 < m_pages.size(); ++page)
        m_residentBytes += residentBytes(m_pages[page]);
}

void SegmentStarts::spillOverBudget()
{
    if (!m_spill)
        return;
    while (m_residentBytes > m_residentBudget && !m_spill->failure()) {
        // m_pages.size() stands for no page found. The last page is passed over because
        // push_back() writes to it.
        std::size_t oldest = m_pages.size();
        for (std::size_t page = 0; page + 1 < m_pages.size(); ++page) {
            const Page &here = m_pages[page];
            if (!here.isSpilled()
                && (oldest == m_pages.size() || here.changed < m_pages[oldest].changed))
                oldest = page;
        }
        if (oldest == m_pages.size())
            return;
        Page &page = m_pages[oldest];
        const auto block = m_spill->write(std::as_bytes(std::span(page.offsets)));
        // A failed file keeps the rest in memory; it said why.
        if (!block)
            return;
        // This has to come before the swap, which leaves nothing to measure. Swapping with an
        // empty vector gives the memory back, where clear() would keep it.
        m_residentBytes -= residentBytes(page);
        page.spilled = *block;
        std::vector<qsizetype>().swap(page.offsets);
    }
}

qsizetype SegmentStarts::spilledPageCount() const
{
    return std::count_if(m_pages.begin(), m_pages.end(),
                         [](const Page &page) { return page.isSpilled(); });
}

qsizetype SegmentStarts::storedBytes() const
{
    qsizetype bytes = qsizetype(m_pages.capacity() * sizeof(Page));
    for (const Page &page : m_pages)
        bytes += residentBytes(page);
    for (const CachedPage &entry : m_cache)
        bytes += qsizetype(entry.offsets.capacity() * sizeof(qsizetype));
    return bytes;
}

} // namespace comframe
