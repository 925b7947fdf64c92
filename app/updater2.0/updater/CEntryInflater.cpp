/*
 * Decodes one ZIP entry at a time into DATA pieces on a channel. Stored entries are copied in
 * chunks. Deflated entries up to 1 MiB are inflated by libdeflate in one call, and larger ones by
 * a reused raw-deflate zlib stream in 256 KiB outputs. Every path hands its bytes through Push,
 * which keeps a running CRC-32 that Read compares with the entry's. The libdeflate decompressor
 * and the zlib stream are made once in the constructor and reused for each entry.
 */
#include "CEntryInflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace
{
const size_t CHUNK = 256 * 1024;
// Entries up to this size are inflated in one call, into one buffer.
const uint64_t WHOLE_LIMIT = 1024 * 1024;
// zlib counts its input in 32 bits: larger entries are fed in slices.
const uint64_t INPUT_SLICE = 1u << 30;
} // namespace

CEntryInflater::CEntryInflater()
    : m_whole(libdeflate_alloc_decompressor()), m_stream(),
      m_streamReady(inflateInit2(&m_stream, -MAX_WBITS) == Z_OK), m_crc(0)
{
}

CEntryInflater::~CEntryInflater()
{
    if (m_streamReady)
        inflateEnd(&m_stream);
    libdeflate_free_decompressor(m_whole);
}

CEntryInflater::Result CEntryInflater::Read(const CZipArchive::Entry& entry, const wxString& name,
                                            CPieceChannel& channel)
{
    // Encrypted data is not decoded here, so it is reported as DAMAGED.
    if (entry.encrypted)
        return DAMAGED;
    m_crc = 0;
    Result result = DAMAGED;
    // A stored entry whose packed and plain sizes differ, or any method other than stored or
    // deflated, stays DAMAGED.
    if (entry.method == CZipArchive::STORED && entry.packedSize == entry.size)
        result = Copy(entry, name, channel);
    else if (entry.method == CZipArchive::DEFLATED)
        result = entry.size <= WHOLE_LIMIT ? InflateWhole(entry, name, channel)
                                           : InflateStreamed(entry, name, channel);
    // The CRC is compared only when every byte went out; a REFUSED result is passed on unchecked.
    return result == DONE && m_crc != entry.crc ? DAMAGED : result;
}

CEntryInflater::Result CEntryInflater::Copy(const CZipArchive::Entry& entry, const wxString& name,
                                            CPieceChannel& channel)
{
    for (uint64_t done = 0; done < entry.size;)
    {
        // A 600 KiB entry goes out as pieces of 256, 256 and 88 KiB.
        const size_t length = static_cast<size_t>(std::min<uint64_t>(CHUNK, entry.size - done));
        std::vector<char> buffer = channel.Buffer(length);
        std::memcpy(buffer.data(), entry.data + done, length);
        if (!Push(channel, name, std::move(buffer), length))
            return REFUSED;
        done += length;
    }
    return DONE;
}

CEntryInflater::Result CEntryInflater::InflateWhole(const CZipArchive::Entry& entry,
                                                    const wxString& name, CPieceChannel& channel)
{
    // Without a libdeflate decompressor, small entries fall back to the zlib path.
    if (m_whole == nullptr)
        return InflateStreamed(entry, name, channel);
    const size_t size = static_cast<size_t>(entry.size);
    // An empty file's data is still a deflate stream, checked like any other.
    std::vector<char> buffer = channel.Buffer(std::max<size_t>(size, 1));
    size_t produced = 0;
    if (libdeflate_deflate_decompress(m_whole, entry.data, static_cast<size_t>(entry.packedSize),
                                      buffer.data(), size, &produced) != LIBDEFLATE_SUCCESS ||
        produced != size)
        return DAMAGED;
    // Nothing is pushed for an empty file, so m_crc stays 0 and Read then needs the entry's CRC to
    // be 0.
    if (size == 0)
        return DONE;
    return Push(channel, name, std::move(buffer), size) ? DONE : REFUSED;
}

CEntryInflater::Result CEntryInflater::InflateStreamed(const CZipArchive::Entry& entry,
                                                       const wxString& name, CPieceChannel& channel)
{
    if (!m_streamReady || inflateReset(&m_stream) != Z_OK)
        return DAMAGED;
    m_stream.avail_in = 0;
    uint64_t fed = 0;
    uint64_t produced = 0;
    int state = Z_OK;
    while (state != Z_STREAM_END)
    {
        // A new slice is given only after zlib has used up the last one. Each slice is at most 1
        // GiB, so avail_in fits its 32 bits.
        if (m_stream.avail_in == 0 && fed < entry.packedSize)
        {
            const uint64_t slice = std::min(INPUT_SLICE, entry.packedSize - fed);
            m_stream.next_in = const_cast<Bytef*>(entry.data + fed);
            m_stream.avail_in = static_cast<uInt>(slice);
            fed += slice;
        }
        std::vector<char> buffer = channel.Buffer(CHUNK);
        m_stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        m_stream.avail_out = static_cast<uInt>(CHUNK);
        state = inflate(&m_stream, Z_NO_FLUSH);
        // Z_BUF_ERROR: no progress, for the input ran out before the stream's end.
        if (state != Z_OK && state != Z_STREAM_END)
            return DAMAGED;
        const size_t length = CHUNK - m_stream.avail_out;
        produced += length;
        // Stops as soon as the output passes the declared size, without inflating the rest.
        if (produced > entry.size)
            return DAMAGED;
        if (length > 0 && !Push(channel, name, std::move(buffer), length))
            return REFUSED;
    }
    // Reaching the stream's end with fewer bytes than declared is also DAMAGED.
    return produced == entry.size ? DONE : DAMAGED;
}

bool CEntryInflater::Push(CPieceChannel& channel, const wxString& name, std::vector<char> buffer,
                          size_t length)
{
    // The CRC takes in the bytes before the channel can refuse them, so m_crc always covers every
    // piece offered.
    m_crc = libdeflate_crc32(m_crc, buffer.data(), length);
    return channel.Push({CPieceChannel::Piece::DATA, name, std::move(buffer), length, -1});
}
