/*
 * Checks a pattern by compiling it with PCRE2 and dropping the compiled code, so nothing is
 * matched and no state outlives the call.
 */
#include "request/regex_validation.h"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>

namespace quill::request {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// PCRE2 returns a negative number for an unknown code or a buffer that is too small; the bare code
// is then reported.
std::string error_text(int error_code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(error_code, buffer, sizeof buffer);
    if (length < 0) return "error code " + std::to_string(error_code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

Status validate_regex(std::string_view pattern) {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return fail("regex: out of memory");
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                                                pattern.size(), PCRE2_UTF | PCRE2_ALT_BSUX,
                                                                &error_code, &error_offset, context.get()));
    if (!code) {
        return fail(Error("invalid regex at offset " + std::to_string(error_offset) + ": " + error_text(error_code),
                          ErrorKind::invalid_argument));
    }
    return {};
}

}  // namespace quill::request
