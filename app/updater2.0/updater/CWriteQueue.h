#pragma once

#include <wx/string.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Carries the pieces of an extraction from the thread that reads and inflates the archive to
// one thread that writes them, in archive order, so that both cores work. At most a bounded
// number of bytes wait at any time, so memory stays flat whatever the package's size. The
// first piece the writer fails stops it; later pieces are dropped. Without a second thread
// the pieces are written as they come.
class CWriteQueue
{
public:
    struct Piece
    {
        enum Kind
        {
            FOLDER,     // make the folder target names
            FILE_START, // start the file target names
            DATA,       // bytes of the file started last
            FILE_END,   // the file was read whole and checked
            FILE_BROKEN // the file's data could not be read or failed its check
        };
        Kind kind;
        wxString name;
        // For DATA: the first length bytes of data are the file's.
        std::vector<char> data;
        size_t length;
        // For FILE_START: the file's size as the archive gives it, or -1.
        long long size;
    };

    // apply writes one piece; false stops the writer.
    explicit CWriteQueue(std::function<bool(Piece&)> apply);
    ~CWriteQueue();
    CWriteQueue(const CWriteQueue&) = delete;
    CWriteQueue& operator=(const CWriteQueue&) = delete;

    // Hands a piece over, waiting while too much waits; false once the writer has failed.
    bool Push(Piece piece);
    // A buffer of at least size bytes for a DATA piece, reused from written ones.
    std::vector<char> Buffer(size_t size);
    // Waits until every piece is written; true when all of them were.
    bool Finish();

private:
    void Run();

    std::function<bool(Piece&)> m_apply;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Piece> m_pieces;
    std::vector<std::vector<char>> m_spare;
    size_t m_waitingBytes;
    bool m_finished;
    bool m_failed;
    std::thread m_writer;
};
