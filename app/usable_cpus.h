// How many processors this process may really use: the ones its affinity
// mask allows, and on Linux no more than its cgroup's CPU quota grants. A
// machine's core count says nothing of a `taskset -c 0` or of a container
// limited to two CPUs.
#pragma once
#include <string>

// The processors the process may use now (at least 1).
int usableCpus();

// The parts of the count, for tests: the CPUs in the affinity mask, and the
// quota's share of a period (quota / period, rounded up) when a cgroup
// limits the process (0 when none does).
int combinedCpus(int affinityCpus, int quotaCpus);

// The CPU quota of the cgroups that `cgroupFile` (the text of
// /proc/self/cgroup) names, read below `v2Root` (the mount point of cgroup
// v2) and `v1Root` (that of v1's cpu controller): ceil(quota / period) of
// the tightest limit on the way up to either root, 0 when there is none.
int cgroupQuotaCpus(const std::string& cgroupFile, const std::string& v2Root, const std::string& v1Root);

// Seek workers for `usable` processors: one fewer, the player keeping one
// for its own passes; none below four (the passes then run on the player's
// thread, which is faster than a split onto one or two cores).
int seekWorkersFor(int usable);
