// Following files for --watch: every way an editor saves is seen, once the
// file has stayed the same for the settle time; with the system's events
// (Linux) and by looking on an interval (the fallback, and Windows).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/temp_name.h"
#include "app/reload.h"
#include "app/watch.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& tag) {
    fs::path p = fs::temp_directory_path() /
                 uniqueTempName("fx_watch_" + tag + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Polls until the watcher reports a settled change; false after 20 s.
bool waitForChange(FileWatcher& w, double& quietMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (w.poll()) {
            quietMs = w.msSinceChange();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

enum class Save { InPlace, RenameOver, DeleteAndCreate, Create };

void save(Save how, const fs::path& file, const std::string& text) {
    switch (how) {
    case Save::InPlace: write(file, text); break;
    case Save::RenameOver: {
        fs::path tmp = file.parent_path() / (file.filename().string() + ".swp");
        write(tmp, text);
        fs::rename(tmp, file);  // replaces the original, as editors do
        break;
    }
    case Save::DeleteAndCreate:
        fs::remove(file);
        write(file, text);
        break;
    case Save::Create: write(file, text); break;
    }
}

}  // namespace

TEST(FileWatcher, SeesEverySaveOnceItHasSettled) {
    const struct {
        const char* name;
        Save how;
    } saves[] = {{"in place", Save::InPlace},
                 {"temporary file renamed over it", Save::RenameOver},
                 {"deleted and written anew", Save::DeleteAndCreate},
                 {"a followed file that appears", Save::Create}};
    for (bool polling : {false, true}) {
        for (const auto& s : saves) {
            SCOPED_TRACE(std::string(s.name) + (polling ? ", polling" : ", events"));
            fs::path dir = freshDir(polling ? "poll" : "events");
            fs::path file = dir / "a.hlsl", other = dir / "unrelated.txt";
            if (s.how != Save::Create) write(file, "old text\n");
            FileWatcher w(FileWatcher::kSettleMs, polling);
            w.setFiles({(dir / "p.fxp").string(), file.string()});
            save(s.how, file, "new text, longer\n");
            double quiet = 0;
            ASSERT_TRUE(waitForChange(w, quiet));
            EXPECT_GE(quiet, FileWatcher::kSettleMs);  // not before the file stayed the same
            EXPECT_FALSE(w.settling());
            // Nothing more to report, and a file that is not followed changes nothing.
            write(other, "x");
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            bool again = false;
            while (std::chrono::steady_clock::now() < until) again |= w.poll();
            EXPECT_FALSE(again);
            fs::remove_all(dir);
        }
    }
}

// A save written in pieces, each within the settle time of the last, is one
// change, reported after the last piece.
TEST(FileWatcher, APieceWiseSaveIsOneChange) {
    for (bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "events");
        fs::path dir = freshDir(polling ? "poll" : "events");
        fs::path file = dir / "p.fxp";
        write(file, "start\n");
        FileWatcher w(400, polling);  // settle time well above the pieces' spacing
        w.setFiles({file.string()});
        int reports = 0;
        std::string text;
        for (int piece = 0; piece < 5; ++piece) {
            text += "piece " + std::to_string(piece) + "\n";
            write(file, text);
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
            while (std::chrono::steady_clock::now() < until) reports += w.poll();
            EXPECT_TRUE(w.settling() || reports == 0);
        }
        EXPECT_EQ(reports, 0);  // 60 ms apart: never settled in between
        double quiet = 0;
        ASSERT_TRUE(waitForChange(w, quiet));
        EXPECT_GE(quiet, 400);
        fs::remove_all(dir);
    }
}

TEST(FileWatcher, CompilerMessageLines) {
    const struct {
        const char* messages;
        int line;
        const char* first;
    } cases[] = {
        {"(91): error at column 13, HLSL parsing failed.\nERROR: 0:91: 'broken' : unknown variable\n", 91,
         "ERROR: 0:91: 'broken' : unknown variable"},
        {"ERROR: 2 compilation errors.  No code generated.\n", 0, "ERROR: 2 compilation errors.  No code generated."},
        {"C:\\x\\shader(12,5): error X3004: undeclared identifier 'q'\n", 12,
         "C:\\x\\shader(12,5): error X3004: undeclared identifier 'q'"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string first;
        EXPECT_EQ(compilerMessageLine(c.messages, first), c.line) << c.messages;
        EXPECT_EQ(first, c.first);
    }
}
