/*
 * Turns the members of one JSON object into typed C++ values and words the error when one does not
 * fit. Each typed read looks its key up through find(), checks the kind of value and hands a
 * mismatch to keep(), which stores it in failure_. Once failure_ is set, find() returns null, so a
 * caller can chain reads without testing each one, but must ask finish() before using the record.
 * The reader only points at the JSON object, which must outlive it.
 */
#include "request/record_reader.h"

#include <limits>

namespace quill::request {

namespace {

// What a refused value was, for error messages: numbers as written, other kinds by name.
std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return value.dump();
        default:
            return value.type_name();
    }
}

}  // namespace

// With parent "triggers[0]" and key "parser" this gives "triggers[0].parser"; an empty parent adds
// no leading dot.
std::string member_path(const std::string& parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    return parent + "." + std::string(key);
}

std::string element_path(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

Result<RecordReader> RecordReader::open(const nlohmann::json& value, std::string path) {
    if (!value.is_object()) {
        // The request itself has no path, so the usual message would start with a bare colon.
        if (path.empty()) return fail("job request: expected an object, got " + describe(value));
        return fail(type_error(path, "an object", value));
    }
    return RecordReader(value, std::move(path));
}

Error RecordReader::type_error(const std::string& path, std::string_view expected, const nlohmann::json& value) {
    return Error(path + ": expected " + std::string(expected) + ", got " + describe(value));
}

const nlohmann::json* RecordReader::find(std::string_view key) {
    // Null stands for an absent key as well as an earlier failure, so callers simply return. A key
    // holding JSON null still yields a pointer and is refused by the caller's type check.
    if (failure_) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end()) {
        keep(Error("missing field " + member_path(path_, key)));
        return nullptr;
    }
    return &*it;
}

void RecordReader::keep(Error error) {
    if (!failure_) failure_ = std::move(error);
}

void RecordReader::read(std::string_view key, std::string& out) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return;
    if (!value->is_string()) return keep(type_error(member_path(path_, key), "a string", *value));
    out = value->get<std::string>();
}

std::optional<std::uint64_t> RecordReader::read_unsigned(std::string_view key, std::uint64_t max,
                                                         std::string_view expected) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    // The JSON reader keeps numbers written with a fraction or an exponent as floats,
    // so only its two integer kinds qualify; "-0" arrives as a signed zero.
    std::optional<std::uint64_t> number;
    if (value->is_number_unsigned()) {
        number = value->get<std::uint64_t>();
    } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        number = static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    // No number means a fraction, a negative or another kind of value. The range test keeps the
    // callers' narrowing casts exact: 256 for an 8-bit field is refused here, where the cast would
    // have made it 0.
    if (!number || *number > max) {
        keep(type_error(member_path(path_, key), expected, *value));
        return std::nullopt;
    }
    return number;
}

void RecordReader::read(std::string_view key, std::uint32_t& out) {
    if (auto number = read_unsigned(key, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer")) {
        out = static_cast<std::uint32_t>(*number);
    }
}

void RecordReader::read(std::string_view key, std::uint8_t& out) {
    if (auto number = read_unsigned(key, std::numeric_limits<std::uint8_t>::max(), "an unsigned 8-bit integer")) {
        out = static_cast<std::uint8_t>(*number);
    }
}

void RecordReader::read(std::string_view key, double& out) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return;
    if (!value->is_number()) return keep(type_error(member_path(path_, key), "a number", *value));
    out = value->get<double>();
}

void RecordReader::read(std::string_view key, bool& out) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return;
    if (!value->is_boolean()) return keep(type_error(member_path(path_, key), "a boolean", *value));
    out = value->get<bool>();
}

void RecordReader::read_optional(std::string_view key, bool& out) {
    // Absence has to be tested before read(), which would record the key as missing.
    if (failure_ || object_->find(key) == object_->end()) return;
    read(key, out);
}

void RecordReader::check(std::string_view key, const Status& status) {
    // After an earlier failure the checked field may still hold its untouched default, so its
    // status is ignored.
    if (failure_ || status) return;
    keep(Error(member_path(path_, key) + ": " + status.error().message));
}

Status RecordReader::finish() const {
    if (failure_) return fail(*failure_);
    return {};
}

}  // namespace quill::request
