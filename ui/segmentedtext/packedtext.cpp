// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/packedtext.h"

#include <array>
#include <cstring>
#include <span>

namespace comframe {

namespace {

// The nibble form's units: what the decimal box is made of, and a few signs besides.
constexpr std::array<char16_t, 16> kNibbleUnits = {u'0', u'1', u'2', u'3',  u'4', u'5', u'6', u'7',
                                                   u'8', u'9', u' ', u'\n', u'-', u'.', u',', u':'};
// Marks a unit without a nibble code. Real codes are below 16, so its upper bits still show after
// it is OR-ed with another code.
constexpr std::uint8_t kNoCode = 0xFF;

// Inverts kNibbleUnits for the ASCII range at compile time: u'5' gets 5, u' ' gets 10, and u'A'
// keeps kNoCode.
constexpr std::array<std::uint8_t, 128> nibbleCodes()
{
    std::array<std::uint8_t, 128> codes {};
    codes.fill(kNoCode);
    for (std::size_t code = 0; code < kNibbleUnits.size(); ++code)
        codes[kNibbleUnits[code]] = static_cast<std::uint8_t>(code);
    return codes;
}
constexpr std::array<std::uint8_t, 128> kNibbleCodes = nibbleCodes();

// Each byte of the nibble form unpacked at once: its two units, the first in the low half.
constexpr std::array<std::array<char16_t, 2>, 256> nibblePairs()
{
    std::array<std::array<char16_t, 2>, 256> pairs {};
    // Byte 0xA5 becomes u'5' from its low half, then u' ' from its high half.
    for (std::size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {kNibbleUnits[byte & 0xF], kNibbleUnits[byte >> 4]};
    return pairs;
}
constexpr std::array<std::array<char16_t, 2>, 256> kNibblePairs = nibblePairs();

// Without a branch: the appending loop runs it for every unit of the decimal box.
std::uint8_t nibbleCode(char16_t unit)
{
    // The mask keeps the index inside the table, and the OR then overrides whatever was found for
    // a unit beyond ASCII. U+00B5 is masked to 0x35, the slot of u'5' with code 5, but 5 | 0xFF is
    // kNoCode.
    return std::uint8_t(kNibbleCodes[unit & 0x7F] | (unit >= 0x80 ? kNoCode : 0));
}

// The byte form: codes below 0x80 are ASCII, the others index the chunk's palette.
constexpr std::size_t kPaletteSize = 0x80;

// The storage is made of char16_t so that the wide form can use it directly; the two narrower
// forms address the same memory byte by byte.
std::uint8_t *bytesOf(std::vector<char16_t> &storage)
{
    return reinterpret_cast<std::uint8_t *>(storage.data());
}

const std::uint8_t *bytesOf(const std::vector<char16_t> &storage)
{
    return reinterpret_cast<const std::uint8_t *>(storage.data());
}

/// Grows storage to exactly `size` elements, never more: vector's own growth would double.
void growExactly(std::vector<char16_t> &storage, qsizetype size)
{
    const auto wanted = static_cast<std::size_t>(size);
    if (storage.size() >= wanted)
        return;
    // reserve() on a fresh vector followed by a swap sets the capacity; the resize() below then
    // stays within it and zeroes the added elements.
    if (storage.capacity() < wanted) {
        std::vector<char16_t> grown;
        grown.reserve(wanted);
        grown.assign(storage.begin(), storage.end());
        storage.swap(grown);
    }
    storage.resize(wanted);
}

} // namespace

// Counts char16_t elements, not bytes, rounded up: 5 units take 2 elements as nibbles, 3 as bytes
// and 5 when wide. Writing, spilling and loading a chunk all size it with this, so they must agree
// on it.
qsizetype PackedText::storageFor(Form form, qsizetype units)
{
    switch (form) {
    case Form::Nibble:
        return (units + 3) / 4;
    case Form::Byte:
        return (units + 1) / 2;
    case Form::Wide:
        break;
    }
    return units;
}

char16_t PackedText::unitAt(const Chunk &chunk, qsizetype index)
{
    switch (chunk.form) {
    case Form::Nibble:
        // An even index is the low half of its byte and an odd one the high half: unit 5 is the
        // high half of byte 2.
        return kNibbleUnits[(bytesOf(chunk.storage)[index >> 1] >> ((index & 1) * 4)) & 0xF];
    case Form::Byte: {
        const std::uint8_t code = bytesOf(chunk.storage)[index];
        return code < 0x80 ? char16_t(code) : chunk.palette[code - 0x80];
    }
    case Form::Wide:
        break;
    }
    return chunk.storage[std::size_t(index)];
}

// Writes to - from units to `out`, which must have room for them. The nibble form takes an odd
// first unit by itself, then whole bytes, then a last low half: 3 to 9 reads the high half of byte
// 1, bytes 2 and 3, and the low half of byte 4.
void PackedText::decode(const Chunk &chunk, qsizetype from, qsizetype to, char16_t *out)
{
    const std::uint8_t *bytes = bytesOf(chunk.storage);
    switch (chunk.form) {
    case Form::Nibble: {
        qsizetype i = from;
        if ((i & 1) && i < to)
            *out++ = kNibbleUnits[bytes[i++ >> 1] >> 4];
        for (; i + 1 < to; i += 2, out += 2)
            std::memcpy(out, kNibblePairs[bytes[i >> 1]].data(), 2 * sizeof(char16_t));
        if (i < to)
            *out = kNibbleUnits[bytes[i >> 1] & 0xF];
        return;
    }
    case Form::Byte:
        for (qsizetype i = from; i < to; ++i) {
            const std::uint8_t code = bytes[i];
            *out++ = code < 0x80 ? char16_t(code) : chunk.palette[code - 0x80];
        }
        return;
    case Form::Wide:
        std::memcpy(out, chunk.storage.data() + from, std::size_t(to - from) * sizeof(char16_t));
        return;
    }
}

// The units must fit in what is left of the chunk, which append() sees to by cutting the text.
// Each round encodes as far as the present form allows; at the first unit without a code the chunk
// is recoded wider and the loop goes on from that unit. A chunk here only widens, from nibbles to
// bytes to wide.
void PackedText::appendToChunk(Chunk &chunk, QStringView units)
{
    // The last chunk keeps room for a whole chunk in its form: RSS grows by at most that much
    // beyond the text, and never by vector's doubling.
    const qsizetype count = units.size();
    qsizetype i = 0;
    while (i < count) {
        // A chunk from encode() has storage for just its own units, so it must be grown before
        // anything is written behind them.
        growExactly(chunk.storage, storageFor(chunk.form, kChunkUnits));
        Form wider = Form::Wide;
        switch (chunk.form) {
        case Form::Nibble: {
            // Two units a byte; the size is kept in a local, as stores through the bytes could
            // otherwise change it for all the compiler knows.
            std::uint8_t *bytes = bytesOf(chunk.storage);
            const char16_t *in = units.utf16();
            qsizetype at = chunk.size;
            // An odd size leaves the high half of the last byte free. It is zero, because the low
            // half was stored by assignment, so the new code can be OR-ed in.
            if ((at & 1) && i < count && nibbleCode(in[i]) != kNoCode)
                bytes[at++ >> 1] |= std::uint8_t(nibbleCode(in[i++]) << 4);
            // A size still odd means that the next unit has no nibble code, and the chunk goes
            // over to bytes.
            if (!(at & 1)) {
                for (; i + 1 < count; i += 2, at += 2) {
                    const std::uint8_t low = nibbleCode(in[i]);
                    const std::uint8_t high = nibbleCode(in[i + 1]);
                    // Codes are below 16; kNoCode is not.
                    if ((low | high) & 0xF0)
                        break;
                    bytes[at >> 1] = std::uint8_t(low | (high << 4));
                }
                // The loop may have stopped at a pair of which only the first unit has a code: of
                // "7A" the 7 is stored here and the A then forces the wider form.
                if (i < count && nibbleCode(in[i]) != kNoCode) {
                    bytes[at++ >> 1] = nibbleCode(in[i++]);
                    if (i < count && nibbleCode(in[i]) != kNoCode)
                        bytes[at++ >> 1] |= std::uint8_t(nibbleCode(in[i++]) << 4);
                }
            }
            chunk.size = std::uint16_t(at);
            wider = Form::Byte;
            break;
        }
        case Form::Byte: {
            std::uint8_t *bytes = bytesOf(chunk.storage);
            const char16_t *in = units.utf16();
            qsizetype at = chunk.size;
            for (; i < count; ++i) {
                const char16_t unit = in[i];
                std::uint8_t code = 0;
                if (unit < 0x80) {
                    code = std::uint8_t(unit);
                } else {
                    // The palette lists the chunk's units from 0x80 up in order of first
                    // appearance, and the code is 0x80 plus the index: the third one gets 0x82.
                    // With 128 entries the codes are used up, and one more distinct unit sends the
                    // chunk to the wide form.
                    const auto index
                        = std::size_t(std::find(chunk.palette.begin(), chunk.palette.end(), unit)
                                      - chunk.palette.begin());
                    if (index == chunk.palette.size()) {
                        if (index == kPaletteSize)
                            break;
                        chunk.palette.push_back(unit);
                    }
                    code = std::uint8_t(0x80 + index);
                }
                bytes[at++] = code;
            }
            chunk.size = std::uint16_t(at);
            break;
        }
        case Form::Wide:
            std::memcpy(chunk.storage.data() + chunk.size, units.utf16() + i,
                        std::size_t(count - i) * sizeof(char16_t));
            chunk.size = std::uint16_t(chunk.size + (count - i));
            i = count;
            break;
        }
        if (i == count)
            return;

        // A unit that does not fit: the chunk so far goes over to the next wider form, where
        // everything it held fits.
        const qsizetype heldCount = chunk.size;
        char16_t held[kChunkUnits];
        // Decoded into a local array before the chunk is reset, which discards its storage and
        // palette. The nested call recurses no further: nibble units are all ASCII, and the wide
        // form takes any unit.
        decode(chunk, 0, heldCount, held);
        chunk = Chunk();
        chunk.form = wider;
        appendToChunk(chunk, QStringView(held, heldCount));
    }
}

// Finds the narrowest form in one pass over the units, then writes them in a second. Unlike
// appendToChunk() it allocates just the storage needed, as most chunks made this way do not grow
// again.
PackedText::Chunk PackedText::encode(QStringView units)
{
    Chunk chunk;
    std::vector<char16_t> palette;
    bool nibbles = true;
    bool bytes = true;
    for (const QChar c : units) {
        const char16_t unit = c.unicode();
        nibbles = nibbles && nibbleCode(unit) != kNoCode;
        if (unit >= 0x80 && bytes
            && std::find(palette.begin(), palette.end(), unit) == palette.end()) {
            // The 129th distinct unit beyond ASCII rules out the byte form, and from then on the
            // palette is no longer searched.
            bytes = palette.size() < kPaletteSize;
            palette.push_back(unit);
        }
    }
    chunk.form = nibbles ? Form::Nibble : bytes ? Form::Byte : Form::Wide;
    if (chunk.form == Form::Byte) {
        palette.shrink_to_fit();
        chunk.palette = std::move(palette);
    }
    growExactly(chunk.storage, storageFor(chunk.form, units.size()));
    std::uint8_t *out = bytesOf(chunk.storage);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i].unicode();
        switch (chunk.form) {
        case Form::Nibble:
            // The even unit before this one assigned the whole byte and so cleared the high half,
            // which makes the OR correct.
            if (i & 1)
                out[i >> 1] = std::uint8_t(out[i >> 1] | (nibbleCode(unit) << 4));
            else
                out[i >> 1] = nibbleCode(unit);
            break;
        case Form::Byte:
            out[i] = unit < 0x80
                ? std::uint8_t(unit)
                : std::uint8_t(0x80
                               + (std::find(chunk.palette.begin(), chunk.palette.end(), unit)
                                  - chunk.palette.begin()));
            break;
        case Form::Wide:
            chunk.storage[std::size_t(i)] = unit;
            break;
        }
    }
    chunk.size = std::uint16_t(units.size());
    return chunk;
}

