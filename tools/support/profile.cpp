/*
 * Times record handlers through a hook around the engine's dispatch and prints the result as a
 * table or CSV. The Profiler constructor installs timedDispatch, which times each profiled handler
 * and gives its own time to Impl::note. That adds it to four sums: by record, by channel, by op
 * and over all. Each sum gathers one pass at a time and closes it when a time from another pass
 * arrives, so profile() has to close the last one itself before it copies and sorts. The hook
 * finds its Impl through one global pointer, so a newly constructed Profiler takes over from an
 * earlier one.
 */
#include "tools/support/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "app/clock.h"
#include "timeline/pass_time.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "tools/support/stems.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gathers the time of one pass and folds it into the cost when the next
// pass begins (or at the end).
struct Accumulator {
    ProfileCost cost;
    // -1 means no pass is open, which makes a fold() before the first time, or a second one in a
    // row, do nothing.
    int64_t pass = -1;
    int32_t block = 0;
    double passUs = 0;

    // With 3 and 4 us in pass 7 and then 5 us in pass 8, the third call books 7 us as one block
    // and leaves 5 us open.
    void add(double us, int64_t thisPass, int32_t thisBlock) {
        if (thisPass != pass) {
            fold();
            pass = thisPass;
            block = thisBlock;
        }
        passUs += us;
    }
    void fold() {
        if (pass < 0) return;
        ++cost.blocks;
        cost.totalUs += passUs;
        // The first block is taken even at 0 us, so that worstBlock names a block that ran. Of
        // equal times the earlier block stays.
        if (cost.blocks == 1 || passUs > cost.worstUs) {
            cost.worstUs = passUs;
            cost.worstBlock = block;
        }
        pass = -1;
        passUs = 0;
    }
};

// The frame is in milliseconds and the time in microseconds, hence the 1000. If a frame were 20
// ms, 500 us would be 2.5 percent.
double budgetPct(double us) { return us / (kFrameMs * 1000.0) * 100.0; }

std::string offsetText(uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", offset);
    return text;
}

const char* opName(uint8_t opcode) {
    const char* name = recordLayout(opcode).name;
    return name ? name : "?";
}

}  // namespace

struct Profiler::Impl {
    int64_t firstPass = 0;
    // Gives a record's index in both records and recordTimes, which therefore must grow together
    // and keep their order.
    std::unordered_map<const uint8_t*, size_t> rowOf;
    std::vector<ProfileRecord> records;
    std::vector<Accumulator> recordTimes;
    // Slot 0 is for time before any Channel (-1), slot 33 for kProfileIgnored (32).
    Accumulator channelTimes[34];  // channel + 1
    Accumulator opTimes[256];
    Accumulator allTimes;
    bool named[kChannelCount] = {};
    std::string labels[kChannelCount];
    double nestedUs = 0;  // time of timed handlers inside the running one

    // Must be called after the handler has run, since the channel is read from the state it leaves
    // behind.
    void note(const uint8_t* record, uint8_t opcode, double us) {
        const SequencerState& sq = sequencer();
        // Where the record ran, as its handler leaves the sequencer: a
        // Channel has opened its index, the Mixer has switched to master.
        int channel = sq.channelIgnored ? kProfileIgnored
                      : sq.mixerDone    ? kProfileMaster
                                        : std::clamp(sq.currentChannel, -1, kChannelCount - 1);
        // The first Channel record to open an index names it; later ones leave the label alone.
        // The range check guards the arrays against -1 and anything past the real channels.
        if (opcode == op::Channel && channel >= 0 && channel < kChannelCount && !named[channel]) {
            named[channel] = true;
            labels[channel] = channelLabel(channel, channelRecordName(record));
        }
        // The size offered is the index the new row will get; for a known record it is ignored and
        // the old index comes back. Offset, opcode and channel are thus set once, while later
        // times still count for the channel they ran in.
        auto [it, added] = rowOf.try_emplace(record, records.size());
        if (added) {
            ProfileRecord row;
            row.offset = uint32_t(record - streamBase());
            row.opcode = opcode;
            row.channel = channel;
            records.push_back(row);
            recordTimes.emplace_back();
        }
        // The pass number decides when a sum is closed; the audio block is only kept as its label.
        const int64_t pass = timeline().passesBegun;
        const int32_t block = passTime().audioFrame;
        recordTimes[it->second].add(us, pass, block);
        channelTimes[channel + 1].add(us, pass, block);
        opTimes[opcode].add(us, pass, block);
        allTimes.add(us, pass, block);
    }
};

