#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A ZIP archive read in place through a read-only mapping of its file. The central directory
// is found once and walked entry by entry; each entry's stored bytes are handed out where
// they lie in the mapping, after checking that they lie inside the file.
class CZipArchive
{
public:
    enum Method
    {
        STORED = 0,
        DEFLATED = 8
    };

    struct Entry
    {
        // As stored, without a folder's trailing '/'.
        std::string name;
        // The name is UTF-8; otherwise it is in the local code page.
        bool utf8;
        bool folder;
        bool encrypted;
        int method;
        uint32_t crc;
        uint64_t packedSize;
        uint64_t size;
        // The packedSize stored bytes.
        const unsigned char* data;
    };

    enum Result
    {
        ENTRY,  // the next entry was read
        END,    // every entry the archive lists was read
        DAMAGED // the next entry's record or local header is not sound
    };

    // Maps the file open on fd; the descriptor stays the caller's.
    explicit CZipArchive(int fd);
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // True when the file is mapped and its central directory was found.
    bool IsOpen() const { return m_directory != nullptr; }

    // Reads the next entry of the central directory.
    Result Next(Entry& entry);
    // Lets go of the memory that the data up to entry's end took up, a step at a time; what
    // another entry shares is read again from the file.
    void Release(const Entry& entry);

private:
    // Finds the central directory from the end record at the file's end, or from the ZIP64
    // end record that the one at `at` points to.
    bool FindDirectory();
    bool FindDirectory64(size_t at);
    // Walks the count records of the size bytes at offset from now on; false when they do not
    // lie inside the file.
    bool Use(uint64_t offset, uint64_t size, uint64_t count);
    // Finds entry's local header at offset and, after it, the entry's data; false when either
    // lies outside the file.
    bool Locate(uint64_t offset, Entry& entry) const;
    // Whether the count bytes at the archive's offset lie inside the file.
    bool Inside(uint64_t offset, uint64_t count) const;

    const unsigned char* m_base;
    size_t m_length;
    // The central directory, its end and the next record; the count of entries still to come.
    const unsigned char* m_directory;
    const unsigned char* m_directoryEnd;
    const unsigned char* m_next;
    uint64_t m_left;
    // Bytes before the archive proper (a self-extracting stub), which its offsets leave out.
    uint64_t m_bias;
    // Where the data let go of last ended.
    const unsigned char* m_released;
};
