#include "CPackageExtractor.h"

#include "CEntryInflater.h"
#include "CPieceChannel.h"
#include "CZipArchive.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
const wchar_t SCRIPT_NAME[] = L"setup.sh";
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

// The entry's name as its writer meant it: UTF-8 when it is valid UTF-8, whether or not the
// archive says so, else in the local encoding. Empty, which no extraction takes, when it holds
// a zero byte.
wxString EntryName(const CZipArchive::Entry& entry)
{
    if (entry.name.find('\0') != std::string::npos)
        return wxString();
    const wxString name = wxString::FromUTF8(entry.name.data(), entry.name.size());
    if (!name.empty() || entry.utf8)
        return name;
    return wxString(entry.name.data(), wxConvLocal, entry.name.size());
}
} // namespace

CPackageExtractor::CPackageExtractor(const wxString& directory)
    : m_directory(directory), m_canName(::access("/proc/self/fd", F_OK) == 0), m_partials(0),
      m_out(-1), m_comparing(false), m_same(nullptr), m_sameSize(0), m_compared(0)
{
}

bool CPackageExtractor::MakePartial(const wxString& target,
                                    const std::function<bool(const wxString&)>& make)
{
    // A random tag per extraction and a count per file: no archive entry can be counted on
    // to carry the name, and make never reuses or removes a file that is there.
    if (m_partialTag.empty())
    {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return false;
        for (unsigned char byte : random)
            m_partialTag += wxString::Format("%02x", byte);
    }
    for (int attempt = 0; attempt < PARTIAL_ATTEMPTS; ++attempt)
    {
        m_partial =
            wxString::Format("%s%s%s-%lu", target, PARTIAL_SUFFIX, m_partialTag, ++m_partials);
        if (make(m_partial))
            return true;
        if (errno != EEXIST)
            break;
    }
    m_partial.clear();
    return false;
}

int CPackageExtractor::OpenUnnamed(const wxString& target) const
{
    if (!m_canName)
        return -1;
    return ::open(target.BeforeLast('/').fn_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int CPackageExtractor::OpenPartial(const wxString& target)
{
    int fd = -1;
    MakePartial(target,
                [&fd](const wxString& name)
                {
                    fd = ::open(name.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0666);
                    return fd >= 0;
                });
    return fd;
}

bool CPackageExtractor::Commit(const wxString& target)
{
    const int out = m_out;
    m_out = -1;
    if (m_partial.empty())
    {
        // The unnamed file gets the target's name; a file there already is replaced through
        // a temporary name, as a named partial file would be.
        const std::string self = "/proc/self/fd/" + std::to_string(out);
        const auto link = [&self](const wxString& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.fn_str(), AT_SYMLINK_FOLLOW) ==
                   0;
        };
        if (link(target))
        {
            if (::close(out) == 0)
                return true;
            ::unlink(target.fn_str());
            return false;
        }
        if (errno != EEXIST || !MakePartial(target, link))
        {
            ::close(out);
            return false;
        }
    }
    if (::close(out) == 0 && ::rename(m_partial.fn_str(), target.fn_str()) == 0)
        return true;
    ::unlink(m_partial.fn_str());
    return false;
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
    CZipArchive archive(fileno(package.fp()));
    if (!archive.IsOpen())
        return false;
    // One thread inflates while this one makes the folders and files in archive order,
    // stopping at the first entry it cannot take: each of two cores has its half of the work.
    CPieceChannel channel;
    std::thread reader;
    try
    {
        reader =
            std::thread(&CPackageExtractor::ReadAll, this, std::ref(archive), std::ref(channel));
    }
    catch (const std::system_error&)
    {
        // No thread to be had: one entry after the other, on this thread.
        CPieceChannel direct([this](CPieceChannel::Piece& piece) { return Write(piece); });
        return ReadAll(archive, direct);
    }
    const bool written = WriteInOrder(channel);
    channel.Close();
    reader.join();
    return written;
}

bool CPackageExtractor::ReadAll(CZipArchive& archive, CPieceChannel& channel)
{
    CEntryInflater inflater;
    CZipArchive::Entry entry;
    CZipArchive::Result result;
    while ((result = archive.Next(entry)) == CZipArchive::ENTRY)
    {
        const bool read = ReadEntry(entry, inflater, channel);
        // What was inflated is not needed again: memory stays flat however large the package.
        archive.Release(entry);
        if (!read)
            return false;
    }
    // Complete when every entry the central directory lists was read.
    return channel.Push(
        {CPieceChannel::Piece::END, wxString(), {}, 0, result == CZipArchive::END ? 1 : 0});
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

bool CPackageExtractor::ReadEntry(const CZipArchive::Entry& entry, CEntryInflater& inflater,
                                  CPieceChannel& channel)
{
    const wxString name = EntryName(entry);
    if (!IsSafeName(name))
        return Broken(channel, name);
    if (entry.folder)
        return channel.Push({CPieceChannel::Piece::FOLDER, name, {}, 0, -1});
    if (!channel.Push(
            {CPieceChannel::Piece::FILE_START, name, {}, 0, static_cast<long long>(entry.size)}))
        return false;
    switch (inflater.Read(entry, name, channel))
    {
    case CEntryInflater::DONE:
        return channel.Push({CPieceChannel::Piece::FILE_END, name, {}, 0, -1});
    case CEntryInflater::DAMAGED:
        // A read error or a CRC mismatch: the file is dropped, and extraction stops there.
        return Broken(channel, name);
    case CEntryInflater::REFUSED:
        break;
    }
    return false;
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
        return Commit(target);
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
    if (!m_partial.empty())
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
    // The data goes to a file without a name, or else beside the target under a temporary
    // one, and takes the target's name only once it has been read whole and checked: a
    // damaged entry never stands in for good data or destroys an existing file, and a kill
    // leaves nothing half-written under the real name. Without a name, naming it costs one
    // change to the folder instead of two. What was found the same so far is copied from
    // the file being replaced.
    m_partial.clear();
    m_out = OpenUnnamed(target);
    if (m_out < 0)
        m_out = OpenPartial(target);
    const bool started = m_out >= 0 && (!m_comparing || WriteAll(m_out, m_same, m_compared));
    UnmapSame();
    return started;
}
