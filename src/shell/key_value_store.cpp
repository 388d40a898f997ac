#include "shell/key_value_store.h"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "shell/atomic_file.h"
#include "common/log.h"

namespace quill::shell {

namespace {

// A store file read as a JSON object: the text values, and the entries whose
// value is not a text (set aside one by one, the rest still loads). Nothing
// when `text` is not a JSON object at all.
struct ParsedStore {
    std::map<std::string, std::string> values;
    nlohmann::json set_aside = nlohmann::json::object();
};

std::optional<ParsedStore> parse_store(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    ParsedStore store;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) store.values.emplace(key, value.get<std::string>());
        else store.set_aside[key] = value;
    }
    return store;
}

// "<name>.unreadable-<time>", with "-2", "-3"... added when that name is taken,
// so an earlier copy is never replaced.
std::string aside_name(const std::filesystem::path& file) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string base = file.string() + ".unreadable-" + std::to_string(stamp);
    std::string aside = base;
    std::error_code error;
    for (int n = 2; std::filesystem::symlink_status(aside, error).type() != std::filesystem::file_type::not_found; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    return aside;
}

// Writes the entries that are not texts to "<name>.unreadable-<time>" beside the
// store (a JSON object of just those keys) and says so; the store itself loads
// without them. Returns what the page is told.
std::string keep_set_aside_entries(const std::filesystem::path& file, const nlohmann::json& entries) {
    std::string keys;
    for (const auto& [key, value] : entries.items()) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    const bool one = entries.size() == 1;
    const std::string aside = aside_name(file);
    const auto written = write_file_atomically(aside, entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    std::string note = std::string(one ? "The stored value of " : "The stored values of ") + keys + " in " + file.string() +
                       (one ? " was not a text and was set aside" : " were not texts and were set aside");
    if (written) {
        note += std::string(one ? "; it is" : "; they are") + " kept in " + aside + ", everything else loaded";
    } else {
        note += " (it could not be copied: " + written.error().message + "); everything else loaded";
    }
    log_err("[quilldrake] warning: " + note + "\n");
    return note;
}

// Renames an unreadable store file aside (kept, never deleted); returns what the page is told.
std::string move_aside(const std::filesystem::path& file, const std::string& why) {
    const std::string aside = aside_name(file);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    std::string note;
    if (error) {
        note = "The settings file " + file.string() + " " + why + " and could not be moved aside (" + error.message() +
               "); the application started with no stored settings, the file is left as it is";
    } else {
        note = "The settings file " + file.string() + " " + why + "; it is kept as " + aside +
               ", the application started with no stored settings";
    }
    log_err("[quilldrake] warning: " + note + "\n");
    return note;
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    auto text = read_whole_file(file_);
    if (!text) {
        set_aside_.push_back(move_aside(file_, "cannot be read (" + text.error().message + ")"));
        return;
    }
    auto parsed = parse_store(*text);
    if (!parsed) {
        set_aside_.push_back(move_aside(file_, "is not a JSON object"));
        return;
    }
    values_ = std::move(parsed->values);
    if (!parsed->set_aside.empty()) set_aside_.push_back(keep_set_aside_entries(file_, parsed->set_aside));
}

std::vector<std::string> KeyValueStore::set_aside() const {
    std::lock_guard lock(mutex_);
    return set_aside_;
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

Status KeyValueStore::set(const std::string& key, std::string value) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> previous;
    if (auto found = values_.find(key); found != values_.end()) previous = found->second;
    values_[key] = std::move(value);
    auto saved = save_locked();
    if (!saved) {
        if (previous) values_[key] = *previous;
        else values_.erase(key);
    }
    return saved;
}

Status KeyValueStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return {};
    std::string previous = std::move(found->second);
    values_.erase(found);
    auto saved = save_locked();
    if (!saved) values_.emplace(key, std::move(previous));
    return saved;
}

Status KeyValueStore::save_locked() const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error) return fail("cannot create " + file_.parent_path().string() + ": " + error.message());
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values_) json[key] = value;
    return write_file_atomically(file_, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace quill::shell