qsizetype PackedText::chunkAt(qsizetype position) const
{
    // Chunks are mostly full, so the position's quotient is usually the answer.
    const auto guess = static_cast<std::size_t>(position / kChunkUnits);
    if (guess < m_chunks.size() && m_starts[guess] <= position
        && (position < m_starts[guess] + m_chunks[guess].size || guess + 1 == m_chunks.size()))
        return qsizetype(guess);
    // The chunk is the one before the first start beyond the position: with starts 0, 3000 and
    // 5000, position 4000 gives chunk 1. The text's end gives the last chunk. An empty text gives
    // 0, though there is no chunk to index.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return std::max<qsizetype>(after - m_starts.begin() - 1, 0);
}

QChar PackedText::at(qsizetype position) const
{
    Q_ASSERT(0 <= position && position < m_size);
    const qsizetype chunk = chunkAt(position);
    // Shares ownership of a chunk read back from the file, so that the reference stays valid while
    // the unit is taken from it.
    std::shared_ptr<const Chunk> hold;
    return QChar(unitAt(readable(chunk, hold), position - m_starts[std::size_t(chunk)]));
}

QString PackedText::mid(qsizetype from, qsizetype length) const
{
    Q_ASSERT(0 <= from && 0 <= length && from + length <= m_size);
    QString copy(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(copy.data());
    visit(from, from + length, [&](QStringView piece, qsizetype start) {
        std::memcpy(out + (start - from), piece.utf16(), std::size_t(piece.size()) * 2);
    });
    return copy;
}

qsizetype PackedText::count(QChar c, qsizetype from, qsizetype to) const
{
    qsizetype found = 0;
    visit(from, to, [&](QStringView piece, qsizetype) { found += piece.count(c); });
    return found;
}

void PackedText::append(QStringView text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        // Only the last chunk grows. m_residentBytes leaves it out until a new one is started
        // behind it.
        if (m_chunks.empty() || m_chunks.back().size == kChunkUnits) {
            // The last chunk is full and no longer grows: it counts towards the budget now.
            if (!m_chunks.empty())
                m_residentBytes += residentBytes(m_chunks.back());
            m_starts.push_back(m_size);
            m_chunks.emplace_back();
            m_residentOrder.push_back(chunkCount() - 1);
            // Called once the new chunk is in place: the full one is then no longer the last,
            // which is never spilled, and may itself go to the file.
            spillOverBudget();
        }
        // Taken after emplace_back(), which may have moved the chunks.
        Chunk &last = m_chunks.back();
        const qsizetype part = std::min(text.size() - done, kChunkUnits - last.size);
        appendToChunk(last, text.sliced(done, part));
        done += part;
        m_size += part;
    }
}

