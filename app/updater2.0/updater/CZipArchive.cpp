#include "CZipArchive.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace
{
const uint32_t END_SIGNATURE = 0x06054b50;
const size_t END_SIZE = 22;
const size_t MAX_COMMENT = 0xffff;
const uint32_t LOCATOR_SIGNATURE = 0x07064b50;
const size_t LOCATOR_SIZE = 20;
const uint32_t END64_SIGNATURE = 0x06064b50;
const size_t END64_SIZE = 56;
const uint32_t RECORD_SIGNATURE = 0x02014b50;
const size_t RECORD_SIZE = 46;
const uint32_t LOCAL_SIGNATURE = 0x04034b50;
const size_t LOCAL_SIZE = 30;
const uint16_t ZIP64_FIELD = 0x0001;
const uint32_t WIDE = 0xffffffff;
const uint16_t ENCRYPTED_FLAG = 0x0001;
const uint16_t DESCRIPTOR_FLAG = 0x0008;
const uint16_t UTF8_FLAG = 0x0800;
const uint32_t DOS_FOLDER = 0x10;
// The most that reading one page may map around it.
const size_t NEIGHBOURHOOD = 2 * 1024 * 1024;
// Pages are let go once this much more has been read.
const size_t RELEASE_STEP = 1024 * 1024;

uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const unsigned char* p)
{
    return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16;
}

uint64_t Read64(const unsigned char* p)
{
    return Read32(p) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}

// Takes the next 64-bit value of a ZIP64 field for a value the record left at its maximum.
bool Widen(uint64_t& value, const unsigned char*& field, const unsigned char* end)
{
    if (value != WIDE)
        return true;
    if (end - field < 8)
        return false;
    value = Read64(field);
    field += 8;
    return true;
}

// Whether a size in a local header agrees with the central directory's.
bool Agrees(uint32_t local, uint64_t central)
{
    return local == WIDE || local == central;
}

// Replaces the sizes and offset a record left at their maximum with those of its ZIP64
// extra field; false when that field lacks one of them.
bool ReadZip64(const unsigned char* extra, size_t length, CZipArchive::Entry& entry,
               uint64_t& offset)
{
    while (length >= 4)
    {
        const size_t size = Read16(extra + 2);
        if (size > length - 4)
            break;
        const unsigned char* field = extra + 4;
        const unsigned char* end = field + size;
        if (Read16(extra) == ZIP64_FIELD)
            return Widen(entry.size, field, end) && Widen(entry.packedSize, field, end) &&
                   Widen(offset, field, end);
        extra = end;
        length -= 4 + size;
    }
    return entry.size != WIDE && entry.packedSize != WIDE && offset != WIDE;
}
} // namespace

CZipArchive::CZipArchive(int fd)
    : m_base(nullptr), m_length(0), m_directory(nullptr), m_directoryEnd(nullptr), m_next(nullptr),
      m_left(0), m_bias(0), m_released(nullptr)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(END_SIZE))
        return;
    const size_t length = static_cast<size_t>(info.st_size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return;
    m_base = static_cast<const unsigned char*>(map);
    m_released = m_base;
    m_length = length;
    FindDirectory();
}

CZipArchive::~CZipArchive()
{
    if (m_base != nullptr)
        ::munmap(const_cast<unsigned char*>(m_base), m_length);
}

bool CZipArchive::FindDirectory()
{
    // The end record closes the file, followed only by a comment of up to 64 KiB.
    const size_t lowest = m_length > END_SIZE + MAX_COMMENT ? m_length - END_SIZE - MAX_COMMENT : 0;
    for (size_t at = m_length - END_SIZE + 1; at-- > lowest;)
    {
        const unsigned char* end = m_base + at;
        if (Read32(end) != END_SIGNATURE || at + END_SIZE + Read16(end + 20) > m_length)
            continue;
        const uint64_t count = Read16(end + 10);
        const uint64_t size = Read32(end + 12);
        const uint64_t offset = Read32(end + 16);
        if (count == 0xffff || size == WIDE || offset == WIDE)
            return FindDirectory64(at);
        // Archives split over several disks are not packages.
        if (Read16(end + 4) != 0 || Read16(end + 6) != 0 || size + offset > at)
            return false;
        m_bias = at - size - offset;
        return Use(offset, size, count);
    }
    return false;
}

