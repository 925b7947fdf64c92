/*
 * Runs the bounded hand-off. Push appends pieces under m_lock; Run, on the writer thread, takes
 * them in order and calls apply outside the lock; Finish marks the end and joins the thread.
 * m_changed wakes both sides, and spent DATA buffers come back through m_spare so that Buffer can
 * reuse them.
 */
#include "CWriteQueue.h"

#include <system_error>

namespace
{
const size_t MAX_WAITING = 8 * 1024 * 1024;
const size_t MAX_SPARE = 8;
} // namespace

CWriteQueue::CWriteQueue(std::function<bool(Piece&)> apply)
    : m_apply(std::move(apply)), m_waitingBytes(0), m_finished(false), m_failed(false)
{
    // If the thread cannot start, m_writer stays unjoinable and every later call takes the
    // single-thread path.
    try
    {
        m_writer = std::thread(&CWriteQueue::Run, this);
    }
    catch (const std::system_error&)
    {
        // No second thread to be had: Push writes each piece itself.
    }
}

CWriteQueue::~CWriteQueue()
{
    Finish();
}

bool CWriteQueue::Push(Piece piece)
{
    if (!m_writer.joinable())
    {
        m_failed = m_failed || !m_apply(piece);
        return !m_failed;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    // Room is checked before the piece is added, so one piece can go past the 8 MiB cap: with 7
    // MiB waiting, a 4 MiB piece is still taken, leaving 11 MiB.
    m_changed.wait(guard, [&]() { return m_failed || m_waitingBytes < MAX_WAITING; });
    if (m_failed)
        return false;
    m_waitingBytes += piece.length;
    m_pieces.push_back(std::move(piece));
    m_changed.notify_all();
    return true;
}

std::vector<char> CWriteQueue::Buffer(size_t size)
{
    std::vector<char> buffer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_spare.empty())
        {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    // Buffers only grow, so a reused one may be larger than size; the piece's length says how many
    // bytes are data.
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer;
}

bool CWriteQueue::Finish()
{
    if (m_writer.joinable())
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_finished = true;
        }
        m_changed.notify_all();
        m_writer.join();
    }
    return !m_failed;
}

void CWriteQueue::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;)
    {
        m_changed.wait(guard, [&]() { return m_finished || !m_pieces.empty(); });
        // The loop returns only once finished with nothing left queued, so every piece pushed
        // before Finish is handled.
        if (m_pieces.empty())
            return;
        Piece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        // After a failure, pieces are still taken and counted off, just not applied, so a waiting
        // Push wakes up and sees m_failed.
        const bool skip = m_failed;
        const size_t bytes = piece.length;
        guard.unlock();
        const bool written = skip || m_apply(piece);
        guard.lock();
        m_waitingBytes -= bytes;
        if (!written)
            m_failed = true;
        if (piece.kind == Piece::DATA && m_spare.size() < MAX_SPARE)
            m_spare.push_back(std::move(piece.data));
        m_changed.notify_all();
    }
}