// Rebuilds the chunks that the range touches: what they hold outside it is joined around the new
// text, cut into pieces and encoded afresh. The chunks behind them keep their contents, but their
// indexes and starts shift, and everything that refers to a chunk by index has to follow.
void PackedText::replace(qsizetype from, qsizetype to, QStringView text)
{
    Q_ASSERT(0 <= from && from <= to && to <= m_size);
    // An edit at the end goes on filling the last chunk instead of recoding it. This also covers
    // the empty text, where chunkAt() would name a chunk that does not exist.
    if (from == m_size) {
        append(text);
        return;
    }

    qsizetype first = chunkAt(from);
    // `to` is exclusive, so a range that ends on a chunk's border leaves the next chunk out.
    qsizetype last = to > from ? chunkAt(to - 1) : first;
    qsizetype begin = m_starts[std::size_t(first)];
    qsizetype end = m_starts[std::size_t(last)] + m_chunks[std::size_t(last)].size;
    // A small result takes its neighbours in, so that edits leave no crumbs of chunks behind.
    const qsizetype change = text.size() - (to - from);
    while (end - begin + change < kChunkUnits / 2 && last + 1 < chunkCount())
        end += m_chunks[std::size_t(++last)].size;
    while (end - begin + change < kChunkUnits / 2 && first > 0)
        begin = m_starts[std::size_t(--first)];

    QString joined = mid(begin, from - begin);
    joined.append(text);
    joined.append(mid(to, end - to));

    // Even pieces, none over a chunk's worth.
    const qsizetype length = joined.size();
    const qsizetype pieces = (length + kChunkUnits - 1) / kChunkUnits;
    std::vector<Chunk> encoded;
    encoded.reserve(std::size_t(pieces));
    for (qsizetype piece = 0; piece < pieces; ++piece) {
        // 10 units in 3 pieces are cut at 0, 3, 6 and 10. When nothing is left, `pieces` is 0 and
        // the loop, with its division, does not run.
        const qsizetype pieceFrom = length * piece / pieces;
        const qsizetype pieceTo = length * (piece + 1) / pieces;
        encoded.push_back(encode(QStringView(joined).sliced(pieceFrom, pieceTo - pieceFrom)));
    }

    // The cache is keyed by chunk index, which is about to change meaning. It is emptied only
    // after the mid() calls above, which may have loaded spilled chunks into it.
    forgetCache();
    for (qsizetype chunk = first; chunk <= last; ++chunk) {
        if (m_chunks[std::size_t(chunk)].isSpilled())
            m_spill->release(m_chunks[std::size_t(chunk)].spilled);
    }
    // The chunks made here are the newest; those after them move by the difference in count.
    const qsizetype moved = qsizetype(encoded.size()) - (last - first + 1);
    std::deque<qsizetype> order;
    // The order holds indexes, so they are renumbered: when two chunks become three, `moved` is 1
    // and a later chunk 7 becomes 8. The replaced ones drop out.
    for (const qsizetype chunk : m_residentOrder) {
        if (chunk < first)
            order.push_back(chunk);
        else if (chunk > last)
            order.push_back(chunk + moved);
    }
    for (qsizetype chunk = first; chunk < first + qsizetype(encoded.size()); ++chunk)
        order.push_back(chunk);
    m_residentOrder.swap(order);
    const auto firstAt = m_chunks.begin() + first;
    const auto kept = m_chunks.erase(firstAt, firstAt + (last - first + 1));
    m_chunks.insert(kept, std::make_move_iterator(encoded.begin()),
                    std::make_move_iterator(encoded.end()));
    m_size += change;
    m_starts.resize(m_chunks.size());
    // Starts before `first` still hold; each later one follows from the chunk before it.
    for (std::size_t chunk = std::size_t(first); chunk < m_chunks.size(); ++chunk)
        m_starts[chunk] = chunk == 0 ? 0 : m_starts[chunk - 1] + m_chunks[chunk - 1].size;
    // The edit may have changed which chunk is the last, and that one is not counted, so the sum
    // is taken anew rather than adjusted.
    recountResidentBytes();
    spillOverBudget();
}

