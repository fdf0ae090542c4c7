// The processors a seek may use: the affinity mask, a cgroup's quota, and
// the workers made of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/usable_cpus.h"

namespace {

struct CpuCase {
    int affinity, quota;
    int usable, workers;
};

TEST(UsableCpus, WorkersFromAffinityAndQuota) {
    const CpuCase cases[] = {
        {1, 0, 1, 0},     // taskset -c 0: the passes stay on the player's thread
        {3, 0, 3, 0},
        {4, 0, 4, 3},
        {15, 0, 15, 14},
        {15, 2, 2, 0},    // a container granted two CPUs of fifteen
        {15, 4, 4, 3},
        {2, 8, 2, 0},     // a quota above the mask changes nothing
        {0, 0, 1, 0},     // a mask that could not be read counts as one
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE("affinity " + std::to_string(c.affinity) + ", quota " + std::to_string(c.quota));
        int usable = combinedCpus(c.affinity, c.quota);
        EXPECT_EQ(usable, c.usable);
        EXPECT_EQ(seekWorkersFor(usable), c.workers);
    }
}

class CgroupTree : public ::testing::Test {
protected:
    std::filesystem::path root;
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("fx-cgroup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void put(const std::string& rel, const std::string& text) {
        std::filesystem::path p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
};

TEST_F(CgroupTree, QuotaOfVersionTwo) {
    put("user.slice/cpu.max", "max 100000\n");
    put("user.slice/job/cpu.max", "250000 100000\n");  // 2.5 CPUs: three may run
    EXPECT_EQ(cgroupQuotaCpus("0::/user.slice/job\n", root.string(), (root / "v1").string()), 3);
    EXPECT_EQ(cgroupQuotaCpus("0::/user.slice\n", root.string(), (root / "v1").string()), 0);
    // The tightest limit on the way up holds.
    put("user.slice/cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroupQuotaCpus("0::/user.slice/job\n", root.string(), (root / "v1").string()), 1);
}

TEST_F(CgroupTree, QuotaOfVersionOne) {
    put("v1/docker/abc/cpu.cfs_quota_us", "200000\n");
    put("v1/docker/abc/cpu.cfs_period_us", "100000\n");
    const std::string self = "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n";
    EXPECT_EQ(cgroupQuotaCpus(self, root.string(), (root / "v1").string()), 2);
    put("v1/docker/abc/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(cgroupQuotaCpus(self, root.string(), (root / "v1").string()), 0);
    EXPECT_EQ(cgroupQuotaCpus("", root.string(), (root / "v1").string()), 0);
    // A hybrid system: v1's cpu controller and v2's tree side by side.
    put("v1/docker/abc/cpu.cfs_quota_us", "300000\n");
    put("docker/abc/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(self + "0::/docker/abc\n", root.string(), (root / "v1").string()), 3);
}

TEST(UsableCpus, ThisProcessHasAtLeastOne) { EXPECT_GE(usableCpus(), 1); }

}  // namespace
