// Worker threads that run wrapped triggers off the pipeline thread.
//
// Threads: a TriggerThread owns the sending end of a queue of 100 commands and the
// worker thread that drains it in arrival order. The worker ends on a stop
// command or when the queue's producers are closed; the TriggerThread joins it
// when the last reference goes (after the worker has drained what was queued
// before). `wait_exited` lets an owner wait for the drain earlier.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>

#include "common/bounded_queue.h"
#include "vision/dispatch/frame_trigger.h"

namespace quill {

inline constexpr std::size_t kTriggerQueueCapacity = 100;

// Either "run `trigger` on `frame`" or, with no trigger, "stop".
struct TriggerCommand {
    Frame frame;  // shares the pixels read-only
    SharedTrigger trigger;

    static TriggerCommand stop() { return {}; }
    bool is_stop() const { return trigger == nullptr; }
};

class TriggerThread {
public:
    ~TriggerThread();
    TriggerThread(const TriggerThread&) = delete;
    TriggerThread& operator=(const TriggerThread&) = delete;

    // Queues a command, waiting while 100 are queued. Error "sending on a closed
    // channel" when the worker is gone.
    Status send(TriggerCommand command);
    Status send_stop();
    // Drops every queued frame and every frame sent from now on; a stop command
    // still ends the worker. For a run that was stopped: nobody waits for its
    // results. Any thread, the worker's own included.
    void discard_frames();
    // Blocks until the worker has logged its exit line.
    void wait_exited() const { exited_.wait(); }
    // Waits at most `timeout`; true when the worker has exited.
    bool wait_exited_for(std::chrono::milliseconds timeout) const {
        return exited_.wait_for(timeout) == std::future_status::ready;
    }

private:
    friend Result<std::shared_ptr<TriggerThread>> spawn_trigger_thread();
    TriggerThread(std::shared_ptr<BoundedQueue<TriggerCommand>> queue, std::shared_ptr<std::atomic<bool>> discarding,
                  std::shared_future<void> exited, std::thread worker)
        : queue_(std::move(queue)),
          discarding_(std::move(discarding)),
          exited_(std::move(exited)),
          worker_(std::move(worker)) {}

    std::shared_ptr<BoundedQueue<TriggerCommand>> queue_;
    std::shared_ptr<std::atomic<bool>> discarding_;  // shared with the worker
    std::shared_future<void> exited_;
    std::thread worker_;
};

using SharedTriggerThread = std::shared_ptr<TriggerThread>;

// Creates the queue and starts its worker. An Error when the thread cannot start.
Result<SharedTriggerThread> spawn_trigger_thread();

// Runs `trigger` on `thread`: on_frame queues a shared copy of the frame and
// returns at once (waiting only for room in the queue).
class AsyncTrigger final : public FrameTrigger {
public:
    AsyncTrigger(SharedTrigger wrapped, SharedTriggerThread worker)
        : trigger(std::move(wrapped)), thread(std::move(worker)) {}
    Status on_frame(const Frame& frame) override;

    SharedTrigger trigger;
    SharedTriggerThread thread;
};

}  // namespace quill