// Spilled blocks are given back to the file here, so the file has to outlive a text with spilled
// chunks.
PackedText::~PackedText()
{
    clear();
}

void PackedText::clear()
{
    for (const Chunk &chunk : m_chunks) {
        if (chunk.isSpilled())
            m_spill->release(chunk.spilled);
    }
    forgetCache();
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    std::vector<Chunk>().swap(m_chunks);
    std::vector<qsizetype>().swap(m_starts);
    m_residentOrder.clear();
    m_size = 0;
    m_residentBytes = 0;
}

void PackedText::setSpillFile(SpillFile *file, qsizetype residentBudget)
{
    // Chunks in another file stay readable only through it: a text changes files while empty.
    Q_ASSERT(file == m_spill || spilledChunkCount() == 0);
    m_spill = file;
    m_residentBudget = residentBudget;
    // A new file or a smaller budget takes effect at once; with a null file nothing is moved.
    spillOverBudget();
}

qsizetype PackedText::spilledChunkCount() const
{
    return std::count_if(m_chunks.begin(), m_chunks.end(),
                         [](const Chunk &chunk) { return chunk.isSpilled(); });
}

qsizetype PackedText::residentBytes(const Chunk &chunk)
{
    // Capacity rather than size, since spare room takes memory as well.
    return qsizetype((chunk.storage.capacity() + chunk.palette.capacity()) * sizeof(char16_t));
}

