// Tesseract parallelises inside one recognition with OpenMP; with decoding and
// recognition already running side by side, its spinning helper threads only
// steal cores. OpenMP reads its thread limit when it loads, before main, so a
// program that wants one OCR thread must set the variable and start again.
#pragma once

namespace quill {

// When OMP_THREAD_LIMIT is unset: sets it to 1 and re-executes the running program
// with the same arguments (never returns on success). Otherwise, or when the
// re-execution fails, returns and the program goes on as it is.
void run_with_one_openmp_thread(char** argv);

}  // namespace quill