namespace {

Profiler::Impl* active = nullptr;

// Stands in for the plain dispatch, so every path through it has to call dispatchHandler() exactly
// once.
void timedDispatch(Engine&, DispatchBy) {
    const uint8_t opcode = timeline().currentOp;
    if (!profiledOp(opcode) || !active) {
        dispatchHandler();
        return;
    }
    // Read before the handler runs, as a nested dispatch may have changed the current record by
    // the time it returns.
    const uint8_t* record = timeline().currentRecord;
    // If an outer handler takes 100 us and a timed one inside it 30, the inner call raises
    // nestedUs by 30, the outer one books 100 - 30 = 70 as its own and then raises nestedUs to 100
    // above its start, for whatever encloses it.
    double nestedBefore = active->nestedUs;
    auto t0 = Clock::now();
    dispatchHandler();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    // A timed record inside this one (no shipped op nests so) is its own row.
    double own = us - (active->nestedUs - nestedBefore);
    active->nestedUs = nestedBefore + us;
    // Comes after the clock is read, so the bookkeeping does not count in this record's own time.
    active->note(record, opcode, own);
}

}  // namespace

Profiler::Profiler() : impl_(std::make_unique<Impl>()) {
    // Passes begun before this point are left out of the profile's pass count.
    impl_->firstPass = timeline().passesBegun;
    active = impl_.get();
    engine().dispatchAround = timedDispatch;
}

Profiler::~Profiler() {
    // After profile(), or once another Profiler has taken over, the hook is no longer this one's
    // to remove.
    if (active == impl_.get()) {
        active = nullptr;
        engine().dispatchAround = nullptr;
    }
}

Profile Profiler::profile() {
    if (active == impl_.get()) {
        active = nullptr;
        engine().dispatchAround = nullptr;
    }
    Impl& m = *impl_;
    Profile p;
    p.passes = timeline().passesBegun - m.firstPass;
    for (size_t i = 0; i < m.records.size(); ++i) {
        m.recordTimes[i].fold();
        m.records[i].cost = m.recordTimes[i].cost;
    }
    p.records = m.records;
    // Sorts the copy, because the order of m.records has to keep matching recordTimes and rowOf.
    // Equal totals go by stream offset.
    std::stable_sort(p.records.begin(), p.records.end(), [](const ProfileRecord& a, const ProfileRecord& b) {
        return a.cost.totalUs != b.cost.totalUs ? a.cost.totalUs > b.cost.totalUs : a.offset < b.offset;
    });
    for (int ch = -1; ch <= kProfileIgnored; ++ch) {
        Accumulator& a = m.channelTimes[ch + 1];
        a.fold();
        // Channels in which nothing was timed get no row.
        if (a.cost.blocks) p.channels.push_back({ch, 0, a.cost});
    }
    for (int opcode = 0; opcode < 256; ++opcode) {
        Accumulator& a = m.opTimes[opcode];
        a.fold();
        if (a.cost.blocks) p.ops.push_back({kProfileNoChannel, uint8_t(opcode), a.cost});
    }
    std::stable_sort(p.ops.begin(), p.ops.end(),
                     [](const ProfileGroup& a, const ProfileGroup& b) { return a.cost.totalUs > b.cost.totalUs; });
    m.allTimes.fold();
    // Added after the sort so that the sum of everything stays last; sorted with the ops it would
    // rise to the top. Opcode 0 marks it for the printers.
    p.ops.push_back({kProfileNoChannel, 0, m.allTimes.cost});
    for (int ch = 0; ch < kChannelCount; ++ch) p.channelLabels[ch] = m.named[ch] ? m.labels[ch] : channelLabel(ch, "");
    p.channelLabels[kProfileMaster] = "master";
    p.channelLabels[kProfileIgnored] = "ignored";
    return p;
}

