/*
 * Exercises CPieceChannel, a bounded queue of pieces passed from a producer thread to a consumer.
 * The producer takes storage from Buffer, fills it and Pushes it. The consumer Pops each piece,
 * checks it and hands the storage back with Recycle, so buffers circulate between the two sides.
 * Close wakes a side blocked in Push or Pop, and from then on those calls return false.
 */
#include "CPieceChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <string>

namespace
{
using Piece = CPieceChannel::Piece;

// Builds a DATA piece named by the decimal index, whose first size bytes all equal the index cast
// to char; only those bytes are filled, and length, not the vector's size, tells the reader how
// much is valid.
Piece Data(CPieceChannel& channel, size_t index, size_t size)
{
    std::vector<char> buffer = channel.Buffer(size);
    std::fill(buffer.begin(), buffer.begin() + size, static_cast<char>(index));
    return {Piece::DATA, wxString::Format("%zu", index), std::move(buffer), size, -1};
}

// Caps every wait at ten seconds, so a deadlocked channel fails the test instead of hanging it.
bool Ends(std::future<bool>& result)
{
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}
} // namespace

// Many small pieces and some large ones, so the reader both fills the channel and finds it
// empty: every piece arrives once, whole and in order.
TEST(PieceChannelTest, PiecesArriveInOrderWhateverTheirSizes)
{
    // Sizes cycle by index, so piece 3 is 300 KiB and piece 5 is 1 MiB, mixing empty pieces with
    // ones large enough to fill the channel.
    const size_t sizes[] = {0, 1, 700, 300 * 1024, 5, 1024 * 1024, 64};
    const size_t count = 20000;
    CPieceChannel channel;
    std::future<bool> reader =
        std::async(std::launch::async,
                   [&]()
                   {
                       for (size_t i = 0; i < count; ++i)
                       {
                           if (!channel.Push(Data(channel, i, sizes[i % std::size(sizes)])))
                               return false;
                       }
                       // An END piece marks the end of the stream; the producer reports whether
                       // every Push was accepted.
                       return channel.Push({Piece::END, wxString(), {}, 0, 1});
                   });
    Piece piece;
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_TRUE(channel.Pop(piece));
        ASSERT_EQ(wxString::Format("%zu", i), piece.name);
        ASSERT_EQ(sizes[i % std::size(sizes)], piece.length);
        // Piece i is filled with the char value of i, which wraps every 256 pieces; the name check
        // above catches a reordering that the content alone could miss.
        const std::string expected(piece.length, static_cast<char>(i));
        ASSERT_EQ(0, expected.compare(0, piece.length, piece.data.data(), piece.length)) << i;
        // Hands the storage back to the channel for later Buffer calls.
        channel.Recycle(std::move(piece.data));
    }
    ASSERT_TRUE(channel.Pop(piece));
    EXPECT_EQ(Piece::END, piece.kind);
    ASSERT_TRUE(Ends(reader));
    EXPECT_TRUE(reader.get());
}

// Closing wakes a reader waiting for room and a writer waiting for a piece, and both are
// refused from then on.
TEST(PieceChannelTest, CloseWakesBothSides)
{
    CPieceChannel full;
    std::future<bool> pusher = std::async(std::launch::async,
                                          [&]()
                                          {
                                              for (size_t i = 0;; ++i)
                                              {
                                                  if (!full.Push(Data(full, i, 1024 * 1024)))
                                                      return false;
                                              }
                                          });
    // With no reader, one-megabyte pieces must block once the channel is full, so the pusher is
    // still running after 200 ms.
    EXPECT_FALSE(pusher.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready);
    full.Close();
    ASSERT_TRUE(Ends(pusher));
    // Close makes the blocked Push return false, which ends the pusher's loop.
    EXPECT_FALSE(pusher.get());

    CPieceChannel empty;
    std::future<bool> popper = std::async(std::launch::async,
                                          [&]()
                                          {
                                              Piece piece;
                                              return empty.Pop(piece);
                                          });
    EXPECT_FALSE(popper.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready);
    empty.Close();
    ASSERT_TRUE(Ends(popper));
    EXPECT_FALSE(popper.get());
    // A closed channel also refuses new pieces.
    EXPECT_FALSE(empty.Push({Piece::END, wxString(), {}, 0, 1}));
}
