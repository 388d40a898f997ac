// Triggers for pipeline tests: record what they see, fail or act on chosen frames.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "vision/dispatch/frame_trigger.h"
#include "vision/dispatch/pipeline.h"

namespace quill::test {

class RecordingTrigger : public FrameTrigger {
public:
    std::function<Status(const Frame&)> on_each;  // optional extra behaviour

    Status on_frame(const Frame& frame) override {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        return on_each ? on_each(frame) : Status{};
    }
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<std::uint64_t> frame_nums() const {
        std::vector<std::uint64_t> nums;
        for (const auto& f : frames()) nums.push_back(f.frame_num);
        return nums;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
};

// Joins the pipeline thread, failing the test instead of hanging past `limit`.
inline Status join_within(RunHandle& thread, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto joined = std::async(std::launch::async, [&thread] { return thread.join(); });
    if (joined.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "pipeline thread did not end within " << limit.count() << " s";
        std::abort();
    }
    return joined.get();
}

}  // namespace quill::test
