// quill-bench-write-mobilenet DIR: writes the benchmark MobileNet classifier as a
// saved model into DIR, for whole-job benchmarks.
#include <cstdio>

#include "mobilenet_model.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quill-bench-write-mobilenet DIR\n");
        return 2;
    }
    const double multiply_adds = quill::bench::write_mobilenet(argv[1]);
    std::printf("wrote %s (%.0f million multiply-adds per inference)\n", argv[1], multiply_adds / 1e6);
    return 0;
}
