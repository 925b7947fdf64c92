/*
 * Serves a package file to a wxInputStream reader from six 32 KiB windows filled with pread. A
 * seek only moves m_position, and a read refills the least recently used window only when no
 * window covers the position. The length is taken once, from fstat.
 */
#include "CPackageStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{
const size_t WINDOW = 32 * 1024;
} // namespace

CPackageStream::CPackageStream(int fd) : m_fd(fd), m_length(-1), m_position(0), m_clock(0)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        m_length = info.st_size;
}

const CPackageStream::Window* CPackageStream::Fetch(wxFileOffset position)
{
    // Windows never filled keep used 0, so they are taken before any window that has already
    // served a read.
    Window* oldest = &m_windows[0];
    for (Window& window : m_windows)
    {
        if (window.start >= 0 && position >= window.start &&
            position < window.start + static_cast<wxFileOffset>(window.length))
        {
            window.used = ++m_clock;
            return &window;
        }
        if (window.used < oldest->used)
            oldest = &window;
    }
    oldest->data.resize(WINDOW);
    // Aligned down to a window boundary: position 70000 gives start 65536, since 70000 % 32768 is
    // 4432.
    oldest->start = position - position % static_cast<wxFileOffset>(WINDOW);
    size_t filled = 0;
    while (filled < WINDOW)
    {
        const ssize_t count = ::pread(m_fd, oldest->data.data() + filled, WINDOW - filled,
                                      oldest->start + static_cast<wxFileOffset>(filled));
        if (count < 0)
        {
            // Marked empty so that no later lookup trusts the partly read bytes.
            oldest->start = -1;
            return nullptr;
        }
        // End of file reached, which makes the file's last window shorter than WINDOW.
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    oldest->length = filled;
    oldest->used = ++m_clock;
    // Null when the file ends before position, even though the read itself succeeded.
    return position < oldest->start + static_cast<wxFileOffset>(filled) ? oldest : nullptr;
}

size_t CPackageStream::OnSysRead(void* buffer, size_t size)
{
    char* out = static_cast<char*>(buffer);
    size_t copied = 0;
    while (copied < size)
    {
        // With m_length at -1, for a descriptor that is not a regular file, every read stops here
        // at once.
        if (m_position >= m_length)
        {
            m_lasterror = wxSTREAM_EOF;
            break;
        }
        const Window* window = Fetch(m_position);
        if (window == nullptr)
        {
            m_lasterror = wxSTREAM_READ_ERROR;
            break;
        }
        const size_t offset = static_cast<size_t>(m_position - window->start);
        // Never past the window's filled bytes; the loop fetches the next window for whatever is
        // left.
        const size_t count = std::min(size - copied, window->length - offset);
        std::memcpy(out + copied, window->data.data() + offset, count);
        copied += count;
        m_position += static_cast<wxFileOffset>(count);
    }
    return copied;
}

wxFileOffset CPackageStream::OnSysSeek(wxFileOffset position, wxSeekMode mode)
{
    const wxFileOffset base = mode == wxFromStart     ? 0
                              : mode == wxFromCurrent ? m_position
                                                      : m_length;
    const wxFileOffset target = base + position;
    // A position past the end is accepted; the next read then reports end of file.
    if (target < 0)
        return wxInvalidOffset;
    m_position = target;
    return m_position;
}
