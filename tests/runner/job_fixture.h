// A generated gameplay-like video with known text at known times, and job
// requests over it, for the runner's end-to-end tests.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "runner/event_sink.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace quill::test {

// 640x360, black, 8 s. "KILL" (white, top-left region) from 0.85 s to 2.35 s,
// so samples 2, 3 and 4 show it; "SCORE 42" (yellow, bottom-right region) from
// 4.85 s to the end, from sample 10 on. The edges sit a quarter sample away from
// the sampling instants, so the fps filter's choice of source frame cannot move
// them.
inline std::filesystem::path make_kill_video(const std::filesystem::path& path, double seconds = 8.0) {
    VideoSpec video;
    video.width = 640;
    video.height = 360;
    video.fps = 10;
    video.seconds = seconds;
    video.source = "black";
    video.texts = {{"KILL", 0.85, 2.35, 40, 30, 48, "white", ""}, {"SCORE 42", 4.85, 1e9, 400, 290, 40, "yellow", ""}};
    return make_test_video(path, video);
}

inline nlohmann::json trigger_request(const std::string& id, const std::string& ai, double x, double y, double w,
                                      double h, std::array<int, 3> rgb = {255, 255, 255}) {
    return {{"id", id},
            {"ai", ai},
            {"modelDir", ""},
            {"matchesRequired", 1},
            {"cropFunction",
             {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"xPercent", x}, {"yPercent", y}, {"widthPercent", w},
              {"heightPercent", h}}},
            {"filters", {{{"r", rgb[0]}, {"g", rgb[1]}, {"b", rgb[2]}, {"threshold", 40.0}}}},
            {"parser", {{"_type", "regex"}, {"regex", "(?ims)kill"}}},
            {"children", nlohmann::json::array()},
            {"debug", false}};
}

inline nlohmann::json job_request(const std::string& video, nlohmann::json triggers, double rate = 2.0) {
    return {{"inputVideo", video}, {"outputFolder", "/tmp/"}, {"videoWidth", 640}, {"videoHeight", 360},
            {"samplesPerSecond", rate}, {"triggers", std::move(triggers)}, {"saveScreenshots", false}};
}

// The kill notice region and the score region of make_kill_video.
inline nlohmann::json kill_trigger() { return trigger_request("kills", "tesseract", 2, 3, 35, 25); }
inline nlohmann::json score_trigger() { return trigger_request("score", "stat-tracker", 58, 75, 40, 22, {255, 255, 0}); }

struct Event {
    std::string name;
    nlohmann::json payload;
};

class RecordingSink final : public EventSink {
public:
    Status emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
        return {};
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The text values of one trigger's results, by frame number.
    std::map<std::uint64_t, std::string> texts_of(const std::string& trigger_id) const {
        std::map<std::uint64_t, std::string> texts;
        for (const auto& e : events()) {
            if (e.name == "trigger-run" && e.payload["triggerId"] == trigger_id) {
                texts[e.payload["frameNum"].get<std::uint64_t>()] = e.payload["value"].get<std::string>();
            }
        }
        return texts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

inline bool contains_word(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

}  // namespace quill::test
