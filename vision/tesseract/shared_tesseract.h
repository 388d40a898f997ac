// One Tesseract engine shared by every OCR trigger of a run.
//
// SharedTesseract is a mutex-guarded slot holding one engine or nothing; hold it
// through std::shared_ptr (the engine is destroyed with the last reference).
// recognise() may be called from any thread: the lock is held from taking the
// engine out of the slot until putting it back, so recognitions never overlap.
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "vision/imaging/pixel_image.h"
#include "vision/tesseract/recognition_hints.h"

namespace tesseract {
class TessBaseAPI;
}  // namespace tesseract

namespace quill {

// Where missing trained data is fetched from; the file name is appended.
inline constexpr std::string_view kDefaultTessdataMirror = "https://github.com/tesseract-ocr/tessdata/raw/4.00/";

// What the engine read from one image.
struct Recognition {
    std::string text;  // as the engine returned it (invalid UTF-8 replaced by U+FFFD)
    // The engine's lowest word confidence over the words it found, 0..1 (its own
    // 0-100 scale divided by 100); NaN when it found no word. A reading is only
    // as trustworthy as its least certain word.
    double confidence = std::numeric_limits<double>::quiet_NaN();
};

class SharedTesseract {
public:
    struct EngineDeleter {
        void operator()(tesseract::TessBaseAPI* engine) const;
    };
    using EnginePtr = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

    SharedTesseract(EnginePtr engine, std::string data_path, std::string language);
    SharedTesseract(const SharedTesseract&) = delete;
    SharedTesseract& operator=(const SharedTesseract&) = delete;

    // Hands the RGBA image to the engine at 96 pixels per inch and returns its
    // text unchanged (invalid UTF-8 replaced by U+FFFD) with its confidence. `hints` (optional) apply
    // to this call only: the engine's character set and page segmentation are
    // back at their defaults when the lock is released, so triggers sharing the
    // engine never see each other's hints. After a failed hand-over or text
    // retrieval the engine is replaced by a fresh one (same data path and
    // language) before the lock is released; the failing call still returns its
    // Error. With an empty slot: Error "called unwrap() on None".
    Result<Recognition> recognise(const PixelImage& image, const RecognitionHints* hints = nullptr);

    // Whether the slot holds an engine (for diagnostics and tests).
    bool has_engine();

private:
    std::mutex mutex_;
    EnginePtr engine_;  // guarded by mutex_
    const std::string data_path_;
    const std::string language_;
};

// A Tesseract engine initialised from `data_path`/`language`.traineddata with the
// default engine mode and no variables. Errors: "Conversion to CString failed"
// (NUL in an argument), "TessBaseApi failed to initialize".
Result<SharedTesseract::EnginePtr> create_tesseract_engine(const std::string& data_path, const std::string& language);

// Logs the data path and language, downloads `language`.traineddata from
// `mirror_base` when it is missing, and returns a new slot holding an engine.
// Called once per run, on the caller's thread.
Result<std::shared_ptr<SharedTesseract>> init_tesseract_engine(
    const std::string& data_path, const std::string& language,
    const std::string& mirror_base = std::string(kDefaultTessdataMirror));

}  // namespace quill
