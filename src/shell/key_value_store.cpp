#include "key_value_store.h"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "common/log.h"

namespace quill::shell {

namespace {

// The values of a JSON object of texts, or nothing when `text` is anything else.
std::optional<std::map<std::string, std::string>> parse_store(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) return std::nullopt;
        values.emplace(key, value.get<std::string>());
    }
    return values;
}

void move_aside(const std::filesystem::path& file, const std::string& why) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = file;
    aside += ".unreadable-" + std::to_string(stamp);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) {
        log_err("[quilldrake] warning: store " + file.string() + " " + why + " and could not be moved aside (" +
                error.message() + "); starting with an empty store, the file is left as it is\n");
    } else {
        log_err("[quilldrake] warning: store " + file.string() + " " + why + "; kept as " + aside.string() +
                ", starting with an empty store\n");
    }
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    auto text = read_whole_file(file_);
    if (!text) {
        move_aside(file_, "cannot be read (" + text.error().message + ")");
        return;
    }
    auto values = parse_store(*text);
    if (!values) {
        move_aside(file_, "is not a JSON object of texts");
        return;
    }
    values_ = std::move(*values);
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
