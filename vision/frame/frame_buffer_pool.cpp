/*
 * Lends out pixel buffers whose shared_ptr deleter puts them back on a locked idle list, to be
 * reused by a later acquire() of the same size.
 */
#include "vision/frame/frame_buffer_pool.h"

namespace quill {

FrameBufferPool::FrameBufferPool(std::size_t max_idle) : idle_(std::make_shared<Idle>()) {
    idle_->max_idle = max_idle;
}

std::shared_ptr<PixelBytes> FrameBufferPool::acquire(std::size_t size) {
    std::unique_ptr<PixelBytes> buffer;
    {
        std::lock_guard lock(idle_->mutex);
        while (!idle_->buffers.empty() && !buffer) {
            buffer = std::move(idle_->buffers.back());
            idle_->buffers.pop_back();
            // Idle buffers of another size are freed on the way, so a size change empties out the
            // old ones.
            if (buffer->size() != size) buffer.reset();
        }
    }
    if (!buffer) buffer = std::make_unique<PixelBytes>(size);

    // The deleter holds the list weakly, so outstanding buffers do not keep it alive.
    std::weak_ptr<Idle> home = idle_;
    return std::shared_ptr<PixelBytes>(buffer.release(), [home](PixelBytes* returned) {
        std::unique_ptr<PixelBytes> owned(returned);
        if (auto idle = home.lock()) {
            std::lock_guard lock(idle->mutex);
            if (idle->buffers.size() < idle->max_idle) idle->buffers.push_back(std::move(owned));
        }
    });
}

}  // namespace quill
