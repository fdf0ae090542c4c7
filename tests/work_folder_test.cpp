// The work folders of MP4 captures: a run's folder is never swept from
// under it, even by runs that sweep while it is being made.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/support/ffmpeg.h"

TEST(WorkFolders, ARunKeepsItsFolderWhileOthersSweep) {
    char pattern[] = "/tmp/fx_work_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string output = dir + "/out.mp4";
    // Each sweep opens and locks every folder of the name, so between a
    // maker's mkdtemp and its lock one of them often has it first.
    std::atomic<bool> done{false};
    std::atomic<int> lost{0}, made{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            while (!done) sweepWorkFolders(output);
        });
    std::vector<std::thread> makers;
    for (int i = 0; i < 4; ++i)
        makers.emplace_back([&] {
            for (int k = 0; k < 300; ++k) {
                WorkFolder work;
                std::string error;
                if (!work.make(output, error)) {
                    ADD_FAILURE() << error;
                    return;
                }
                ++made;
                // The folder is still there, and its files stay while it is held.
                std::string file = work.path() + "/part.mp4";
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0) {
                    ++lost;
                    continue;
                }
                close(fd);
                sweepWorkFolders(output);
                struct stat st;
                if (stat(file.c_str(), &st) != 0) ++lost;
            }
        });
    for (std::thread& t : makers) t.join();
    done = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(lost.load(), 0) << "of " << made.load() << " folders made";
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(dir, ec)) << "the runs left folders behind";
    std::filesystem::remove_all(dir, ec);
}
#endif
