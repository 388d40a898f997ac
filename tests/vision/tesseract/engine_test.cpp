// Engine creation from trained data on disk, its log lines and failures, and the
// shared slot's behaviour after a failed recognition.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_http.h"
#include "ocr_fixture.h"
#include "support/temp_dir.h"

namespace quill {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A closed loopback port: any download attempt fails at once.
const std::string kNoMirror = test::mirror_base(test::closed_local_port());

// Keeps the creation result together with everything printed during it, so a test can check both
// after the capture has ended.
struct Captured {
    Result<std::shared_ptr<SharedTesseract>> engine;
    std::string out;
};

// Runs engine creation with stdout captured. The default mirror is a closed port, so a test that
// does not pass its own mirror cannot fetch anything by accident. Captures cannot be nested, so
// callers must not have one open.
Captured init_capturing(const std::string& data_path, const std::string& language,
                        const std::string& mirror = kNoMirror) {
    ::testing::internal::CaptureStdout();
    auto engine = init_tesseract_engine(data_path, language, mirror);
    return Captured{std::move(engine), ::testing::internal::GetCapturedStdout()};
}

TEST(InitTesseractEngineTest, PresentTrainedDataIsUsedWithoutRequest) {
    const std::string data_path = test::tessdata_dir().string();
    const Captured result = init_capturing(data_path, "eng");
    ASSERT_TRUE(result.engine) << result.engine.error().message;
    // The whole output is compared, so an extra line such as a download notice would fail the
    // test.
    EXPECT_EQ(result.out, "[tesseract] using datapath " + data_path +
                              "\n[tesseract] using language eng\n[tesseract] found traineddata\n");
    EXPECT_TRUE((*result.engine)->has_engine());
}

TEST(InitTesseractEngineTest, MissingTrainedDataAndUnreachableMirrorFails) {
    test::TempDir dir;
    const auto data_path = dir.path() / "data" / "tessdata";
    const Captured result = init_capturing(data_path.string(), "eng");
    ASSERT_FALSE(result.engine);
    EXPECT_THAT(result.engine.error().message,
                HasSubstr(kNoMirror + "eng.traineddata"));
    // The output must end at the download notice; the success line may not appear after a failed
    // transfer.
    EXPECT_EQ(result.out, "[tesseract] using datapath " + data_path.string() +
                              "\n[tesseract] using language eng\n[tesseract] could not find traineddata at " +
                              (data_path / "eng.traineddata").string() + "\n[tesseract] downloading traineddata...\n");
    EXPECT_FALSE(std::filesystem::exists(data_path / "eng.traineddata"));
}

TEST(InitTesseractEngineTest, UnusableTrainedDataFailsToInitialize) {
    test::TempDir dir;
    {
        // The inner scope closes the stream, so the text is on disk before the engine looks for
        // it.
        std::ofstream garbage(dir / "eng.traineddata", std::ios::binary);
        garbage << "this is not trained data\n";
    }
    const Captured garbage = init_capturing(dir.path().string(), "eng");
    ASSERT_FALSE(garbage.engine);
    EXPECT_EQ(garbage.engine.error().message, "TessBaseApi failed to initialize");
    // The file counts as found because it exists; its content is only rejected later, when the
    // engine initializes.
    EXPECT_THAT(garbage.out, HasSubstr("[tesseract] found traineddata\n"));
}

TEST(InitTesseractEngineTest, NulInArgumentsIsRejectedBeforeAnyFileAccess) {
    // The explicit length 4 keeps the NUL inside the string. Built from the literal alone, it
    // would end at the NUL and become "en", a valid argument that tests something else.
    const Captured result = init_capturing(test::tessdata_dir().string(), std::string("en\0g", 4));
    ASSERT_FALSE(result.engine);
    EXPECT_EQ(result.engine.error().message, "Conversion to CString failed");
    EXPECT_THAT(result.out, Not(HasSubstr("downloading")));
}

TEST(SharedTesseractTest, EmptySlotReportsMissingEngine) {
    // The path and language are usable, so the null engine is the only reason for the error.
    SharedTesseract empty(nullptr, test::tessdata_dir().string(), "eng");
    auto text = empty.recognise(*prepare_for_ocr(test::hud_frame(), test::headshot_crop(), test::kWhiteText));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "called unwrap() on None");
}

TEST(SharedTesseractTest, FailedHandOverIsReportedAndAFreshEngineServesTheNextFrame) {
    auto created = init_tesseract_engine(test::tessdata_dir().string(), "eng");
    ASSERT_TRUE(created);
    // The first dereference opens the result, the second the shared pointer. The reference stays
    // valid because the result lives until the end of the test.
    SharedTesseract& engine = **created;

    PixelImage short_buffer;
    short_buffer.width = 100;
    short_buffer.height = 100;
    // 100 x 100 pixels at 4 bytes need 40,000 bytes, but 99 rows give 39,600, so the buffer is one
    // row short of its stated size.
    short_buffer.pixels.resize(100 * 99 * 4);
    auto failed = engine.recognise(short_buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Image dimensions exceed image size");
    // The slot must hold an engine again after the error, or the next call would report a missing
    // one.
    EXPECT_TRUE(engine.has_engine());

    // The same shared object reads a valid frame, so one bad image does not spoil later
    // recognitions.
    auto next = engine.recognise(*prepare_for_ocr(test::hud_frame(), test::headshot_crop(), test::kWhiteText));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(test::trimmed(next->text), "HEADSHOT");
}

}  // namespace
}  // namespace quill
