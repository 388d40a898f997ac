// One pipeline run over a video with wrapped triggers that do (almost) nothing:
// what the frame source and the workers cost on top of ffmpeg's decode.
//   quill-bench-pipeline VIDEO [TRIGGERS=2] [MILLISECONDS_PER_FRAME=0]
// A per-frame delay makes the worker fall behind so its queue fills, which shows
// the memory bound. Prints frames read, wall seconds and peak resident memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "common/log.h"
#include "vision/dispatch/pipeline.h"
#include "common/platform/executable_dir.h"
#include "vision/dispatch/trigger_thread.h"

namespace {

class IdleTrigger final : public quill::FrameTrigger {
public:
    explicit IdleTrigger(int delay_ms) : delay_ms_(delay_ms) {}
    quill::Status on_frame(const quill::Frame& frame) override {
        if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        checksum_ += frame.rgb()[frame.rgb().size() / 2];
        return {};
    }
    unsigned checksum_ = 0;

private:
    int delay_ms_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quill-bench-pipeline VIDEO [TRIGGERS] [MILLISECONDS_PER_FRAME]\n");
        return 2;
    }
    const int trigger_count = argc > 2 ? std::atoi(argv[2]) : 2;
    const int delay_ms = argc > 3 ? std::atoi(argv[3]) : 0;
    quill::send_log_out_to_stderr();

    auto worker = quill::spawn_trigger_thread();
    if (!worker) return 1;
    quill::PipelineSettings pipeline;
    auto dir = quill::executable_dir();
    pipeline.decode.ffmpeg_path = dir ? (*dir / quill::kFfmpegFileName).string() : "ffmpeg";
    pipeline.decode.input = argv[1];
    for (int i = 0; i < trigger_count; ++i) {
        pipeline.triggers.push_back(std::make_shared<quill::AsyncTrigger>(std::make_shared<IdleTrigger>(delay_ms), *worker));
    }
    std::uint64_t frames = 0;
    pipeline.triggers.push_back(std::make_shared<IdleTrigger>(0));  // counts on the pipeline thread
    struct Counter final : quill::FrameTrigger {
        std::uint64_t* frames;
        explicit Counter(std::uint64_t* f) : frames(f) {}
        quill::Status on_frame(const quill::Frame&) override {
            ++*frames;
            return {};
        }
    };
    pipeline.triggers.push_back(std::make_shared<Counter>(&frames));

    const auto start = std::chrono::steady_clock::now();
    auto run = quill::run_async(std::move(pipeline));
    if (!run) {
        std::fprintf(stderr, "%s\n", run.error().message.c_str());
        return 1;
    }
    auto status = (*run)->join();
    (*worker)->send_stop();
    (*worker)->wait_exited();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("frames=%llu wall_s=%.3f peak_rss_mib=%.1f\n", static_cast<unsigned long long>(frames), seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return status ? 0 : 1;
}
