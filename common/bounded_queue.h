// A bounded multi-producer, single-consumer FIFO with blocking push and pop.
//
// The producers' side ends with close_producers(): the consumer's pop() then
// returns nothing once the queue is drained. When the consumer closes its end
// (close_consumer()), push() fails at once. All members are thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quill {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits while the queue is full. False (item dropped) when the consumer is gone.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return consumer_gone_ || items_.size() < capacity_; });
        if (consumer_gone_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }

    // Waits while the queue is empty. Nothing once every producer is gone and the
    // queue is drained.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !items_.empty() || producers_gone_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return item;
    }

    void close_producers() {
        std::lock_guard lock(mutex_);
        producers_gone_ = true;
        not_empty_.notify_all();
    }

    // Called by the consumer when it stops taking items; queued items are dropped.
    void close_consumer() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            consumer_gone_ = true;
            dropped.swap(items_);
            not_full_.notify_all();
        }
    }

    // Drops every queued item and wakes waiting producers; the queue stays open.
    void clear() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(items_);
            not_full_.notify_all();
        }
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<T> items_;
    bool producers_gone_ = false;
    bool consumer_gone_ = false;
};

}  // namespace quill
