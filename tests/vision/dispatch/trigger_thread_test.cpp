/*
 * Checks the worker thread that runs triggers away from the caller. An AsyncTrigger ties a trigger
 * to a worker, and its on_frame puts the frame into the worker's queue, which several
 * AsyncTriggers can share. The worker takes commands one at a time until it meets a stop command
 * or its queue is closed. Tests that compare results call send_stop and then wait_exited_for
 * before they look, so that everything queued has been run by then.
 */
#include "vision/dispatch/trigger_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "support/recording_trigger.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using test::RecordingTrigger;

// Makes the smallest possible frame, one pixel of 3 bytes. The pixel value is n cut to 8 bits, and
// the time assumes 2 samples per second.
Frame frame_number(std::uint64_t n) {
    Frame frame;
    frame.width = 1;
    frame.height = 1;
    frame.pixels = std::make_shared<PixelBytes>(3, static_cast<std::uint8_t>(n));
    frame.frame_num = n;
    frame.timestamp = static_cast<double>(n) / 2;
    return frame;
}

TEST(TriggerThread, RunsCommandsInArrivalOrderAcrossTriggers) {
    auto worker = spawn_trigger_thread();
    ASSERT_TRUE(worker);
    std::vector<std::string> seen;
    std::mutex mutex;
    auto record = [&](std::string name) {
        auto trigger = std::make_shared<RecordingTrigger>();
        // The name is captured by value because the parameter is gone once record returns, while
        // the trigger runs later on the worker.
        trigger->on_each = [&, name](const Frame& f) -> Status {
            std::lock_guard lock(mutex);
            seen.push_back(name + std::to_string(f.frame_num));
            return {};
        };
        return trigger;
    };
    AsyncTrigger a(record("a"), *worker);
    AsyncTrigger b(record("b"), *worker);
    // Frames are queued alternately for a and b, so the expected list shows a single shared queue
    // and not one queue per trigger.
    for (std::uint64_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(a.on_frame(frame_number(n)));
        ASSERT_TRUE(b.on_frame(frame_number(n)));
    }
    ASSERT_TRUE((*worker)->send_stop());
    ASSERT_TRUE((*worker)->wait_exited_for(10s));
    EXPECT_EQ(seen, (std::vector<std::string>{"a0", "b0", "a1", "b1", "a2", "b2"}));
}

TEST(TriggerThread, FailingTriggerIsLoggedAndTheWorkerGoesOn) {
    auto worker = spawn_trigger_thread();
    ASSERT_TRUE(worker);
    auto failing = std::make_shared<RecordingTrigger>();
    // The error arises on the worker after on_frame has returned, so the caller sees success and
    // the failure appears only on stderr.
    failing->on_each = [](const Frame& f) -> Status { return fail("bad frame " + std::to_string(f.frame_num)); };
    AsyncTrigger async(failing, *worker);
    testing::internal::CaptureStderr();
    for (std::uint64_t n = 0; n < 3; ++n) ASSERT_TRUE(async.on_frame(frame_number(n)));
    ASSERT_TRUE((*worker)->send_stop());
    ASSERT_TRUE((*worker)->wait_exited_for(10s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in async trigger: bad frame 0\nError in async trigger: bad frame 1\n"
              "Error in async trigger: bad frame 2\n");
    EXPECT_EQ(failing->frames().size(), 3u);
}

TEST(TriggerThread, StopWaitsForRoomAndEveryQueuedCommandRunsFirst) {
    auto worker = spawn_trigger_thread();
    ASSERT_TRUE(worker);
    std::latch release(1);
    std::atomic<int> runs = 0;
    auto slow = std::make_shared<RecordingTrigger>();
    slow->on_each = [&](const Frame&) -> Status {
        release.wait();
        ++runs;
        return {};
    };
    AsyncTrigger async(slow, *worker);
    // One command is being run (blocked), 100 wait in the queue.
    for (std::uint64_t n = 0; n < 101; ++n) ASSERT_TRUE(async.on_frame(frame_number(n)));

    // send_stop blocks while the queue is full, so it runs on a thread of its own and this one
    // stays free to open the latch.
    auto stop = std::async(std::launch::async, [&] { return (*worker)->send_stop(); });
    EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout) << "stop must wait for room";
    // An opened latch stays open, so the remaining 100 commands pass it without waiting.
    release.count_down();
    ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stop.get());
    ASSERT_TRUE((*worker)->wait_exited_for(10s));
    // The stop command stands behind the frames, so all 101 have run before the worker leaves.
    EXPECT_EQ(runs.load(), 101);
}

TEST(TriggerThread, ExitsWhenEverySenderIsGoneAndThenRefusesFrames) {
    testing::internal::CaptureStdout();
    std::shared_future<void> exited;
    {
        auto worker = spawn_trigger_thread();
        ASSERT_TRUE(worker);
        auto copy = *worker;
        EXPECT_TRUE(copy->wait_exited_for(50ms) == false);
        // Dropping both references closes the queue.
        worker->reset();
        ASSERT_TRUE(copy->wait_exited_for(0ms) == false);
        // Watches the object without owning it. If the worker thread itself held a strong
        // reference, the pointer would not expire and the queue would never close.
        std::weak_ptr<TriggerThread> weak = copy;
        copy.reset();
        EXPECT_TRUE(weak.expired());
    }
    // No handle is left to wait on, so the worker gets a fixed time to notice the closed queue and
    // print its last line.
    std::this_thread::sleep_for(300ms);
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[trigger_thread] Exiting.\n"), std::string::npos);
    EXPECT_EQ(out.find("Received stop command"), std::string::npos);

    auto worker = spawn_trigger_thread();
    ASSERT_TRUE(worker);
    ASSERT_TRUE((*worker)->send_stop());
    ASSERT_TRUE((*worker)->wait_exited_for(10s));
    // Still holds a reference to the worker, but its thread has ended, so on_frame must report an
    // error instead of queueing a frame that nobody would run.
    AsyncTrigger orphan(std::make_shared<RecordingTrigger>(), *worker);
    auto status = orphan.on_frame(frame_number(0));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "sending on a closed channel");
}

}  // namespace
}  // namespace quill
