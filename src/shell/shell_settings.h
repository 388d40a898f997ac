// The shell's deployment settings: updater endpoint and key, the hosts the
// content-security policy admits by role, and the addresses the interface shows.
//
// Each has a build-time value (CMake cache variables QUILL_SETTING_*, all empty
// by default) that the environment variable of the same name overrides, so a
// deployment or a test can point the updater at its own server. Read once at
// start-up; read-only afterwards.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill::shell {

struct ShellSettings {
    // The updater's JSON document ("https://host/download/latest.json"); empty
    // means the updater always reports "up to date".
    std::string updater_endpoint;
    // The minisign public key: base64 of the two-line key file (152 characters).
    std::string updater_public_key;

    // Hosts for the content-security policy, by role (space-separated in the
    // setting).
    std::vector<std::string> telemetry_script_hosts;
    std::vector<std::string> telemetry_ingest_hosts;
    std::string ocr_data_mirror;

    // Values the interface reads with "shell:settings".
    std::string telemetry_app_id;
    std::string telemetry_asset_base;
    std::string product_site;
    std::string download_page;
    std::string chat_invite;

    static ShellSettings from_build_and_environment();

    // What the page may see (never the key or anything secret).
    nlohmann::json for_interface() const;
};

}  // namespace quill::shell
