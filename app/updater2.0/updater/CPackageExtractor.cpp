#include "CPackageExtractor.h"

#include "CPackageStream.h"
#include "CPieceChannel.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/zipstrm.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
const wchar_t SCRIPT_NAME[] = L"setup.sh";
const size_t CHUNK = 256 * 1024;
const wchar_t PARTIAL_SUFFIX[] = L".vaskor-partial-";
const int PARTIAL_ATTEMPTS = 8;

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
} // namespace

CPackageExtractor::CPackageExtractor(const wxString& directory)
    : m_directory(directory), m_partials(0), m_out(-1), m_comparing(false), m_same(nullptr),
      m_sameSize(0), m_compared(0)
{
}

int CPackageExtractor::OpenPartial(const wxString& target, wxString& partial)
{
    // A random tag per extraction and a count per file: no archive entry can be counted on
    // to carry the name, and O_EXCL never reuses or removes a file that is there.
    if (m_partialTag.empty())
    {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        for (unsigned char byte : random)
            m_partialTag += wxString::Format("%02x", byte);
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < PARTIAL_ATTEMPTS; ++attempt)
    {
        partial =
            wxString::Format("%s%s%s-%lu", target, PARTIAL_SUFFIX, m_partialTag, ++m_partials);
        const int fd = ::open(partial.fn_str(), flags, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool CPackageExtractor::IsSafeName(const wxString& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    wxStringTokenizer components(name, "/\\", wxTOKEN_STRTOK);
    while (components.HasMoreTokens())
    {
        if (components.GetNextToken() == "..")
            return false;
    }
    return true;
}

bool CPackageExtractor::StaysInside(const wxString& name, bool includeLast)
{
    std::vector<wxString> parts;
    wxStringTokenizer components(name, "/", wxTOKEN_STRTOK);
    while (components.HasMoreTokens())
        parts.push_back(components.GetNextToken());
    const size_t checked = includeLast ? parts.size() : parts.size() - 1;
    wxString path = m_directory;
    for (size_t i = 0; i < checked && i < parts.size(); ++i)
    {
        path += "/" + parts[i];
        // A folder found real stays so: extraction never makes a link.
        if (m_realFolders.count(path) != 0)
            continue;
        struct stat info;
        if (::lstat(path.fn_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
            return false;
        if (S_ISDIR(info.st_mode))
            m_realFolders.insert(path);
    }
    return true;
}

bool CPackageExtractor::Extract(const wxString& package)
{
    if (package.empty() || !wxFileName::FileExists(package))
        return false;
    wxFFile file(package, "rb");
    return file.IsOpened() && Extract(file);
}

bool CPackageExtractor::Extract(wxFFile& package)
{
    const int fd = fileno(package.fp());
    if (!CPackageStream(fd).IsOk())
        return false;
    // One thread reads and inflates while this one makes the folders and files in archive
    // order, stopping at the first entry it cannot take. Only one: the toolkit's ZIP stream
    // and its date conversion keep state of their own without a lock, and ThreadSanitizer
    // saw two readers race inside them.
    CPieceChannel channel;
    std::thread reader;
    try
    {
        reader = std::thread(&CPackageExtractor::ReadAll, this, fd, std::ref(channel));
    }
    catch (const std::system_error&)
    {
        // No thread to be had: one entry after the other, on this thread.
        CPieceChannel direct([this](CPieceChannel::Piece& piece) { return Write(piece); });
        return ReadAll(fd, direct);
    }
    const bool written = WriteInOrder(channel);
    channel.Close();
    reader.join();
    return written;
}

bool CPackageExtractor::ReadAll(int fd, CPieceChannel& channel)
{
    CPackageStream file(fd);
    wxZipInputStream zip(file);
    bool reading = zip.IsOk();
    for (std::unique_ptr<wxZipEntry> entry(reading ? zip.GetNextEntry() : nullptr);
         reading && entry; entry.reset(zip.GetNextEntry()))
        reading = ReadEntry(zip, *entry, channel);
    // Complete when the central directory was reached, not a damaged or cut-off entry.
    return reading && channel.Push({CPieceChannel::Piece::END,
                                    wxString(),
                                    {},
                                    0,
                                    zip.GetLastError() == wxSTREAM_EOF ? 1 : 0});
}

bool CPackageExtractor::WriteInOrder(CPieceChannel& channel)
{
    CPieceChannel::Piece piece;
    while (channel.Pop(piece))
    {
        const bool written = Write(piece);
        if (piece.kind == CPieceChannel::Piece::DATA)
            channel.Recycle(std::move(piece.data));
        if (!written)
            return false;
        if (piece.kind == CPieceChannel::Piece::END)
            return true;
    }
    return false;
}

bool CPackageExtractor::ReadEntry(wxInputStream& zip, const wxZipEntry& entry,
                                  CPieceChannel& channel)
{
    const wxString name = entry.GetName(wxPATH_UNIX);
    if (!IsSafeName(name))
        return Broken(channel, name);
    if (entry.IsDir())
        return channel.Push({CPieceChannel::Piece::FOLDER, name, {}, 0, -1});
    const wxFileOffset size = entry.GetSize();
    if (!channel.Push({CPieceChannel::Piece::FILE_START, name, {}, 0, size}))
        return false;
    wxFileOffset copied = 0;
    while (!zip.Eof())
    {
        // The toolkit clears all it is asked to fill: ask for what is left, and one byte
        // more to reach the entry's end (and its CRC check) in the same read.
        const wxFileOffset left = size - copied;
        const size_t wanted = size < 0 || left >= static_cast<wxFileOffset>(CHUNK)
                                  ? CHUNK
                                  : static_cast<size_t>(left + 1);
        std::vector<char> buffer = channel.Buffer(wanted);
        zip.Read(buffer.data(), wanted);
        const size_t count = zip.LastRead();
        const wxStreamError state = zip.GetLastError();
        // A read error or a CRC mismatch: the file is dropped, and extraction stops there.
        if ((state != wxSTREAM_NO_ERROR && state != wxSTREAM_EOF) ||
            (count == 0 && state == wxSTREAM_NO_ERROR))
            return Broken(channel, name);
        copied += static_cast<wxFileOffset>(count);
        // More data than the central directory states: the headers disagree.
        if (size >= 0 && copied > size)
            return Broken(channel, name);
        if (count > 0 &&
            !channel.Push({CPieceChannel::Piece::DATA, name, std::move(buffer), count, -1}))
            return false;
    }
    if (size >= 0 && copied != size)
        return Broken(channel, name);
    return channel.Push({CPieceChannel::Piece::FILE_END, name, {}, 0, -1});
}

bool CPackageExtractor::Broken(CPieceChannel& channel, const wxString& name)
{
    channel.Push({CPieceChannel::Piece::BROKEN, name, {}, 0, -1});
    return false;
}

bool CPackageExtractor::Write(CPieceChannel::Piece& piece)
{
    const wxString target = m_directory + "/" + piece.name;
    switch (piece.kind)
    {
    case CPieceChannel::Piece::FOLDER:
        if (!StaysInside(piece.name, true))
            return false;
        if (!wxDirExists(target))
        {
            wxLogNull quiet;
            wxFileName::Mkdir(target, 0777, wxPATH_MKDIR_FULL);
        }
        return true;
    case CPieceChannel::Piece::FILE_START:
        if (!StaysInside(piece.name, false))
            return false;
        if (wxFileName(target).GetFullName() == SCRIPT_NAME)
            m_script = target;
        // A file already there with the same size is compared first: an unchanged file is
        // left as it is, which costs a read instead of a write.
        m_comparing = MapSame(target, piece.size);
        m_compared = 0;
        return m_comparing || StartWriting(target);
    case CPieceChannel::Piece::DATA:
        if (m_comparing && IsSame(piece))
            return true;
        if ((m_out >= 0 || StartWriting(target)) &&
            WriteAll(m_out, piece.data.data(), piece.length))
            return true;
        break;
    case CPieceChannel::Piece::FILE_END:
    {
        if (m_comparing)
        {
            UnmapSame();
            return true;
        }
        const int out = m_out;
        m_out = -1;
        if (::close(out) == 0 && ::rename(m_partial.fn_str(), target.fn_str()) == 0)
            return true;
        ::unlink(m_partial.fn_str());
        return false;
    }
    case CPieceChannel::Piece::END:
        return piece.size == 1;
    case CPieceChannel::Piece::BROKEN:
        break;
    }
    UnmapSame();
    if (m_out < 0)
        return false;
    ::close(m_out);
    m_out = -1;
    ::unlink(m_partial.fn_str());
    return false;
}

bool CPackageExtractor::MapSame(const wxString& target, long long size)
{
    if (size < 0)
        return false;
    const int fd = ::open(target.fn_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == size;
    m_same = nullptr;
    m_sameSize = static_cast<size_t>(size);
    if (same && m_sameSize > 0)
    {
        // Compared in place: a mapping costs no copy of what is already in the page cache.
        void* map = ::mmap(nullptr, m_sameSize, PROT_READ, MAP_SHARED, fd, 0);
        same = map != MAP_FAILED;
        if (same)
            m_same = static_cast<const char*>(map);
    }
    ::close(fd);
    return same;
}

void CPackageExtractor::UnmapSame()
{
    if (m_same != nullptr)
        ::munmap(const_cast<char*>(m_same), m_sameSize);
    m_same = nullptr;
    m_comparing = false;
}

bool CPackageExtractor::IsSame(const CPieceChannel::Piece& piece)
{
    if (m_compared + piece.length > m_sameSize ||
        std::memcmp(m_same + m_compared, piece.data.data(), piece.length) != 0)
        return false;
    m_compared += piece.length;
    return true;
}

bool CPackageExtractor::StartWriting(const wxString& target)
{
    // The data goes to a file beside the target and replaces it only once it has been read
    // whole and checked, so a damaged entry never stands in for good data or destroys an
    // existing file. O_NOFOLLOW and O_EXCL: nothing there is followed or reused. What was
    // found the same so far is copied from the file being replaced.
    m_out = OpenPartial(target, m_partial);
    const bool started = m_out >= 0 && (!m_comparing || WriteAll(m_out, m_same, m_compared));
    UnmapSame();
    return started;
}
