#include "CPackageExtractor.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace
{
const wchar_t SCRIPT_NAME[] = L"setup.sh";
const size_t CHUNK = 64 * 1024;
const wchar_t PARTIAL_SUFFIX[] = L".vaskor-partial-";
const int PARTIAL_ATTEMPTS = 8;

bool IsSymbolicLink(const wxString& path)
{
    struct stat info;
    return ::lstat(path.fn_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Closes the descriptor on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Creates a file beside target under a random name that no archive entry can be counted on
// to carry, never reusing or removing anything already there; partial receives its name.
int OpenPartial(const wxString& target, wxString& partial)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < PARTIAL_ATTEMPTS; ++attempt)
    {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        partial = target + PARTIAL_SUFFIX;
        for (unsigned char byte : random)
            partial += wxString::Format("%02x", byte);
        const int fd = ::open(partial.fn_str(), flags, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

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

CPackageExtractor::CPackageExtractor(const wxString& directory) : m_directory(directory) {}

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

bool CPackageExtractor::StaysInside(const wxString& name, bool includeLast) const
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
        if (IsSymbolicLink(path))
            return false;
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
    wxFFileInputStream file(package);
    if (!file.IsOk())
        return false;
    wxZipInputStream zip(file);
    if (!zip.IsOk())
        return false;
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry()))
    {
        if (!ExtractEntry(zip, *entry))
            return false;
    }
    // The central directory was reached, not a damaged or cut-off local entry.
    return zip.GetLastError() == wxSTREAM_EOF;
}

bool CPackageExtractor::ExtractEntry(wxInputStream& zip, const wxZipEntry& entry)
{
    const wxString name = entry.GetName(wxPATH_UNIX);
    if (!IsSafeName(name))
        return false;
    const wxString target = m_directory + "/" + name;
    if (entry.IsDir())
    {
        if (!StaysInside(name, true))
            return false;
        if (!wxDirExists(target))
        {
            wxLogNull quiet;
            wxFileName::Mkdir(target, 0777, wxPATH_MKDIR_FULL);
        }
        return true;
    }
    if (!StaysInside(name, false))
        return false;
    if (wxFileName(target).GetFullName() == SCRIPT_NAME)
        m_script = target;
    return CopyData(zip, target, entry.GetSize());
}

bool CPackageExtractor::CopyData(wxInputStream& zip, const wxString& target, wxFileOffset size)
{
    // The data goes to a file beside the target and replaces it only once it has been read
    // whole and checked, so a damaged entry never stands in for good data or destroys an
    // existing file. O_NOFOLLOW and O_EXCL: nothing there is followed or reused.
    wxString partial;
    FileDescriptor out(OpenPartial(target, partial));
    if (out.Get() < 0)
        return false;
    if (!CopyStream(zip, out.Get(), size) || !out.Close() ||
        ::rename(partial.fn_str(), target.fn_str()) != 0)
    {
        ::unlink(partial.fn_str());
        return false;
    }
    return true;
}

bool CPackageExtractor::CopyStream(wxInputStream& zip, int out, wxFileOffset size)
{
    std::vector<char> buffer(CHUNK);
    wxFileOffset copied = 0;
    while (!zip.Eof())
    {
        zip.Read(buffer.data(), buffer.size());
        const size_t count = zip.LastRead();
        if (count > 0 && !WriteAll(out, buffer.data(), count))
            return false;
        copied += static_cast<wxFileOffset>(count);
        const wxStreamError state = zip.GetLastError();
        if (state != wxSTREAM_NO_ERROR && state != wxSTREAM_EOF)
            return false;
        if (count == 0 && state == wxSTREAM_NO_ERROR)
            return false;
    }
    return size < 0 || copied == size;
}
