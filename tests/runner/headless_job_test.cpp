// quilldrake-job as a user runs it: a request file, JSON lines out, exit codes.
#include <gtest/gtest.h>

#include <csignal>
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
    for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(HeadlessJob, PrintsEachResultAsAJsonLineAndExitsZero) {
    test::TempDir dir;
    auto video = test::make_kill_video(dir / "kill.mp4", 3.0);
    auto request = test::job_request(video.string(), {test::kill_trigger()});
    std::ofstream(dir / "job.json") << request.dump();

    for (bool from_stdin : {false, true}) {
        auto run = from_stdin ? test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, request.dump())
                              : test::run_process(test::bin_dir() / "quilldrake-job", {(dir / "job.json").string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;  // six samples, then done
        EXPECT_EQ(lines.back(), (nlohmann::json{{"event", "done"}, {"payload", true}}));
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
    auto bad_ai = test::job_request((dir / "v.mp4").string(), {test::trigger_request("x", "image-average", 0, 0, 1, 1)});
    auto no_key = test::job_request((dir / "v.mp4").string(), nlohmann::json::array());
    no_key.erase("inputVideo");
    const Case cases[] = {
        {bad_ai.dump(), "unknown ai type: image-average"},
        {no_key.dump(), "inputVideo"},
        {"{not json", "invalid job request"},
    };
    for (const auto& c : cases) {
        auto run = test::run_process(test::bin_dir() / "quilldrake-job", {"-"}, c.input);
        EXPECT_EQ(run.exit_code, 1) << c.input;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    auto missing_file = test::run_process(test::bin_dir() / "quilldrake-job", {(dir / "none.json").string()});
    EXPECT_EQ(missing_file.exit_code, 1);
    EXPECT_NE(missing_file.err.find("none.json"), std::string::npos);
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
        ASSERT_GT(n, 0);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child->pid, SIGTERM);
    std::thread drain_err([fd = child->stderr_pipe.get()] {
        char b[4096];
        while (::read(fd, b, sizeof b) > 0) {
        }
    });
    for (ssize_t n; (n = ::read(child->stdout_pipe.get(), buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    drain_err.join();
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto lines = json_lines(out);
    EXPECT_EQ(lines.back()["event"], "done");
    EXPECT_LT(lines.size(), 200u);
}

}  // namespace
}  // namespace quill
