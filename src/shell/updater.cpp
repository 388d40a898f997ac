/*
 * Fetches a JSON release document over HTTP, compares its version with the current one and, on
 * install, swaps in the downloaded executable. The file-local helpers split the work: one fetches
 * a whole body into memory, one turns text into an offer, one splits versions into numbers.
 * install() starts from a fresh check() instead of taking an offer from the caller, then parses
 * the key, downloads, verifies and writes, in that order. Every failure comes back as an Error
 * value, and install() also passes its text to the callback.
 */
#include "shell/updater.h"

#include <charconv>
#include <chrono>
#include <vector>

#include <httplib.h>

#include "shell/atomic_file.h"
#include "shell/minisign.h"

namespace quill::shell {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(15);
constexpr auto kReadTimeout = std::chrono::seconds(60);

// Splits on dots after dropping one leading "v", so "v0.13.10" gives {0, 13, 10}. A piece that
// does not start with a number counts as 0, because from_chars then leaves value as it was. An
// empty string gives {0}.
std::vector<long> version_parts(const std::string& version) {
    std::vector<long> parts;
    std::size_t start = version.rfind('v', 0) == 0 ? 1 : 0;
    while (start <= version.size()) {
        const auto end = version.find('.', start);
        const auto piece = version.substr(start, end == std::string::npos ? std::string::npos : end - start);
        long value = 0;
        std::from_chars(piece.data(), piece.data() + piece.size(), value);  // "3-beta" reads as 3
        parts.push_back(value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// Fetches `url` (http or https) whole; the Error names the address.
Result<std::string> http_get(const std::string& url) {
    const auto scheme_end = url.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return fail("unsupported update address: " + url);
    const auto path_start = url.find('/', scheme_end + 3);
    const std::string origin = url.substr(0, path_start);
    const std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);

    httplib::Client client(origin);
    if (!client.is_valid()) return fail("invalid update address: " + url);
    client.set_follow_location(true);
    client.set_connection_timeout(kConnectTimeout);
    client.set_read_timeout(kReadTimeout);
    const auto response = client.Get(path);
    if (!response) return fail("could not reach " + url + ": " + httplib::to_string(response.error()));
    if (response->status != 200) return fail("could not download " + url + ": HTTP status " + std::to_string(response->status));
    return response->body;
}

Result<UpdateOffer> parse_offer(const std::string& text, const std::string& endpoint) {
    // With exceptions turned off, bad JSON yields a discarded value, which the next line turns
    // into an Error.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("the update document at " + endpoint + " is not a JSON object");
    UpdateOffer offer;
    for (auto [key, field] : {std::pair{"version", &offer.version}, std::pair{"url", &offer.url},
                              std::pair{"signature", &offer.signature}}) {
        // contains() must come first: json is const, and operator[] on a const object requires the
        // key to exist.
        if (!json.contains(key) || !json[key].is_string() || json[key].get<std::string>().empty()) {
            return fail(std::string("the update document at ") + endpoint + " has no " + key);
        }
        *field = json[key].get<std::string>();
    }
    if (json.contains("notes") && json["notes"].is_string()) offer.notes = json["notes"];
    if (json.contains("date") && json["date"].is_string()) offer.date = json["date"];
    return offer;
}

}  // namespace

nlohmann::json UpdateOffer::manifest() const {
    return {{"version", version}, {"notes", notes}, {"date", date}, {"body", notes}};
}

bool is_newer_version(const std::string& offered, const std::string& current) {
    auto a = version_parts(offered);
    auto b = version_parts(current);
    // Pads the shorter list with zeros, so "1.2" equals "1.2.0" and is not newer. The vectors then
    // compare number by number from the left, which puts 10 above 2.
    a.resize(std::max(a.size(), b.size()));
    b.resize(a.size());
    return a > b;
}

Updater::Updater(std::string endpoint, std::string public_key_setting, std::string current_version,
                 std::filesystem::path executable)
    : endpoint_(std::move(endpoint)),
      public_key_setting_(std::move(public_key_setting)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)) {}

Result<std::optional<UpdateOffer>> Updater::check() {
    if (endpoint_.empty()) return std::optional<UpdateOffer>();
    auto text = http_get(endpoint_);
    if (!text) return fail(text.error());
    auto offer = parse_offer(*text, endpoint_);
    if (!offer) return fail(offer.error());
    if (!is_newer_version(offer->version, current_version_)) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(std::move(*offer));
}

Status Updater::install(const UpdateStatusCallback& report) {
    std::lock_guard lock(mutex_);
    const auto failed = [&](Error error) -> Status {
        // Report before the move on the next line, which may empty the message.
        report("ERROR", error.message);
        return fail(std::move(error));
    };
    auto offer = check();
    if (!offer) return failed(offer.error());
    // The outer Result holds a failure, the inner optional an absent offer; this tests the inner
    // one.
    if (!*offer) {
        report("DONE", "");
        return {};
    }
    report("PENDING", "");
    auto key = parse_minisign_public_key_setting(public_key_setting_);
    if (!key) return failed(key.error());
    auto executable = http_get((*offer)->url);
    if (!executable) return failed(executable.error());
    // Checks the same in-memory bytes that are written below, so nothing reaches the disk before
    // the signature has passed.
    if (auto verified = verify_minisign(*executable, (*offer)->signature, *key); !verified) {
        return failed(verified.error());
    }
    if (auto replaced = write_file_atomically(executable_, *executable, 0755); !replaced) {
        return failed(replaced.error());
    }
    report("DONE", "");
    return {};
}

}  // namespace quill::shell
