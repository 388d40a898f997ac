// The one-message channel from ffmpeg's error-stream reader to the frame reader.
//
// One sender, one receiver, at most one message. When the sender goes away
// without sending, a waiting receiver wakes and learns the channel is closed; when
// the receiver is gone, send() fails. Thread-safe.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/error.h"

namespace quill {

struct OutputSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A usable size, or the reason ffmpeg's size cannot be used.
using SizeMessage = Result<OutputSize>;

namespace detail {
struct SizeChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<SizeMessage> message;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

class SizeChannelSender {
public:
    explicit SizeChannelSender(std::shared_ptr<detail::SizeChannelState> state) : state_(std::move(state)) {}
    SizeChannelSender(SizeChannelSender&&) noexcept = default;
    SizeChannelSender& operator=(SizeChannelSender&&) noexcept = delete;
    ~SizeChannelSender();

    // False when the receiver is gone.
    bool send(SizeMessage message);

private:
    std::shared_ptr<detail::SizeChannelState> state_;
};

class SizeChannelReceiver {
public:
    explicit SizeChannelReceiver(std::shared_ptr<detail::SizeChannelState> state) : state_(std::move(state)) {}
    SizeChannelReceiver(SizeChannelReceiver&&) noexcept = default;
    ~SizeChannelReceiver();

    // Waits for the message; nothing when the sender went away without one.
    std::optional<SizeMessage> receive();

private:
    std::shared_ptr<detail::SizeChannelState> state_;
};

std::pair<SizeChannelSender, SizeChannelReceiver> make_size_channel();

}  // namespace quill
