// The cost of every record an audio render dispatches: each Channel,
// Pattern, sound unit and Mixer record timed around its handler (with the
// Envelope and Modulator records its child walk runs), gathered per pass.
// A pass synthesizes one audio block; its audio block labels it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Per-pass times of one record, channel or op: over the passes it ran in.
struct ProfileCost {
    int64_t blocks = 0;     // passes it ran in
    double totalUs = 0;
    double worstUs = 0;     // its most costly pass
    int32_t worstBlock = 0; // that pass's audio block
    double meanUs() const { return blocks ? totalUs / double(blocks) : 0; }
};

constexpr int kProfileNoChannel = -1;  // before any Channel of the pass
constexpr int kProfileMaster = 31;     // after the Mixer
constexpr int kProfileIgnored = 32;    // under a Channel the Mixer has no room for

struct ProfileRecord {
    uint32_t offset = 0;  // in the stream
    uint8_t opcode = 0;
    int channel = kProfileNoChannel;  // where it ran first
    ProfileCost cost;
};

struct ProfileGroup {
    int channel = kProfileNoChannel;  // channel totals
    uint8_t opcode = 0;               // op totals (0 with channel totals and for the sum of all)
    ProfileCost cost;
};

struct Profile {
    int64_t passes = 0;
    std::vector<ProfileRecord> records;  // by total cost, highest first
    std::vector<ProfileGroup> channels;  // by channel index
    std::vector<ProfileGroup> ops;       // by total cost; last, opcode 0: all records together
    std::string channelLabels[33];       // "0-snare" (as the stems name them), "master", ...
    std::string label(int channel) const;
};

// Times every dispatch of the profiled ops from construction until
// profile() (one at a time).
class Profiler {
public:
    Profiler();
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;
    // Stops timing and gives what was gathered.
    Profile profile();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The ops that get a row of their own are those the catalogue marks timed
// (profiledOp, timeline/records.h).

// The profile as a table for people, and as CSV with one line per record,
// channel and op: section,offset,op,channel,blocks,mean_us,mean_budget_pct,
// worst_us,worst_budget_pct,worst_block,total_us.
std::string profileTable(const Profile& p);
std::string profileCsv(const Profile& p);
