// Owns and joins an Eigen thread pool of threads - 1 workers (see thread_pool.h).
#include "vision/tensorflow/runtime/thread_pool.h"

#include <algorithm>
#include <atomic>

#define EIGEN_USE_THREADS
#include <unsupported/Eigen/CXX11/ThreadPool>

namespace quill::tf {

namespace {

// One parallel_for: chunks are claimed from a counter by the caller and the
// helpers alike, so a helper that starts late (a busy machine) finds the work
// already done instead of holding the caller up. Helpers hold the state by
// shared_ptr; they read `body` only for a chunk they claimed, and the caller
// returns only once every chunk has finished.
struct ForState {
    std::int64_t n = 0, chunks = 0;
    const std::function<void(std::int64_t, std::int64_t)>* body = nullptr;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> finished{0};

    void run_chunks() {
        for (;;) {
            const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            (*body)(n * c / chunks, n * (c + 1) / chunks);
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) finished.notify_all();
        }
    }
};

}  // namespace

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
    auto state = std::make_shared<ForState>();
    state->n = n;
    state->chunks = chunks;
    state->body = &body;
    const std::int64_t helpers = std::min<std::int64_t>(threads_ - 1, chunks - 1);
    for (std::int64_t h = 0; h < helpers; ++h) pool_->Schedule([state] { state->run_chunks(); });
    state->run_chunks();
    for (auto done = state->finished.load(std::memory_order_acquire); done < chunks;
         done = state->finished.load(std::memory_order_acquire)) {
        state->finished.wait(done, std::memory_order_acquire);
    }
}

}  // namespace quill::tf