void PackedText::recountResidentBytes()
{
    m_residentBytes = 0;
    // Stops before the last chunk, in step with append(). Spilled chunks add nothing, as their
    // vectors were swapped for empty ones.
    for (std::size_t chunk = 0; chunk + 1 < m_chunks.size(); ++chunk)
        m_residentBytes += residentBytes(m_chunks[chunk]);
}

void PackedText::spillOverBudget()
{
    if (!m_spill)
        return;
    while (m_residentBytes > m_residentBudget && !m_spill->failure()) {
        // The chunk changed longest ago, the last aside: it is the first or second in order.
        auto oldest = m_residentOrder.begin();
        if (oldest != m_residentOrder.end() && *oldest == chunkCount() - 1)
            ++oldest;
        if (oldest == m_residentOrder.end())
            return;
        Chunk &chunk = m_chunks[std::size_t(*oldest)];
        if (chunk.storage.empty()) {
            // Nothing to move: an empty chunk costs its record only.
            m_residentOrder.erase(oldest);
            continue;
        }
        const auto used = std::size_t(storageFor(chunk.form, chunk.size));
        // The block is the storage in use followed by the palette, without spare room. loaded()
        // splits it again at the same length, so the two must change together.
        std::vector<char16_t> units(chunk.storage.begin(),
                                    chunk.storage.begin() + std::ptrdiff_t(used));
        units.insert(units.end(), chunk.palette.begin(), chunk.palette.end());
        const auto block = m_spill->write(std::as_bytes(std::span(units)));
        // A failed file keeps the rest in memory; it said why.
        if (!block)
            return;
        m_residentOrder.erase(oldest);
        // Subtracted while the vectors still hold their memory, which residentBytes() measures.
        m_residentBytes -= residentBytes(chunk);
        chunk.spilled = *block;
        // Kept in the record because the palette itself goes to the file. At most 128 entries fit
        // a byte easily.
        chunk.paletteSize = std::uint8_t(chunk.palette.size());
        std::vector<char16_t>().swap(chunk.storage);
        std::vector<char16_t>().swap(chunk.palette);
    }
}