bool CZipArchive::FindDirectory64(size_t at)
{
    if (at < LOCATOR_SIZE)
        return false;
    const unsigned char* locator = m_base + at - LOCATOR_SIZE;
    if (Read32(locator) != LOCATOR_SIGNATURE || Read32(locator + 4) != 0 ||
        Read32(locator + 16) > 1)
        return false;
    const uint64_t record = Read64(locator + 8);
    if (!Inside(record, END64_SIZE) || Read32(m_base + record) != END64_SIGNATURE)
        return false;
    const unsigned char* end = m_base + record;
    if (Read32(end + 16) != 0 || Read32(end + 20) != 0)
        return false;
    return Use(Read64(end + 48), Read64(end + 40), Read64(end + 32));
}

bool CZipArchive::Use(uint64_t offset, uint64_t size, uint64_t count)
{
    if (!Inside(offset, size))
        return false;
    m_directory = m_base + m_bias + offset;
    m_directoryEnd = m_directory + size;
    m_next = m_directory;
    m_left = count;
    return true;
}

CZipArchive::Result CZipArchive::Next(Entry& entry)
{
    if (m_left == 0)
        return END;
    const unsigned char* record = m_next;
    if (static_cast<size_t>(m_directoryEnd - record) < RECORD_SIZE ||
        Read32(record) != RECORD_SIGNATURE)
        return DAMAGED;
    const size_t nameLength = Read16(record + 28);
    const size_t extraLength = Read16(record + 30);
    const size_t total = RECORD_SIZE + nameLength + extraLength + Read16(record + 32);
    if (static_cast<size_t>(m_directoryEnd - record) < total)
        return DAMAGED;
    m_next = record + total;
    --m_left;

    const uint16_t flags = Read16(record + 8);
    entry.name.assign(reinterpret_cast<const char*>(record + RECORD_SIZE), nameLength);
    entry.utf8 = (flags & UTF8_FLAG) != 0;
    entry.encrypted = (flags & ENCRYPTED_FLAG) != 0;
    entry.method = Read16(record + 10);
    entry.crc = Read32(record + 16);
    entry.packedSize = Read32(record + 20);
    entry.size = Read32(record + 24);
    entry.folder = (Read32(record + 38) & DOS_FOLDER) != 0;
    if (!entry.name.empty() && entry.name.back() == '/')
    {
        entry.folder = true;
        entry.name.pop_back();
    }
    uint64_t offset = Read32(record + 42);
    if (!ReadZip64(record + RECORD_SIZE + nameLength, extraLength, entry, offset))
        return DAMAGED;
    return Locate(offset, entry) ? ENTRY : DAMAGED;
}

void CZipArchive::Release(const Entry& entry)
{
    const unsigned char* end = entry.data + entry.packedSize;
    if (entry.folder || end < m_released + RELEASE_STEP)
        return;
    // Reading maps in whole neighbourhoods of pages (fault-around, large folios), so pages
    // before the ones let go last time may be back: they go again.
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(
                               m_released - std::min<size_t>(m_released - m_base, NEIGHBOURHOOD)) &
                           ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(end) + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    m_released = end;
}

bool CZipArchive::Locate(uint64_t offset, Entry& entry) const
{
    if (!Inside(offset, LOCAL_SIZE))
        return false;
    const unsigned char* local = m_base + m_bias + offset;
    if (Read32(local) != LOCAL_SIGNATURE || Read16(local + 8) != entry.method)
        return false;
    // A local header that disagrees with the directory would have another reader see other
    // data; one whose values follow the data says nothing yet.
    if ((Read16(local + 6) & DESCRIPTOR_FLAG) == 0 &&
        (Read32(local + 14) != entry.crc || !Agrees(Read32(local + 18), entry.packedSize) ||
         !Agrees(Read32(local + 22), entry.size)))
        return false;
    const uint64_t data = offset + LOCAL_SIZE + Read16(local + 26) + Read16(local + 28);
    if (!Inside(data, entry.packedSize))
        return false;
    entry.data = m_base + m_bias + data;
    return true;
}

bool CZipArchive::Inside(uint64_t offset, uint64_t count) const
{
    const uint64_t room = m_length - m_bias;
    return offset <= room && count <= room - offset;
}
