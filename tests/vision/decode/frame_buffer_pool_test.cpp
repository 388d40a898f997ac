/*
 * Checks how pooled buffers are recycled: dropping the last shared pointer gives the buffer back,
 * by size, from any thread, even after the pool has gone.
 */
#include "vision/frame/frame_buffer_pool.h"

#include <gtest/gtest.h>

#include <thread>

namespace quill {
namespace {

TEST(FrameBufferPool, ReusesReturnedBuffersOfTheSameSizeOnly) {
    FrameBufferPool pool;
    auto first = pool.acquire(1000);
    // Kept as a raw address because first is empty after the reset.
    const PixelBytes* address = first.get();
    first.reset();
    auto again = pool.acquire(1000);
    EXPECT_EQ(again.get(), address) << "a returned buffer is handed out again";
    again.reset();
    auto other_size = pool.acquire(2000);
    EXPECT_EQ(other_size->size(), 2000u) << "a buffer of another size is never handed out";
}

TEST(FrameBufferPool, BuffersMayOutliveThePoolAndComeBackFromOtherThreads) {
    std::shared_ptr<PixelBytes> survivor;
    {
        FrameBufferPool pool;
        survivor = pool.acquire(16);
        auto elsewhere = pool.acquire(16);
        // Joined at once, so this return happens while the pool still exists; survivor covers the
        // other case.
        std::thread([buffer = std::move(elsewhere)]() mutable { buffer.reset(); }).join();
    }
    (*survivor)[15] = 7;
    survivor.reset();  // the pool is gone: freed, not returned
    SUCCEED();
}

}  // namespace
}  // namespace quill
