// The one-operation trigger interface the pipeline drives.
#pragma once

#include <memory>

#include "common/error.h"
#include "vision/frame/frame.h"

namespace quill {

// Implementations are shared (std::shared_ptr) and must accept on_frame from any
// thread. A returned Error stops a synchronous run at that frame; on a worker it
// is logged and the worker goes on.
class FrameTrigger {
public:
    virtual ~FrameTrigger() = default;
    virtual Status on_frame(const Frame& frame) = 0;
};

using SharedTrigger = std::shared_ptr<FrameTrigger>;

}  // namespace quill
