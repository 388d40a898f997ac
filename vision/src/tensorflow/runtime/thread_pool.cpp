/*
 * Splits an index range into chunks shared between an Eigen pool and the calling thread, which
 * counts as one of the threads, runs the first chunk itself and then waits for the others.
 */
#include "thread_pool.h"

#include <algorithm>

#define EIGEN_USE_THREADS
#include <unsupported/Eigen/CXX11/ThreadPool>

namespace quill::tf {

ThreadPool::ThreadPool(int threads) : threads_(std::max(1, threads)) {
    if (threads_ > 1) pool_ = std::make_unique<Eigen::ThreadPool>(threads_ - 1);
}

ThreadPool::~ThreadPool() = default;

void ThreadPool::parallel_for(std::int64_t n, const std::function<void(std::int64_t, std::int64_t)>& body,
                              int chunks_per_thread) const {
    if (n <= 0) return;
    const std::int64_t chunks = std::min<std::int64_t>(n, static_cast<std::int64_t>(threads_) * chunks_per_thread);
    if (!pool_ || chunks <= 1) {
        body(0, n);
        return;
    }
    // Neighbouring chunks share a bound, leaving no gap: n = 10 in 4 chunks gives 0, 2, 5, 7, 10.
    auto bounds = [&](std::int64_t c) { return n * c / chunks; };
    Eigen::Barrier barrier(static_cast<unsigned>(chunks - 1));
    for (std::int64_t c = 1; c < chunks; ++c) {
        pool_->Schedule([&, c] {
            body(bounds(c), bounds(c + 1));
            barrier.Notify();
        });
    }
    body(bounds(0), bounds(1));
    // The tasks refer to locals of this call, so it must not return before all have notified.
    barrier.Wait();
}

}  // namespace quill::tf
