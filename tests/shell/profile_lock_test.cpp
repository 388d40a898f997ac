// One application per profile: the lock, and the private store a batch run
// beside an open window works on.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/profile_lock.h"
#include "support/temp_dir.h"

namespace quill::shell {
namespace {

// Takes the profile lock twice on one file, then checks that writing to a private store copy
// leaves the shared file as it was. A second acquire succeeds and reports in_use; it is not an
// error. The lock is let go when its holder goes out of scope.
TEST(ProfileLock, TheSecondHolderLearnsTheProfileIsInUseUntilTheFirstLetsGo) {
    test::TempDir folder;
    // The test doesn't create the Quilldrake folder, so acquire has to.
    const auto file = folder / "Quilldrake/instance.lock";
    {
        auto first = ProfileLock::acquire(file);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_FALSE(first->in_use());
        auto second = ProfileLock::acquire(file);
        ASSERT_TRUE(second) << second.error().message;
        EXPECT_TRUE(second->in_use());
    }
    auto after = ProfileLock::acquire(file);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->in_use());
}

TEST(ProfileLock, APrivateStoreStartsAsACopyAndNeverWritesTheShared) {
    test::TempDir folder;
    const auto shared = folder / "store.json";
    std::ofstream(shared) << R"({"clips":"[]"})";
    auto copy = private_store_copy(shared);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_NE(copy->parent_path(), shared.parent_path());
    std::ofstream(*copy) << R"({"clips":"[1]"})";
    std::stringstream kept;
    kept << std::ifstream(shared).rdbuf();
    EXPECT_EQ(kept.str(), R"({"clips":"[]"})");
    // The copy lies in a folder outside the TempDir, so the test removes it.
    std::filesystem::remove_all(copy->parent_path());

    // Without a shared file the call still succeeds and returns a path where nothing exists yet.
    auto empty = private_store_copy(folder / "missing.json");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(std::filesystem::exists(*empty));
    std::filesystem::remove_all(empty->parent_path());
}

}  // namespace
}  // namespace quill::shell
