// A fixed set of worker threads for the kernels. parallel_for may be called from
// several threads at once; each call blocks its caller (which does a share of
// the work) until every chunk has run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Eigen {
class ThreadPoolInterface;
}

namespace quill::tf {

class ThreadPool {
public:
    // `threads` >= 1 counts the caller: 1 means everything runs on the caller.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return threads_; }
    // Splits [0, n) into at most `threads() * chunks_per_thread` contiguous
    // ranges and calls body(begin, end) for each.
    void parallel_for(std::int64_t n, const std::function<void(std::int64_t, std::int64_t)>& body,
                      int chunks_per_thread = 1) const;

private:
    int threads_;
    std::unique_ptr<Eigen::ThreadPoolInterface> pool_;
};

}  // namespace quill::tf