const PackedText::Chunk &PackedText::loaded(qsizetype index,
                                            std::shared_ptr<const Chunk> &hold) const
{
    // While searching, the loop also finds the entry with the smallest `used`, the slot to
    // overwrite on a miss. m_cacheClock rises with each use, so that is the one used longest ago.
    CachedChunk *slot = &m_cache.front();
    for (CachedChunk &entry : m_cache) {
        if (entry.index == index) {
            entry.used = ++m_cacheClock;
            hold = entry.chunk;
            return *hold;
        }
        if (entry.used < slot->used)
            slot = &entry;
    }
    const Chunk &record = m_chunks[std::size_t(index)];
    auto chunk = std::make_shared<Chunk>();
    chunk->size = record.size;
    chunk->form = record.form;
    const auto used = std::size_t(storageFor(record.form, record.size));
    std::vector<char16_t> units(used + record.paletteSize);
    if (m_spill->read(record.spilled, std::as_writable_bytes(std::span(units)))) {
        chunk->storage.assign(units.begin(), units.begin() + std::ptrdiff_t(used));
        chunk->palette.assign(units.begin() + std::ptrdiff_t(used), units.end());
    } else {
        // The system would not give the units back: they read as unknown, not as other text.
        chunk->form = Form::Wide;
        // One U+FFFD for each unit, so that lengths and positions stay right.
        chunk->storage.assign(record.size, u'\uFFFD');
    }
    *slot = {index, std::move(chunk), ++m_cacheClock};
    // The caller's pointer shares the chunk, so the returned reference outlasts the slot's being
    // reused for as long as the caller keeps `hold`.
    hold = slot->chunk;
    return *hold;
}

void PackedText::forgetCache() const
{
    m_cache.fill({});
}

// Adds up the records, the storage of the chunks in memory including the last, and the cached
// copies. A spilled chunk counts through its record and, while cached, its copy.
qsizetype PackedText::storedBytes() const
{
    qsizetype bytes
        = qsizetype(m_chunks.capacity() * sizeof(Chunk) + m_starts.capacity() * sizeof(qsizetype));
    for (const Chunk &chunk : m_chunks)
        bytes += residentBytes(chunk);
    for (const CachedChunk &entry : m_cache) {
        if (entry.chunk)
            bytes += residentBytes(*entry.chunk);
    }
    return bytes;
}

} // namespace comframe