std::string Profile::label(int channel) const {
    // Covers kProfileNoChannel as well as indexes outside the array.
    if (channel < 0 || channel > kProfileIgnored) return "-";
    return channelLabels[channel];
}

namespace {

void costColumns(std::string& out, const ProfileCost& c) {
    char line[160];
    // The total is printed in milliseconds here, while the CSV keeps microseconds.
    std::snprintf(line, sizeof line, " %7lld %9.2f %7.3f %9.2f %7.3f %8d %10.1f\n", (long long)c.blocks, c.meanUs(),
                  budgetPct(c.meanUs()), c.worstUs, budgetPct(c.worstUs), c.worstBlock, c.totalUs / 1000.0);
    out += line;
}

const char* kCostHeads = "  blocks   mean_us  mean_%  worst_us worst_%  worst_at   total_ms\n";

// Text wider than the column is kept whole; the test stops the unsigned subtraction from wrapping
// round.
std::string padded(const std::string& s, size_t width) { return s + std::string(width > s.size() ? width - s.size() : 0, ' '); }

}  // namespace

std::string profileTable(const Profile& p) {
    // One width, from the longest label in either list, lines up the record and channel sections.
    size_t width = 7;  // "channel"
    for (const ProfileRecord& r : p.records) width = std::max(width, p.label(r.channel).size());
    for (const ProfileGroup& g : p.channels) width = std::max(width, p.label(g.channel).size());
    std::string out;
    char line[400];
    std::snprintf(line, sizeof line,
                  "%lld passes. Per block (one pass): mean over the blocks a record ran in, worst and the audio\n"
                  "block it was in, in microseconds and in %% of the %.2f ms frame; total over the render.\n"
                  "Envelope and Modulator records count in the unit or Pattern that runs them.\n\n",
                  (long long)p.passes, kFrameMs);
    out += line;
    out += "offset   op         " + padded("channel", width) + kCostHeads;
    for (const ProfileRecord& r : p.records) {
        // Offset (8), op (10) and two spaces make the 20 characters that the heading has before
        // "channel".
        std::snprintf(line, sizeof line, "%s %-10s ", offsetText(r.offset).c_str(), opName(r.opcode));
        out += line + padded(p.label(r.channel), width);
        costColumns(out, r.cost);
    }
    out += "\nby channel\n" + padded("channel", width) + kCostHeads;
    for (const ProfileGroup& g : p.channels) {
        out += padded(p.label(g.channel), width);
        costColumns(out, g.cost);
    }
    const size_t opWidth = std::max<size_t>(width, 10);
    out += "\nby op\n" + padded("op", opWidth) + kCostHeads;
    for (const ProfileGroup& g : p.ops) {
        out += padded(g.opcode ? opName(g.opcode) : "all", opWidth);
        costColumns(out, g.cost);
    }
    return out;
}

std::string profileCsv(const Profile& p) {
    std::string out = "section,offset,op,channel,blocks,mean_us,mean_budget_pct,worst_us,worst_budget_pct,worst_block,total_us\n";
    // Fields must follow the order of the heading line. Those that do not apply stay empty, so a
    // channel row starts like "channel,,,0-snare,".
    auto row = [&](const char* section, const std::string& offset, const std::string& opText,
                   const std::string& channel, const ProfileCost& c) {
        char line[200];
        std::snprintf(line, sizeof line, "%s,%s,%s,%s,%lld,%.3f,%.4f,%.3f,%.4f,%d,%.3f\n", section, offset.c_str(),
                      opText.c_str(), channel.c_str(), (long long)c.blocks, c.meanUs(), budgetPct(c.meanUs()),
                      c.worstUs, budgetPct(c.worstUs), c.worstBlock, c.totalUs);
        out += line;
    };
    for (const ProfileRecord& r : p.records) row("record", offsetText(r.offset), opName(r.opcode), p.label(r.channel), r.cost);
    for (const ProfileGroup& g : p.channels) row("channel", "", "", p.label(g.channel), g.cost);
    // The sum of all, with opcode 0, gets the section name "all" and no op.
    for (const ProfileGroup& g : p.ops) row(g.opcode ? "op" : "all", "", g.opcode ? opName(g.opcode) : "", "", g.cost);
    return out;
}
