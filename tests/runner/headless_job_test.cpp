// quilldrake-job as a user runs it: a request file, JSON lines out, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "job_fixture.h"
#include "common/platform/process.h"
#include "support/run_process.h"

namespace quill {
namespace {

std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(out);
    // parse throws on a line that is not JSON, which fails the test, so reading the output this
    // way also checks that no log text slipped into it. Empty output gives an empty list.
    for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(HeadlessJob, PrintsEachResultAsAJsonLineAndExitsZero) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 3.0);
    auto request = test::job_request(video.string(), {test::kill_trigger()});
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it.
    std::ofstream(dir / "job.json") << request.dump();

    for (bool from_stdin : {false, true}) {
        // The argument "-" makes the program read the request from standard input; both ways must
        // give the same output.
        auto run = from_stdin ? test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump())
                              : test::run_process(test::bin_dir() / "quilldrake-job", {(dir / "job.json").string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;  // six samples, then done
        EXPECT_EQ(lines.back(), (nlohmann::json{{"event", "done"}, {"payload", true}}));
        // Index 2 is the third sample, taken at 1.0 s for two samples per second, when the word is
        // on screen.
        EXPECT_EQ(lines[2]["event"], "trigger-run");
        EXPECT_EQ(lines[2]["payload"]["triggerId"], "kills");
        EXPECT_EQ(lines[2]["payload"]["frameNum"], 2);
        EXPECT_NE(lines[2]["payload"]["value"].get<std::string>().find("KILL"), std::string::npos);
        // Logs never mix into the event stream.
        EXPECT_NE(run.err.find("[main] Job complete"), std::string::npos);
    }
}

TEST(HeadlessJob, BadRequestsAndFailedJobsExitOneWithTheError) {
    test::TempDir dir;
    struct Case {
        std::string input;
        std::string error;
    };
    // The video named in these requests is not created, so the expected errors have to arise
    // before the decoder would open it.
    auto bad_ai = test::job_request((dir / "v.mp4").string(), {test::trigger_request("x", "image-average", 0, 0, 1, 1)});
    auto no_key = test::job_request((dir / "v.mp4").string(), nlohmann::json::array());
    no_key.erase("inputVideo");
    const Case cases[] = {
        {bad_ai.dump(), "unknown ai type: image-average"},
        {no_key.dump(), "inputVideo"},
        {"{not json", "invalid job request"},
        // A NUL would cut the path short for the decoder and name another file.
        {test::job_request((dir / "v.mp4").string() + std::string(1, '\0') + "junk", nlohmann::json::array()).dump(),
         "inputVideo: expected a file path, got text containing a NUL character"},
    };
    for (const auto& c : cases) {
        auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, c.input);
        EXPECT_EQ(run.exit_code, 1) << c.input;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // A request refused before the job starts prints no events, not even "done".
        EXPECT_EQ(run.out, "");
    }
    // Request files that cannot be read end with a clear error, never a crash or
    // unbounded memory.
    std::filesystem::create_directory(dir / "folder.json");
    // The last entry is a device that supplies zeros without end, so reading can stop only because
    // of the size limit.
    const std::pair<std::string, std::string> files[] = {
        {(dir / "none.json").string(), "No such file or directory"},
        {(dir / "folder.json").string(), "Is a directory"},
        {"/dev/zero", "larger than the limit of 4 MiB"},
    };
    for (const auto& [path, reason] : files) {
        auto run = test::run_process(test::bin_dir() / "quilldrake-job", {path}, "", std::chrono::seconds(60));
        EXPECT_EQ(run.exit_code, 1) << path;
        // The whole of standard error is compared, so an additional log line would fail the test
        // as well.
        EXPECT_EQ(run.err, "cannot read job request " + path + ": " + reason + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(HeadlessJob, VideosThatCannotBeDecodedReportJobFailedBeforeDone) {
    test::TempDir dir;
    // Serves only as the source of the truncated file below and is not itself given to a job.
    auto video = test::make_kill_video(dir / "good.mp4", 3.0);
    std::filesystem::create_directory(dir / "folder.mp4");
    std::ofstream(dir / "empty.mp4").close();
    std::ofstream(dir / "notes.mp4") << "these are not video frames";
    {
        // The block closes both streams at its end, so the shortened copy, the first third of the
        // bytes, is fully written before a job opens it.
        std::ifstream whole(video, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), {});
        std::ofstream(dir / "truncated.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    // Two seconds of a sine tone give a well-formed file without a video stream, a different case
    // from damaged or empty data.
    auto audio = test::run_process(test::bin_dir() / "ffmpeg",
                                   {"-v", "error", "-f", "lavfi", "-i", "sine=d=2", "-y", (dir / "audio.mp4").string()});
    ASSERT_EQ(audio.exit_code, 0) << audio.err;
    // Names ffmpeg would otherwise read as its standard input or as a network
    // address: the job's control pipe must stay untouched and nothing connects out.
    const std::string inputs[] = {
        (dir / "missing.mp4").string(), (dir / "folder.mp4").string(), (dir / "empty.mp4").string(),
        (dir / "truncated.mp4").string(), (dir / "notes.mp4").string(), (dir / "audio.mp4").string(),
        "-", "pipe:0", "http://127.0.0.1:9/video.mp4",
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        auto request = test::job_request(input, {test::kill_trigger()});
        auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump(), std::chrono::seconds(60));
        // The time limit turns a hang, such as a decoder waiting for input, into a failure of the
        // test.
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        auto lines = json_lines(run.out);
        // The next line indexes the entry before the last, which needs two lines to exist.
        ASSERT_GE(lines.size(), 2u) << run.out;
        const auto& failed = lines[lines.size() - 2];
        EXPECT_EQ(failed["event"], "job-failed");
        const std::string error = failed["payload"]["error"].get<std::string>();
        EXPECT_EQ(error.rfind("pipeline should complete: ", 0), 0u) << error;
        EXPECT_EQ(lines.back(), (nlohmann::json{{"event", "done"}, {"payload", true}}));
        // The text sent in the event must also appear in the log, for someone who reads just
        // standard error.
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    }
}

TEST(HeadlessJob, AZeroOrNegativeRateSamplesTwiceASecondWithAWarning) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 2.0);
    for (double rate : {0.0, -1.0}) {
        auto request = test::job_request(video.string(), nlohmann::json::array(), rate);
        auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find("is not a positive number; sampling 2 frames per second instead"), std::string::npos)
            << run.err;
        // The filter in the logged decoder command shows the rate really used, not merely the one
        // the warning promises.
        EXPECT_NE(run.err.find("fps=2:round=up"), std::string::npos) << run.err;
    }
}

