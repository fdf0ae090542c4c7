/*
 * Takes the number of processors in the affinity mask and lowers it to the tightest cgroup CPU
 * quota that applies. usableCpus gathers both: the mask from the system, the quota by handing the
 * text of /proc/self/cgroup to cgroupQuotaCpus, which picks out the group paths and climbs each
 * with a reader for its cgroup version. In the quota functions 0 stands for no limit, so a file
 * that is missing or unreadable never lowers the count. Nothing is kept between calls.
 */
#include "app/usable_cpus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string();
}

// Half a processor (50000 of 100000) counts as 1, and 150000 of 100000 as 2. The small subtraction
// keeps a rounding error in the division from lifting a whole result to the next number. The
// negated tests also turn away NaN, and v1's -1 ends here as 0.
int ceilShare(double quota, double period) {
    if (!(quota > 0) || !(period > 0)) return 0;
    return std::max(1, int(std::ceil(quota / period - 1e-9)));
}

// "max 100000" or "200000 100000" (v2's cpu.max).
int v2Limit(const std::string& folder) {
    std::istringstream in(readText(folder + "/cpu.max"));
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    return ceilShare(std::atof(quota.c_str()), period);
}

// cpu.cfs_quota_us (-1: none) and cpu.cfs_period_us (v1).
int v1Limit(const std::string& folder) {
    std::string q = readText(folder + "/cpu.cfs_quota_us"), p = readText(folder + "/cpu.cfs_period_us");
    if (q.empty() || p.empty()) return 0;
    return ceilShare(std::atof(q.c_str()), std::atof(p.c_str()));
}

}  // namespace

int combinedCpus(int affinityCpus, int quotaCpus) {
    int n = std::max(affinityCpus, 1);
    if (quotaCpus > 0) n = std::min(n, quotaCpus);
    return n;
}

namespace {

// The tightest limit on the way from `path` up to the root: every level may
// set one.
int tightestOnTheWay(std::string path, const std::string& root, int (*limitOf)(const std::string&)) {
    int tightest = 0;
    for (;;) {
        // "/" is left out so that the root's own file is not asked for with a double slash. "/a/b"
        // is looked up as root/a/b, root/a, then root.
        int limit = limitOf(root + (path == "/" ? "" : path));
        if (limit > 0) tightest = tightest > 0 ? std::min(tightest, limit) : limit;
        if (path.empty() || path == "/") break;
        size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return tightest;
}

}  // namespace

int cgroupQuotaCpus(const std::string& cgroupFile, const std::string& v2Root, const std::string& v1Root) {
    // Lines "ID:CONTROLLERS:PATH": v2's "0::PATH", and v1's line whose
    // controllers include "cpu". A hybrid system has both.
    std::istringstream lines(cgroupFile);
    std::string line, v2Path, v1Path;
    while (std::getline(lines, line)) {
        // Only the first two colons split the line, so a path may contain colons itself.
        size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string controllers = line.substr(a + 1, b - a - 1);
        std::string p = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty()) v2Path = p;
        std::istringstream names(controllers);
        std::string name;
        // Whole names are compared: "cpu,cpuacct" matches, "cpuset" does not.
        while (std::getline(names, name, ','))
            if (name == "cpu") v1Path = p;
    }
    int v2 = v2Path.empty() ? 0 : tightestOnTheWay(v2Path, v2Root, v2Limit);
    int v1 = v1Path.empty() ? 0 : tightestOnTheWay(v1Path, v1Root, v1Limit);
    if (v2 > 0 && v1 > 0) return std::min(v2, v1);
    return v2 > 0 ? v2 : v1;
}

int usableCpus() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // The page's build without threads: there is one.
    return 1;
#endif
    int affinity = 0;
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    // Each round clears the lowest set bit, so a mask of binary 1011 takes three rounds.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (DWORD_PTR m = process; m; m &= m - 1) ++affinity;
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) affinity = CPU_COUNT(&set);
#endif
    // Reached with 0 when the mask could not be read. hardware_concurrency may itself give 0,
    // which combinedCpus raises to 1.
    if (affinity <= 0) affinity = int(std::thread::hardware_concurrency());
    int quota = 0;
#ifdef __linux__
    std::string self = readText("/proc/self/cgroup");
    std::string v1Root = "/sys/fs/cgroup/cpu";
    if (!std::ifstream(v1Root + "/cpu.cfs_period_us")) v1Root = "/sys/fs/cgroup/cpu,cpuacct";
    quota = cgroupQuotaCpus(self, "/sys/fs/cgroup", v1Root);
#endif
    return combinedCpus(affinity, quota);
}

int seekWorkersFor(int usable) { return usable >= 4 ? usable - 1 : 0; }
