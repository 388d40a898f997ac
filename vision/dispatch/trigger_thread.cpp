// Starts the trigger worker threads; each is joined by its TriggerThread.
#include "vision/dispatch/trigger_thread.h"

#include <system_error>
#include <thread>

#include "common/log.h"

namespace quill {

TriggerThread::~TriggerThread() {
    // Must come before the join: closing the producers is what lets the worker's pop() come back
    // empty once the queue is drained. Without it the join could wait forever.
    queue_->close_producers();
    // The worker holds no TriggerThread reference, so this never runs on it.
    if (worker_.joinable()) worker_.join();
}

Status TriggerThread::send(TriggerCommand command) {
    // A discarded command counts as sent, so the pipeline sees no error from a run that is being
    // stopped.
    if (discarding_->load()) return {};
    if (!queue_->push(std::move(command))) return fail(Error::closed_channel());
    return {};
}

Status TriggerThread::send_stop() {
    // Skips the discarding check on purpose, as a stop must reach the worker even when frames are
    // dropped.
    if (!queue_->push(TriggerCommand::stop())) return fail(Error::closed_channel());
    return {};
}

void TriggerThread::discard_frames() {
    // The flag is set before the queue is cleared. A send() that passed its check earlier may
    // still push a frame after the clear, and the worker then drops it by its own check.
    discarding_->store(true);
    queue_->clear();
}

namespace {

void run_worker(const std::shared_ptr<BoundedQueue<TriggerCommand>>& queue, const std::atomic<bool>& discarding) {
    log_out("[trigger_thread] Listening for async trigger commands.\n");
    while (auto command = queue->pop()) {
        if (command->is_stop()) {
            log_out("[trigger_thread] Received stop command.\n");
            break;
        }
        if (discarding.load()) continue;
        auto& run = *command;
        Status status;
        // An exception leaving the thread function would end the process, so a std::exception is
        // turned into a logged error and the worker goes on.
        try {
            status = run.trigger->on_frame(run.frame);
        } catch (const std::exception& error) {
            status = fail(error.what());
        }
        if (!status) log_err("Error in async trigger: " + status.error().message + "\n");
    }
    // From here on push() fails, which send() reports as a closed channel.
    queue->close_consumer();
    log_out("[trigger_thread] Exiting.\n");
}

}  // namespace

Result<SharedTriggerThread> spawn_trigger_thread() {
    auto queue = std::make_shared<BoundedQueue<TriggerCommand>>(kTriggerQueueCapacity);
    auto discarding = std::make_shared<std::atomic<bool>>(false);
    auto exited = std::make_shared<std::promise<void>>();
    std::shared_future<void> exited_future = exited->get_future().share();
    std::thread worker;
    try {
        worker = std::thread([queue, discarding, exited] {
            run_worker(queue, *discarding);
            // Set after run_worker returns, so whoever waits on the future knows the exit line has
            // been logged.
            exited->set_value();
        });
    } catch (const std::system_error& error) {
        return fail(Error::from_errno(error.code().value()));
    }
    return SharedTriggerThread(new TriggerThread(std::move(queue), std::move(discarding), std::move(exited_future), std::move(worker)));
}

Status AsyncTrigger::on_frame(const Frame& frame) {
    // The copy shares the pixel buffer: one read-only buffer however many triggers.
    return thread->send(TriggerCommand{frame, trigger});
}

}  // namespace quill
