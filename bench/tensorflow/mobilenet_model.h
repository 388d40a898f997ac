// The MobileNet v1 classifier used by the benchmarks (width 0.75, 224 x 224,
// random weights, ~325 million multiply-adds), written with the test writer in
// the classifier contract's shape: input "Image" [1, 224, 224, 3], output
// "Confidences" [1, 1000].
#pragma once

#include <filesystem>

namespace quill::bench {

// Writes the saved model into `dir` (aborts on failure); returns its
// multiply-adds per inference.
double write_mobilenet(const std::filesystem::path& dir);

}  // namespace quill::bench
