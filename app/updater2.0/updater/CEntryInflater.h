#pragma once

#include "CPieceChannel.h"
#include "CZipArchive.h"

#include <zlib.h>

struct libdeflate_decompressor;

// Turns a ZIP entry's stored bytes back into the file's, as DATA pieces on a channel. Small
// entries are inflated in one call, large ones streamed so that memory stays bounded; either
// way the result must have the entry's size and CRC-32. One per reading thread.
class CEntryInflater
{
public:
    enum Result
    {
        DONE,    // every byte was handed over and checked
        DAMAGED, // the data is not what the entry says: the file must be dropped
        REFUSED  // the channel took no more
    };

    CEntryInflater();
    ~CEntryInflater();
    CEntryInflater(const CEntryInflater&) = delete;
    CEntryInflater& operator=(const CEntryInflater&) = delete;

    // Hands entry's bytes to channel as the DATA pieces of the file name.
    Result Read(const CZipArchive::Entry& entry, const wxString& name, CPieceChannel& channel);

private:
    Result Copy(const CZipArchive::Entry& entry, const wxString& name, CPieceChannel& channel);
    Result InflateWhole(const CZipArchive::Entry& entry, const wxString& name,
                        CPieceChannel& channel);
    Result InflateStreamed(const CZipArchive::Entry& entry, const wxString& name,
                           CPieceChannel& channel);
    // Counts length bytes of buffer into the CRC and hands them over.
    bool Push(CPieceChannel& channel, const wxString& name, std::vector<char> buffer,
              size_t length);

    libdeflate_decompressor* m_whole;
    z_stream m_stream;
    bool m_streamReady;
    uint32_t m_crc;
};
