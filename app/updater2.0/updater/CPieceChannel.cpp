#include "CPieceChannel.h"

namespace
{
const size_t MAX_WAITING = 4 * 1024 * 1024;
const size_t MAX_SPARE = 8;
// What a piece holds besides its buffer, counted so that many small entries cannot pile up.
const size_t PIECE_COST = 512;

size_t Cost(const CPieceChannel::Piece& piece)
{
    return piece.data.size() + PIECE_COST;
}
} // namespace

CPieceChannel::CPieceChannel(std::function<bool(Piece&)> write)
    : m_write(std::move(write)), m_waitingBytes(0), m_pushWaiting(false), m_popWaiting(false),
      m_closed(false)
{
}

bool CPieceChannel::Push(Piece piece)
{
    if (m_write)
    {
        m_closed = m_closed || !m_write(piece);
        return !m_closed;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_waitingBytes >= MAX_WAITING)
    {
        // Once full, the reader sleeps until half has been written rather than waking for
        // every piece: small entries would otherwise cost two thread switches each.
        m_pushWaiting = true;
        m_roomMade.wait(guard, [&]() { return m_closed || m_waitingBytes <= MAX_WAITING / 2; });
        m_pushWaiting = false;
    }
    if (m_closed)
        return false;
    m_waitingBytes += Cost(piece);
    m_pieces.push_back(std::move(piece));
    if (m_popWaiting)
        m_pieceCame.notify_one();
    return true;
}

bool CPieceChannel::Pop(Piece& piece)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_pieces.empty() && !m_closed)
    {
        m_popWaiting = true;
        m_pieceCame.wait(guard, [&]() { return m_closed || !m_pieces.empty(); });
        m_popWaiting = false;
    }
    if (m_closed)
        return false;
    piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    m_waitingBytes -= Cost(piece);
    if (m_pushWaiting && m_waitingBytes <= MAX_WAITING / 2)
        m_roomMade.notify_one();
    return true;
}

void CPieceChannel::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_roomMade.notify_all();
    m_pieceCame.notify_all();
}

std::vector<char> CPieceChannel::Buffer(size_t size)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto spare = m_spare.begin(); spare != m_spare.end(); ++spare)
        {
            // A much larger buffer would count against the bound for nothing.
            if (spare->size() < size || spare->size() / 2 > size)
                continue;
            std::vector<char> buffer = std::move(*spare);
            m_spare.erase(spare);
            return buffer;
        }
    }
    return std::vector<char>(size);
}

void CPieceChannel::Recycle(std::vector<char> buffer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_spare.size() < MAX_SPARE)
        m_spare.push_back(std::move(buffer));
}
