#pragma once

#include <wx/string.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// Carries the pieces of an extraction, in order, from a thread that reads and inflates
// entries to the thread that writes them. At most a bounded number of bytes wait, so memory
// stays flat whatever the package's size. A channel made with a writing function applies
// each piece as it is pushed instead, on the pushing thread.
class CPieceChannel
{
public:
    struct Piece
    {
        enum Kind
        {
            FOLDER,     // make the folder the entry names
            FILE_START, // start the file the entry names
            DATA,       // bytes of the file started last
            FILE_END,   // the file was read whole and checked
            BROKEN,     // the entry cannot be taken: extraction stops there
            END         // no more entries; size is 1 when the whole archive was read
        };
        Kind kind;
        wxString name;
        // For DATA: the first length bytes of data are the file's.
        std::vector<char> data;
        size_t length;
        // For FILE_START: the file's size as the archive gives it, or -1.
        long long size;
    };

    explicit CPieceChannel(std::function<bool(Piece&)> write = nullptr);

    // Hands a piece over, waiting while too much waits; false once the channel is closed
    // (or, writing directly, once a piece could not be written).
    bool Push(Piece piece);
    // Takes the next piece, waiting for it; false once the channel is closed.
    bool Pop(Piece& piece);
    // Wakes and refuses every waiting and later Push and Pop.
    void Close();

    // A buffer of at least size bytes for a DATA piece, reused from written ones. Every byte
    // of a waiting buffer counts against the bound, so ask for what is needed.
    std::vector<char> Buffer(size_t size);
    void Recycle(std::vector<char> buffer);

private:
    std::function<bool(Piece&)> m_write;
    std::mutex m_lock;
    std::condition_variable m_roomMade;
    std::condition_variable m_pieceCame;
    std::deque<Piece> m_pieces;
    std::vector<std::vector<char>> m_spare;
    size_t m_waitingBytes;
    // Which side sleeps, so that the other wakes it only then.
    bool m_pushWaiting;
    bool m_popWaiting;
    bool m_closed;
};
