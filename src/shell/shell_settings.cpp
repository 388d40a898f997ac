/*
 * Builds the settings by looking up each name in the environment first and falling back to the
 * compiled-in value, then offers the page a reduced JSON view of them. Host settings are split
 * into lists on the way in.
 */
#include "shell/shell_settings.h"

#include <cstdlib>
#include <sstream>

#include "shell_build_settings.h"

namespace quill::shell {

namespace {

std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    // Only an unset variable falls back. One set to empty text wins, so a run can switch off a
    // built-in updater endpoint.
    return value ? value : built_in;
}

// Splits on any run of whitespace: "a.example  b.example" gives two hosts, and blank text gives an
// empty list.
std::vector<std::string> host_list(const std::string& text) {
    std::vector<std::string> hosts;
    std::istringstream words(text);
    for (std::string word; words >> word;) hosts.push_back(word);
    return hosts;
}

}  // namespace

ShellSettings ShellSettings::from_build_and_environment() {
    ShellSettings s;
    s.updater_endpoint = setting("QUILL_SETTING_UPDATER_ENDPOINT", kBuiltUpdaterEndpoint);
    s.updater_public_key = setting("QUILL_SETTING_UPDATER_PUBLIC_KEY", kBuiltUpdaterPublicKey);
    s.telemetry_script_hosts = host_list(setting("QUILL_SETTING_TELEMETRY_SCRIPT_HOSTS", kBuiltTelemetryScriptHosts));
    s.telemetry_ingest_hosts = host_list(setting("QUILL_SETTING_TELEMETRY_INGEST_HOSTS", kBuiltTelemetryIngestHosts));
    s.ocr_data_mirror = setting("QUILL_SETTING_OCR_DATA_MIRROR", kBuiltOcrDataMirror);
    s.telemetry_app_id = setting("QUILL_SETTING_TELEMETRY_APP_ID", kBuiltTelemetryAppId);
    s.telemetry_asset_base = setting("QUILL_SETTING_TELEMETRY_ASSET_BASE", kBuiltTelemetryAssetBase);
    s.product_site = setting("QUILL_SETTING_PRODUCT_SITE", kBuiltProductSite);
    s.download_page = setting("QUILL_SETTING_DOWNLOAD_PAGE", kBuiltDownloadPage);
    s.chat_invite = setting("QUILL_SETTING_CHAT_INVITE", kBuiltChatInvite);
    return s;
}

// The updater's state goes out as the text "true" or "false", so every member is a string.
nlohmann::json ShellSettings::for_interface() const {
    return {
        {"telemetryAppId", telemetry_app_id},
        {"telemetryAssetBase", telemetry_asset_base},
        {"productSite", product_site},
        {"downloadPage", download_page},
        {"chatInvite", chat_invite},
        {"ocrDataMirror", ocr_data_mirror},
        {"updaterConfigured", updater_endpoint.empty() ? "false" : "true"},
    };
}

}  // namespace quill::shell