TEST(HeadlessJob, ARateAboveTheVideosFrameRateSamplesEachFrameOnceWithAMessage) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 2.0);  // 10 frames per second
    auto request = test::job_request(video.string(), {test::kill_trigger()}, 1000.0);
    auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("[main] samplesPerSecond 1000 is above the video's frame rate of 10; sampling 10 frames "
                           "per second instead"),
              std::string::npos)
        << run.err;
    // Two seconds at 10 frames per second are 20 frames, numbered from 0, so the last is at 19 /
    // 10 = 1.9 s. An uncapped rate of 1000 would ask for about 2000 samples.
    std::vector<double> timestamps;
    for (const auto& line : json_lines(run.out)) {
        if (line["event"] == "trigger-run") timestamps.push_back(line["payload"]["timestamp"].get<double>());
    }
    ASSERT_EQ(timestamps.size(), 20u);
    std::sort(timestamps.begin(), timestamps.end());
    EXPECT_DOUBLE_EQ(timestamps[19], 1.9);
}

// Reads `fd` until it holds at least one line.
std::string read_first_line(int fd) {
    std::string out;
    char buffer[4096];
    while (out.find('\n') == std::string::npos) {
        auto n = ::read(fd, buffer, sizeof buffer);
        // End of input or an error ends the loop with whatever has arrived, possibly nothing, so a
        // caller has to check for an empty result.
        if (n <= 0) break;
        // One read can bring several lines or part of the next, so the result may go beyond the
        // first newline.
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Reads `fd` to its end on a thread of its own; get() joins it.
class Drain {
public:
    // Reading in the background keeps the pipe from filling up, which would block the child in its
    // next write. The descriptor is not owned and must stay open until the thread has ended.
    explicit Drain(int fd)
        : thread_([this, fd] {
              char b[4096];
              for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) {
                  // The lock covers the append and not the read, so wait_for can search the text
                  // while this thread is blocked waiting for more.
                  std::lock_guard lock(mutex_);
                  text_.append(b, static_cast<std::size_t>(n));
              }
          }) {}
    ~Drain() {
        // Destroying a thread that is still joinable would terminate the program. The join returns
        // once the writing end of the pipe is closed, so the child must have ended or be about to.
        if (thread_.joinable()) thread_.join();
    }
    // Waits up to 60 s for `text` to arrive.
    bool wait_for(const std::string& text) {
        // 600 rounds of 100 ms. The lock is released before each sleep so that the reader can add
        // text in between.
        for (int i = 0; i < 600; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (text_.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    const std::string& get() {
        // After the join nothing writes the text any more, so the reference can be returned
        // without the lock. A second call skips the join.
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the mutex and the text.
    std::thread thread_;
};

// The wait status once `pid` has ended, waiting at most `limit`; a child still
// running then is killed and nothing returned.
std::optional<int> wait_within(pid_t pid, std::chrono::seconds limit) {
    // The steady clock is not affected by changes to the system time, which could stretch or cut
    // the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is running. The value handed back is the
        // raw wait status, to be read with WIFEXITED and WEXITSTATUS.
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The child has been killed and reaped by now, so its ends of the pipes are closed and
            // a Drain on them can finish.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(HeadlessJob, ClosingStandardOutputStopsTheJob) {
    test::TempDir dir;
    // At 10 samples per second this would give about 1200 results, so plenty are outstanding when
    // the output is closed.
    auto video = test::make_kill_video(dir / "long.mp4", 120.0);
    auto request = test::job_request(video.string(), {test::kill_trigger()}, 10.0);
    std::ofstream(dir / "job.json") << request.dump();

    ignore_sigpipe();
    auto child = spawn_piped((test::bin_dir() / "quilldrake-job").string(), {(dir / "job.json").string()});
    ASSERT_TRUE(child);
    Drain err(child->stderr_pipe.get());
    // Waiting for the first event makes sure the job is running and delivering before its output
    // disappears.
    ASSERT_NE(read_first_line(child->stdout_pipe.get()), "");
    child->stdout_pipe.reset();  // as `quilldrake-job job.json | head -1` does

    // Without the stop this job runs for minutes.
    const auto status = wait_within(child->pid, std::chrono::seconds(120));
    // get() blocks until standard error is closed, so it comes after the wait, which ends the
    // child one way or the other.
    const std::string& log = err.get();
    // A child killed by SIGPIPE would not count as exited, so this also requires that the failed
    // write was handled as an error.
    ASSERT_TRUE(status && WIFEXITED(*status)) << log;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(log.find("[main] events can no longer be delivered (Broken pipe); stopping the job"), std::string::npos)
        << log;
    // Counts the complaints about lost events. The small bound shows that the job stops soon after
    // the first failed write instead of reporting each remaining result.
    std::size_t undelivered = 0;
    for (std::size_t at = 0; (at = log.find("could not deliver", at)) != std::string::npos; ++at) ++undelivered;
    EXPECT_LE(undelivered, 3u) << log;
}

TEST(HeadlessJob, SigtermEndsAJobWhoseDecoderIgnoresTheQuitRequest) {
    // A FIFO nobody writes to: ffmpeg blocks opening it and never reads "q".
    test::TempDir dir;
    const auto fifo = dir / "stream.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto request = test::job_request(fifo.string(), {test::kill_trigger()});
    std::ofstream(dir / "job.json") << request.dump();

    ignore_sigpipe();
    auto child = spawn_piped((test::bin_dir() / "quilldrake-job").string(), {(dir / "job.json").string()});
    ASSERT_TRUE(child);
    // Both pipes are drained from the start, since the test waits on one of them while the child
    // may write to either.
    Drain out(child->stdout_pipe.get());
    Drain err(child->stderr_pipe.get());
    // The signal has to come after the decoder command was logged; sent earlier, it could stop the
    // job before there is a decoder to ask.
    ASSERT_TRUE(err.wait_for("ffmpeg command appears below"));
    ::kill(child->pid, SIGTERM);
    const auto status = wait_within(child->pid, std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status)) << err.get();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << err.get();
    const auto lines = json_lines(out.get());
    // A single line means that neither a result nor "job-failed" came before "done".
    ASSERT_EQ(lines.size(), 1u) << out.get();  // a stop is never a failure
    EXPECT_EQ(lines.back()["event"], "done");
    EXPECT_NE(err.get().find("[ffmpeg] ffmpeg did not quit when asked; terminating it"), std::string::npos);
}

TEST(HeadlessJob, SigtermStopsTheJobWhichStillEndsWithDone) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "long.mp4", 120.0);
    auto request = test::job_request(video.string(), {test::kill_trigger()});
    std::ofstream(dir / "job.json") << request.dump();

    ignore_sigpipe();
    auto child = spawn_piped((test::bin_dir() / "quilldrake-job").string(), {(dir / "job.json").string()});
    ASSERT_TRUE(child);
    // Wait for the first result line, then stop.
    std::string out;
    char buffer[4096];
    while (out.find('\n') == std::string::npos) {
        auto n = ::read(child->stdout_pipe.get(), buffer, sizeof buffer);
        // Zero means the output was closed before a full line arrived, and a negative value means
        // an error; both end the test here.
        ASSERT_GT(n, 0);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child->pid, SIGTERM);
    // Standard error is read and discarded on its own thread. Otherwise a full pipe could block
    // the child while this thread waits for its standard output.
    std::thread drain_err([fd = child->stderr_pipe.get()] {
        char b[4096];
        while (::read(fd, b, sizeof b) > 0) {
        }
    });
    // Appends to the same text, so a line cut off at the end of the first loop is completed before
    // it is parsed.
    for (ssize_t n; (n = ::read(child->stdout_pipe.get(), buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // The thread ends when the child closes standard error, and it must be joined before its
    // object is destroyed.
    drain_err.join();
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto lines = json_lines(out);
    EXPECT_EQ(lines.back()["event"], "done");
    // The whole video would give 120 * 2 = 240 results and "done", so fewer than 200 lines show
    // that the signal cut the job short.
    EXPECT_LT(lines.size(), 200u);
}

}  // namespace
}  // namespace quill
