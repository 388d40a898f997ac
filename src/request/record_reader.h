// Typed reading of the keys of one JSON object, with error messages that carry the
// key's path in the request ("triggers[1].cropFunction.xPercent").
//
// A reader keeps the first failure and skips every later read, so a record is read
// field by field and checked once with `finish()`. Values that fail leave their output
// untouched. Not thread-safe; one reader per record being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace quill::request {

// "parent.key", or just "key" at the top level.
std::string member_path(const std::string& parent, std::string_view key);
// "parent[index]".
std::string element_path(const std::string& parent, std::size_t index);

class RecordReader {
public:
    // Reads the record `value` found at `path` (empty for the request itself); fails
    // unless `value` is a JSON object.
    static Result<RecordReader> open(const nlohmann::json& value, std::string path);

    // JSON string.
    void read(std::string_view key, std::string& out);
    // JSON integer in 0..4294967295.
    void read(std::string_view key, std::uint32_t& out);
    // JSON integer in 0..255.
    void read(std::string_view key, std::uint8_t& out);
    // Any JSON number.
    void read(std::string_view key, double& out);
    // JSON true or false.
    void read(std::string_view key, bool& out);
    // JSON true or false when the key is present; `out` unchanged when it is absent.
    void read_optional(std::string_view key, bool& out);

    // A nested record, read by `parse(value, path)`.
    template <typename Record>
    using RecordParser = std::function<Result<Record>(const nlohmann::json&, const std::string&)>;

    template <typename Record>
    void read_record(std::string_view key, Record& out, const RecordParser<Record>& parse) {
        const nlohmann::json* value = find(key);
        if (value == nullptr) return;
        auto record = parse(*value, member_path(path_, key));
        if (!record) return keep(std::move(record.error()));
        out = std::move(*record);
    }

    // A JSON array of nested records, each read by `parse(element, path)`.
    template <typename Record>
    void read_list(std::string_view key, std::vector<Record>& out, const RecordParser<Record>& parse) {
        const nlohmann::json* value = find(key);
        if (value == nullptr) return;
        const std::string list_path = member_path(path_, key);
        if (!value->is_array()) return keep(type_error(list_path, "an array", *value));
        std::vector<Record> records;
        records.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            auto record = parse((*value)[i], element_path(list_path, i));
            if (!record) return keep(std::move(record.error()));
            records.push_back(std::move(*record));
        }
        out = std::move(records);
    }

    // Records a failure of the value already read at `key`, prefixed with its path.
    void check(std::string_view key, const Status& status);

    // The first failure of any read, or success.
    Status finish() const;

    // "<path>: expected <what>, got <description of value>".
    static Error type_error(const std::string& path, std::string_view expected, const nlohmann::json& value);

private:
    RecordReader(const nlohmann::json& object, std::string path) : object_(&object), path_(std::move(path)) {}

    // The value at `key`, or null after recording a missing-field failure (or an
    // earlier failure).
    const nlohmann::json* find(std::string_view key);
    std::optional<std::uint64_t> read_unsigned(std::string_view key, std::uint64_t max, std::string_view expected);
    void keep(Error error);

    const nlohmann::json* object_;
    std::string path_;
    std::optional<Error> failure_;
};

}  // namespace quill::request
