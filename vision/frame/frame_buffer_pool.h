// Recycles frame pixel buffers: a frame's buffer goes back to the pool when the
// last trigger or queue entry lets go of it, so a run allocates (and the kernel
// zero-fills and maps) a handful of buffers instead of one per frame.
//
// acquire() is called on the pipeline thread; buffers come back from any thread.
// The pool may be destroyed before its buffers: they are then simply freed.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "vision/frame/frame.h"

namespace quill {

class FrameBufferPool {
public:
    // Keeps at most `max_idle` returned buffers; more are freed at once, so a burst
    // of queued frames does not pin its peak memory for the rest of the run.
    explicit FrameBufferPool(std::size_t max_idle = 4);

    // A buffer of exactly `size` bytes whose previous contents are unspecified.
    std::shared_ptr<PixelBytes> acquire(std::size_t size);

private:
    struct Idle {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBytes>> buffers;
        std::size_t max_idle;
    };
    std::shared_ptr<Idle> idle_;
};

}  // namespace quill
