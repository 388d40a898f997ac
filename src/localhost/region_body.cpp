#include "localhost/region_body.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "common/log.h"

namespace quill::localhost {

namespace {

// Shared by httplib's copies of the provider and its releaser.
struct RegionSender {
    std::optional<FileRegion> region;
    std::unique_ptr<char[]> buffer;  // left uninitialised: every byte sent is read first
    std::size_t buffer_size = 0;
};

}  // namespace

void set_region_body(FileRegion region, const std::string& content_type, httplib::Response& out) {
    const auto length = static_cast<std::size_t>(region.length);
    auto sender = std::make_shared<RegionSender>();
    sender->buffer_size = std::min(length, kRegionChunkSize);
    sender->buffer = std::make_unique_for_overwrite<char[]>(sender->buffer_size);
    sender->region.emplace(std::move(region));

    // `offset` counts from the region's start; httplib asks again until the body
    // is complete, the sink refuses, or this returns false.
    auto provide = [sender](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        if (!sender->region) return false;
        const std::size_t count = std::min(remaining, sender->buffer_size);
        const auto got = sender->region->file.read_into(sender->region->start + offset,
                                                        std::span<char>(sender->buffer.get(), count));
        if (!got || *got == 0) {
            log_err("[localhost] Response cut short after " + std::to_string(offset) + " of " +
                    std::to_string(sender->region->length) +
                    " bytes: " + (got ? std::string("the file ended early") : got.error().message) + "\n");
            return false;
        }
        return sink.write(sender->buffer.get(), *got);
    };
    auto release = [sender](bool /*complete*/) {
        sender->region.reset();
        sender->buffer.reset();
    };
    out.set_content_provider(length, content_type, std::move(provide), std::move(release));
}

}  // namespace quill::localhost
