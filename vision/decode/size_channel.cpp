/*
 * Hands one size message from one thread to another through a mutex-guarded state that both ends
 * co-own, where each end's destructor leaves a flag telling the other that it has gone.
 */
#include "vision/decode/size_channel.h"

namespace quill {

SizeChannelSender::~SizeChannelSender() {
    // A moved-from end holds no state and must not report itself gone.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
    state_->changed.notify_all();
}

bool SizeChannelSender::send(SizeMessage message) {
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return false;
    state_->message = std::move(message);
    state_->changed.notify_all();
    return true;
}

SizeChannelReceiver::~SizeChannelReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
}

std::optional<SizeMessage> SizeChannelReceiver::receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->message.has_value() || state_->sender_gone; });
    // The message is tested before the closed state, so one sent just before the sender went away
    // is still delivered.
    if (!state_->message) return std::nullopt;
    return std::exchange(state_->message, std::nullopt);
}

std::pair<SizeChannelSender, SizeChannelReceiver> make_size_channel() {
    auto state = std::make_shared<detail::SizeChannelState>();
    return {SizeChannelSender(state), SizeChannelReceiver(state)};
}

}  // namespace quill
