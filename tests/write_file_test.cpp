// The tools' one replacing write: a second write to a name replaces the
// first, a target that cannot be replaced is left as it was, and no
// temporary file is ever left behind or taken from the user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "tools/text/write_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, so a check of the folder's whole listing sees only what
// that test and its writes put there.
class WriteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps two runs of the same test apart when they share the temp
        // directory.
        dir_ = fs::temp_directory_path() / (std::string("fx-write-") + info->name() + "-" +
                                            std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a failed cleanup can't turn into a
        // test failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Lists every entry, folders included, so comparing the whole set also catches a leftover
    // whose name the test can't know.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    static bool write(const std::string& p, const std::string& bytes, std::string* error = nullptr) {
        return writeFileReplacing(p, bytes.data(), bytes.size(), error);
    }

    fs::path dir_;
};

TEST_F(WriteFileTest, ASecondWriteReplacesTheFirstAndLeavesNoTemporary) {
    std::string target = path("out.wav");
    std::string error;
    ASSERT_TRUE(write(target, "first, longer content", &error)) << error;
    ASSERT_TRUE(write(target, "second", &error)) << error;
    EXPECT_EQ(contents(target), "second");
    // Zero bytes must still replace the old content, not count as nothing to do.
    ASSERT_TRUE(write(target, "", &error)) << error;
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
#ifndef _WIN32
    // The output gets the mode of any new file, not the temporary's private one.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one goes back at once. A mask of 022
    // makes the expected mode 0644.
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST_F(WriteFileTest, AFolderInTheWayIsLeftAsItWasWithTheReasonNamed) {
    std::string target = path("out.wav");
    // The folder has an entry inside, so it can't be swapped away as an empty one might be.
    fs::create_directories(fs::path(target) / "inside");
    std::string error;
    EXPECT_FALSE(write(target, "data", &error));
    EXPECT_NE(error.find(target + ": cannot write: "), std::string::npos) << error;
    EXPECT_GT(error.size(), (target + ": cannot write: ").size()) << "no reason given: " << error;
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

TEST_F(WriteFileTest, AMissingFolderFailsWithTheReasonNamed) {
    std::string target = path("no/such/folder/out.wav");
    std::string error;
    EXPECT_FALSE(write(target, "data", &error));
    // Searching backwards from position 0 can only match at the start, so this demands that the
    // message begins with the path.
    EXPECT_EQ(error.rfind(target + ": cannot write: ", 0), 0u) << error;
    EXPECT_TRUE(names().empty());
}

TEST_F(WriteFileTest, TheUsersOwnTmpFileIsNeverTouched) {
    std::string target = path("out.wav");
    std::ofstream(target + ".tmp", std::ios::binary) << "mine";
    ASSERT_TRUE(write(target, "new"));
    // A failing write must not take it either.
    fs::remove(target);
    // A folder under the target's name makes the next write fail, with the user's file beside it.
    fs::create_directories(target);
    EXPECT_FALSE(write(target, "new"));
    EXPECT_EQ(contents(target + ".tmp"), "mine");
    EXPECT_EQ(names(), (std::set<std::string>{"out.wav", "out.wav.tmp"}));
}

}  // namespace
