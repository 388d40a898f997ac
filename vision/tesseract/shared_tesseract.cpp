/*
 * Keeps one Tesseract engine in a mutex-guarded slot and runs recognitions on it one at a time. At
 * start-up init_tesseract_engine fetches the trained data if the file is absent, builds an engine
 * and wraps it in a SharedTesseract. A recognise call takes the engine out of the slot and passes
 * it to run_engine, which checks the image, applies the hints, reads text and confidence and
 * undoes the hints. On success the engine goes back; on failure it is discarded and another is
 * built from the stored data path and language.
 */
#include "vision/tesseract/shared_tesseract.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include <tesseract/capi.h>

#include "common/log.h"
#include "vision/tesseract/traineddata_download.h"
#include "common/utf8.h"

namespace quill {

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kSourceResolution = 96;

// The checks made before the buffer is handed to the engine.
Status check_image_layout(const PixelImage& image) {
    // Widened to 64 bits so the products cannot wrap; the conditions run left to right, so the
    // total is formed only once both factors are known to fit an int. 100x50 pixels need 400 bytes
    // per line and 20,000 in all; 30000x20000 would need 2,400,000,000, above a 32-bit INT_MAX,
    // and is refused.
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    const std::int64_t bytes_per_line = width * kBytesPerPixel;
    if (width > INT_MAX || height > INT_MAX || bytes_per_line > INT_MAX || height * bytes_per_line > INT_MAX) {
        return fail("Image dimensions exceed computer memory");
    }
    // The engine receives a bare pointer without a length, so a buffer shorter than the declared
    // size would be read past its end. A longer buffer passes.
    if (static_cast<std::int64_t>(image.pixels.size()) < height * bytes_per_line) {
        return fail("Image dimensions exceed image size");
    }
    if (bytes_per_line < width * kBytesPerPixel) return fail("Image width exceeds bytes per line");
    return {};
}

constexpr const char* kCharacterSet = "tessedit_char_whitelist";

// Auto ends up at the mode read from the engine, so hints that carry just a character set leave
// the segmentation unchanged.
TessPageSegMode page_seg_mode(TextLayout layout, TessPageSegMode engine_default) {
    switch (layout) {
        case TextLayout::Line: return tesseract::PSM_SINGLE_LINE;
        case TextLayout::Word: return tesseract::PSM_SINGLE_WORD;
        case TextLayout::Block: return tesseract::PSM_SINGLE_BLOCK;
        case TextLayout::Auto: break;
    }
    return engine_default;
}

// Sets the hints for one recognition; the destructor puts the engine's defaults
// back, whatever way the recognition ends.
class AppliedHints {
public:
    // Without hints engine_ stays null, which turns constructor and destructor into no-ops. The
    // current mode must be read before it is overwritten, because the destructor restores it from
    // default_mode_.
    AppliedHints(TessBaseAPI* engine, const RecognitionHints* hints) : engine_(hints ? engine : nullptr) {
        if (!engine_) return;
        default_mode_ = TessBaseAPIGetPageSegMode(engine_);
        TessBaseAPISetVariable(engine_, kCharacterSet, hints->characters.c_str());
        TessBaseAPISetPageSegMode(engine_, page_seg_mode(hints->layout, default_mode_));
    }
    ~AppliedHints() {
        if (!engine_) return;
        TessBaseAPISetVariable(engine_, kCharacterSet, "");
        TessBaseAPISetPageSegMode(engine_, default_mode_);
    }
    AppliedHints(const AppliedHints&) = delete;
    AppliedHints& operator=(const AppliedHints&) = delete;

private:
    TessBaseAPI* engine_;
    TessPageSegMode default_mode_ = tesseract::PSM_SINGLE_BLOCK;
};

// The lowest confidence of the words of the last recognition, 0..1; NaN without
// words. Reads the engine's results, so call it after the text was retrieved.
double lowest_word_confidence(TessBaseAPI* engine) {
    double lowest = std::numeric_limits<double>::quiet_NaN();
    TessResultIterator* words = TessBaseAPIGetIterator(engine);
    if (words == nullptr) return lowest;
    // Word confidences of 91, 64 and 88 give 0.64. In a do-while, `continue` jumps to the loop
    // condition, so a word without text is skipped and the iterator still advances.
    do {
        char* word = TessResultIteratorGetUTF8Text(words, tesseract::RIL_WORD);
        const bool has_text = word != nullptr && word[0] != '\0';
        // The caller owns this text. has_text is worked out beforehand because `word` dangles from
        // here on.
        TessDeleteText(word);
        if (!has_text) continue;
        const double confidence = std::clamp(TessResultIteratorConfidence(words, tesseract::RIL_WORD) / 100.0, 0.0, 1.0);
        if (!(confidence >= lowest)) lowest = confidence;  // also replaces the initial NaN
    } while (TessResultIteratorNext(words, tesseract::RIL_WORD));
    TessResultIteratorDelete(words);
    return lowest;
}

// `applied` is created after the layout check and lives until the function returns, so the hints
// cover the whole recognition and are undone while the caller still owns the engine.
Result<Recognition> run_engine(TessBaseAPI* engine, const PixelImage& image, const RecognitionHints* hints) {
    if (auto layout = check_image_layout(image); !layout) return fail(layout.error());
    const AppliedHints applied(engine, hints);
    const int width = static_cast<int>(image.width);
    TessBaseAPISetImage(engine, image.pixels.data(), width, static_cast<int>(image.height), kBytesPerPixel,
                        width * kBytesPerPixel);
    // Has to follow TessBaseAPISetImage, since the resolution belongs to the image currently set.
    TessBaseAPISetSourceResolution(engine, kSourceResolution);
    char* text = TessBaseAPIGetUTF8Text(engine);
    if (text == nullptr) return fail("TessBaseApi get_utf8_text returned null");
    // Braced initialisers run left to right: the text is converted first, then the confidence is
    // read from the same recognition, both before the engine's buffer is freed.
    Recognition recognition{utf8_lossy(text), lowest_word_confidence(engine)};
    TessDeleteText(text);
    return recognition;
}

// The engine takes C strings, which end at the first NUL: "eng", NUL, "x" would silently load
// "eng". Callers refuse such input instead.
bool contains_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

// Defined here because the header only forward-declares the engine type. TessBaseAPIDelete is the
// counterpart of TessBaseAPICreate.
void SharedTesseract::EngineDeleter::operator()(tesseract::TessBaseAPI* engine) const { TessBaseAPIDelete(engine); }

SharedTesseract::SharedTesseract(EnginePtr engine, std::string data_path, std::string language)
    : engine_(std::move(engine)), data_path_(std::move(data_path)), language_(std::move(language)) {}

Result<Recognition> SharedTesseract::recognise(const PixelImage& image, const RecognitionHints* hints) {
    std::lock_guard lock(mutex_);
    // The slot is empty while the engine works, but the lock hides that from other threads.
    // Finding it empty here means there is no engine to use, for instance after a failed rebuild.
    EnginePtr engine = std::move(engine_);
    if (!engine) return fail(Error::missing_value());
    Result<Recognition> text = run_engine(engine.get(), image, hints);
    if (text) {
        engine_ = std::move(engine);
        return text;
    }
    // The engine's state after a failure is unknown: start over with a fresh one.
    engine.reset();
    // The old engine is already freed, so two are not held at once. If this fails the slot stays
    // empty and later calls get the missing-value Error. `text` still carries the original
    // failure.
    if (auto fresh = create_tesseract_engine(data_path_, language_)) {
        engine_ = std::move(*fresh);
    } else {
        log_err("[tesseract] could not recreate the engine: " + fresh.error().message + "\n");
    }
    return text;
}

bool SharedTesseract::has_engine() {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

Result<SharedTesseract::EnginePtr> create_tesseract_engine(const std::string& data_path, const std::string& language) {
    if (contains_nul(data_path) || contains_nul(language)) return fail("Conversion to CString failed");
    SharedTesseract::EnginePtr engine(TessBaseAPICreate());
    // Init3 returns 0 on success. On failure the unique_ptr frees the engine as the function
    // returns.
    if (!engine || TessBaseAPIInit3(engine.get(), data_path.c_str(), language.c_str()) != 0) {
        return fail("TessBaseApi failed to initialize");
    }
    return engine;
}

Result<std::shared_ptr<SharedTesseract>> init_tesseract_engine(const std::string& data_path,
                                                                const std::string& language,
                                                                const std::string& mirror_base) {
    log_out("[tesseract] using datapath " + data_path + "\n");
    log_out("[tesseract] using language " + language + "\n");
    // A path with a NUL cannot name a file: refuse before touching the disk or network.
    if (contains_nul(data_path) || contains_nul(language)) return fail("Conversion to CString failed");

    const std::filesystem::path file = std::filesystem::path(data_path) / (language + ".traineddata");
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A status that cannot be determined counts as a missing file and also leads to the download.
    if (error || !std::filesystem::exists(status)) {
        log_out("[tesseract] could not find traineddata at " + file.string() + "\n");
        log_out("[tesseract] downloading traineddata...\n");
        if (auto downloaded = download_traineddata(file, mirror_base); !downloaded) return fail(downloaded.error());
        log_out("[tesseract] traineddata downloaded!\n");
    } else {
        log_out("[tesseract] found traineddata\n");
    }

    // Only the file's existence was tested above, so contents the engine cannot load surface here
    // as an initialisation Error.
    auto engine = create_tesseract_engine(data_path, language);
    if (!engine) return fail(engine.error());
    return std::make_shared<SharedTesseract>(std::move(*engine), data_path, language);
}

}  // namespace quill
