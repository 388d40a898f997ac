// The self-updater: asks one endpoint for the latest release, and installs it
// by replacing the running executable once its minisign signature checks out.
//
// The endpoint serves a JSON document:
//   {"version": "0.14.0", "notes": "...", "date": "2027-01-02",
//    "url": "https://.../quilldrake", "signature": "<text of the .minisig file>"}
// `url` is the new executable itself, signed with the key of the settings.
//
// Threading: check() and install() block on the network; call them from a
// background thread. One Updater serialises its own calls.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace quill::shell {

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;

    // What the interface sees: {version, notes, date, body} (body = notes).
    nlohmann::json manifest() const;
};

// "PENDING", "DONE" or "ERROR" (with the error text).
using UpdateStatusCallback = std::function<void(const std::string& status, const std::string& error)>;

class Updater {
public:
    // An empty endpoint means there is never an update. `executable` is the
    // file an install replaces.
    Updater(std::string endpoint, std::string public_key_setting, std::string current_version,
            std::filesystem::path executable);

    // The offer when the endpoint names a newer version than ours; nothing when
    // up to date or unconfigured. An Error when the endpoint cannot be read.
    Result<std::optional<UpdateOffer>> check();

    // Checks again, downloads the offered executable, verifies its signature and
    // replaces ours atomically. Reports PENDING before the download, then DONE or
    // ERROR; on any failure the running executable is left untouched. Up to date
    // reports DONE without touching anything.
    Status install(const UpdateStatusCallback& report);

private:
    std::string endpoint_;
    std::string public_key_setting_;
    std::string current_version_;
    std::filesystem::path executable_;
    std::mutex mutex_;
};

// True when dotted version `offered` is newer than `current` ("0.13.10" > "0.13.2").
bool is_newer_version(const std::string& offered, const std::string& current);

}  // namespace quill::shell
