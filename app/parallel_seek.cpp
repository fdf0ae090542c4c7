#include "app/parallel_seek.h"
#include "app/usable_cpus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/snapshot.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/music_state.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "music/seek_lane.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/pass_time.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "units/oscillator.h"
#include "units/unit_common.h"

int parallelSeekWorkers = 0;
int32_t parallelSeekMinPasses = 600;
int parallelSeekFailingWorker = -1;

namespace {

constexpr int kMaxWorkers = 16;
constexpr int kMaxEvents = 128;     // units and Mixers met in one pass
constexpr int kMaxOscillators = 32;  // Oscillators met in one pass
constexpr int kRing = 256;           // passes a worker may run ahead of the slowest
constexpr int kBlockSamples = kBlockBytes / 2;
constexpr int32_t kBlocksAhead = 3;  // playback blocks a snapshot keeps from its frame on

std::string refusal;
int workersUsed = 0;
double playerPassMs = 0;

// --- what crosses between the workers ----------------------------------------

struct EventSlot {
    int32_t tag;  // pass + 1 once written
    NoteState note;
    int16_t block[kBlockSamples];
};
struct ChannelSlot {
    int32_t tag;
    int16_t block[kBlockSamples];
};
struct PassSlot {
    EventSlot events[kMaxEvents];
    ChannelSlot channels[kChannelCount];
};
// The generator after an Oscillator: its state, or (when the Oscillator
// neither drew nor reseeded and the state before it came from another
// worker) the entry of the Oscillator it is still as.
struct RandomEntry {
    int32_t tag;
    uint32_t state;
    int32_t sameAsPass, sameAsIndex;  // -1: `state` holds it
};
// What a worker leaves when it is done.
struct Report {
    uint32_t randState;
    int8_t lastOwner[kChannelCount];  // worker of each channel's last unit in the last pass, -1: none
    int8_t phaseOwner[32];            // worker of each channel's Oscillators, -1: none met
    double oscPhase[32], vibPhase[32];
    int16_t blocks[kChannelCount][kBlockSamples];
};
// The generator is as the Oscillator `index` of pass `pass` left it (-1:
// as the worker's own state says).
struct RandomRef {
    int32_t pass, index;
};

// Each worker's counter on a cache line of its own: the others read it
// every pass while it writes it.
struct alignas(64) Progress {
    int32_t passes;
};
struct Control {
    int32_t abort;
    Progress progress[kMaxWorkers];  // passes completed
    int32_t done[kMaxWorkers];       // 1: the worker's report is written
};

template <class T>
std::atomic_ref<T> at(T& v) {
    return std::atomic_ref<T>(v);
}

// Zeroed memory whose pages are only taken as they are written: the ring
// and the generator's log are large, and most of them is never touched.
template <class T>
struct Zeroed {
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> p;
    bool make(size_t count) {
        p.reset(static_cast<T*>(std::calloc(count, sizeof(T))));
        return p != nullptr;
    }
    T* get() const { return p.get(); }
    T& operator[](size_t i) const { return p.get()[i]; }
};

// --- the division of the music ---------------------------------------------

// The units, their bypass fields and their weights (seekWeightXxx) are the
// catalogue's roles (timeline/records.h).

// Whether an Envelope that loops sets both ends of its loop itself (as its
// handler fills the slot); otherwise it would read what an earlier one left.
bool loopEndsSet(const uint8_t* r) {
    if (r[EnvelopeRec::loop] != 1) return true;
    const bool hold = r[EnvelopeRec::hold] != 0;
    const int32_t pointSize = OpTable[op::EnvelopePoint].recordSize;
    bool start = false, end = false;
    int32_t i = 1;
    for (const uint8_t* q = r + OpTable[op::Envelope].recordSize; q[0] == op::EnvelopePoint; q += pointSize) {
        if (i >= kSlotPoints) break;
        if (hold && i + 1 < kSlotPoints) ++i;
        if (r[EnvelopeRec::loopStartIndex] == i) start = true;
        if (r[EnvelopeRec::loopEndIndex] == i) end = true;
        ++i;
    }
    return start && end;
}

struct Unit {
    const uint8_t* record;
    int32_t size;
    int channel;  // in stream order; kMasterChannel after the Mixer
    int weight;
    int worker = 0;
};

// What a unit's weight counts of its children.
UnitChildren childrenOf(const uint8_t* unit, const uint8_t* end) {
    UnitChildren c;
    const int8_t level = OpTable[unit[0]].level;
    for (const uint8_t* q = unit + recordSizeAt(unit); q < end && OpTable[q[0]].level > level; q += recordSizeAt(q)) {
        if (q[0] != op::Envelope) continue;
        ++c.envelopes;
        if (q[EnvelopeRec::trigger] == 1 && q[EnvelopeRec::slot] <= 5) ++c.noteEnvelopes;
    }
    return c;
}
int unitWeight(const uint8_t* r, const UnitChildren& c) { return seekWeight(r[0])(r, c); }
constexpr int kMixerWeight = 18;

struct Plan {
    std::vector<Unit> units;  // sorted by record
    int workers = 0;
    int mixer = 0;  // the worker that mixes and runs everything after the Mixer
    int ownerOf(const uint8_t* r) const {
        auto it = std::lower_bound(units.begin(), units.end(), r,
                                   [](const Unit& u, const uint8_t* p) { return u.record < p; });
        return it != units.end() && it->record == r ? it->worker : -1;
    }
};

// Checks that the stream's music divides cleanly and lists its units.
bool scanMusic(Plan& plan) {
    const uint8_t* base = streamBase();
    const size_t size = streamSize();
    int channel = -1;
    bool mixed = false;
    bool unitSeen = false;  // in the current channel
    const uint8_t* unit = nullptr;  // the unit whose children follow
    int8_t unitLevel = 0;
    size_t off = 0;
    for (;;) {
        RecordAt ra = recordAt(base, size, off);
        if (ra.kind != RecordAt::Record) break;
        const uint8_t* r = base + off;
        const uint8_t opc = r[0];
        const int8_t level = OpTable[opc].level;
        if (unit && level <= unitLevel) unit = nullptr;
        const bool child = unit != nullptr;
        if (child) {
            if (opc != op::Envelope && opc != op::EnvelopePoint && opc != op::Modulator) {
                refusal = "a unit with children other than envelopes and modulators";
                return false;
            }
            if (opc == op::Envelope && r[EnvelopeRec::slot] >= kUnitSlots) {
                refusal = "a unit's envelope fills a pattern slot";
                return false;
            }
            if (opc == op::Modulator && r[ModulatorRec::target] >= kUnitSlots) {
                refusal = "a unit's modulator fills a pattern slot";
                return false;
            }
        }
        if (opc == op::Modulator && r[ModulatorRec::mode] == 0) {
            refusal = "a modulator reads a channel's block";
            return false;
        }
        if (opc == op::Envelope && !loopEndsSet(r)) {
            refusal = "a looping envelope leaves an end of its loop unset";
            return false;
        }
        if (!child && unitSeen && (opc == op::Pattern || opc == op::Envelope || opc == op::Modulator)) {
            refusal = "sequencing after a channel's first unit";
            return false;
        }
        if (opc == op::Channel) {
            ++channel;
            unitSeen = false;
        } else if (opc == op::Mixer) {
            mixed = true;
            unitSeen = false;
        } else if (isUnit(opc)) {
            const uint8_t* next = r + ra.size;
            bool hasChildren = size_t(next - base) < size && OpTable[next[0]].level > level;
            int b = bypassOffset(opc);
            if (hasChildren && b >= 0 && r[b] != 0) {
                refusal = "a bypassed unit with children";
                return false;
            }
            plan.units.push_back(
                {r, ra.size, mixed ? kMasterChannel : channel, unitWeight(r, childrenOf(r, base + size))});
            unitSeen = true;
            unit = r;
            unitLevel = level;
        }
        off += size_t(ra.size);
    }
    if (plan.units.size() < 2) {
        refusal = "fewer than two units";
        return false;
    }
    return true;
}

// Each channel's units in stream order, cut into runs of at most a given
// weight, and the runs placed on the workers so that every channel goes
// from lower-numbered workers to higher ones: a worker then never waits for
// one that waits for it, and each can run ahead of the ones after it. The
// Mixer with everything after it is one run, on the last worker; so is a
// channel with several Oscillators (they share the channel's phases). The
// smallest weight for which the runs fit.
void divide(Plan& plan, int workers) {
    std::vector<Unit>& u = plan.units;  // stream order still
    std::vector<std::vector<size_t>> chains;  // per channel, the units' indices
    std::vector<bool> whole;
    std::vector<size_t> master;
    int masterWeight = kMixerWeight, lo = kMixerWeight, total = kMixerWeight;
    for (size_t k = 0; k < u.size(); ++k) {
        total += u[k].weight;
        lo = std::max(lo, u[k].weight);
        if (u[k].channel == kMasterChannel) {
            master.push_back(k);
            masterWeight += u[k].weight;
            continue;
        }
        if (chains.empty() || u[chains.back().front()].channel != u[k].channel) {
            chains.emplace_back();
            whole.push_back(false);
        }
        chains.back().push_back(k);
    }
    std::vector<int> chainWeight(chains.size(), 0);
    for (size_t c = 0; c < chains.size(); ++c) {
        int oscillators = 0;
        for (size_t k : chains[c]) {
            oscillators += u[k].record[0] == op::Oscillator;
            chainWeight[c] += u[k].weight;
        }
        whole[c] = oscillators > 1;
        if (whole[c]) lo = std::max(lo, chainWeight[c]);
    }
    lo = std::max(lo, masterWeight);
    std::vector<size_t> order(chains.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = c;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return chainWeight[a] > chainWeight[b]; });

    // Places the runs for `cap`; false when they do not fit.
    std::vector<int> workerOf(u.size(), 0);
    auto place = [&](int cap) {
        std::vector<int> load(size_t(workers), 0);
        load[size_t(workers - 1)] = masterWeight;
        for (size_t k : master) workerOf[k] = workers - 1;
        for (size_t c : order) {
            int w = -1;  // the worker of the channel's run so far
            int run = 0;
            size_t first = 0;
            const std::vector<size_t>& chain = chains[c];
            for (size_t j = 0; j <= chain.size(); ++j) {
                bool cut = j == chain.size() ||
                           (!whole[c] && run > 0 && run + u[chain[j]].weight > cap);
                if (cut && run > 0) {
                    int at = w + 1;
                    while (at < workers && load[size_t(at)] + run > cap) ++at;
                    if (at == workers) return false;
                    load[size_t(at)] += run;
                    for (size_t x = first; x < j; ++x) workerOf[chain[x]] = at;
                    w = at;
                    run = 0;
                    first = j;
                }
                if (j < chain.size()) run += u[chain[j]].weight;
            }
        }
        return true;
    };
    int hi = total;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (place(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    place(lo);
    // Workers numbered in order, without the unused ones.
    std::vector<int> number(size_t(workers), -1);
    for (size_t k = 0; k < u.size(); ++k) number[size_t(workerOf[k])] = 0;
    number[size_t(workers - 1)] = 0;
    int used = 0;
    for (int& n : number)
        if (n == 0) n = used++;
    for (size_t k = 0; k < u.size(); ++k) u[k].worker = number[size_t(workerOf[k])];
    plan.workers = used;
    plan.mixer = used - 1;
    std::sort(u.begin(), u.end(), [](const Unit& a, const Unit& b) { return a.record < b.record; });
}

bool isGraphicsHandler(OpHandler h) {
    return h == opCameraKey || h == opShader || h == opCreateTarget || h == opSetTarget || h == opResetTarget ||
           h == opDepthMode || h == opBlendMode || h == opBindTexture || h == opDrawQuad || h == opDrawMesh;
}

// The player's passes: the graphics and the runner's own ops, no music.
void graphicsOnly(Engine& e, DispatchBy) {
    if (!isMusicOp(e.timeline.currentOp)) (*e.ops)[e.timeline.currentOp].handler();
}
// A worker's own copies of the records of its units, each with its
// children and the bytes after them (where a walk over the children
// stops). Its units run there: a unit keeps its memory in its record, and
// every worker walks every record of the stream, so in the stream the cache
// lines a unit writes in each pass would be read by every other worker in
// the same pass. The stream takes the records back after the passes.
class OwnRecords {
public:
    void make(const Plan& plan, int me) {
        size_t total = kPad;
        std::vector<std::pair<const Unit*, size_t>> spans;
        for (const Unit& u : plan.units) {
            if (u.worker != me) continue;
            const int8_t level = OpTable[u.record[0]].level;
            const uint8_t* q = u.record + u.size;
            while (OpTable[q[0]].level > level) q += recordSizeAt(q);
            spans.push_back({&u, size_t(q - u.record)});
            total += size_t(q - u.record) + kTail;
        }
        // (padded at both ends: no line shared with another worker's copies)
        bytes_.assign(total + kPad, 0);
        size_t at = kPad;
        for (auto [u, n] : spans) {
            // The stream buffer holds zeros far beyond its last record.
            std::memcpy(bytes_.data() + at, u->record, n + kTail);
            pieces_.push_back({u->record, bytes_.data() + at, n + kTail, size_t(u->size)});
            at += n + kTail;
        }
    }
    // The copy of the unit whose record is at `record` in the stream, or
    // nullptr when the unit is not this worker's.
    uint8_t* ownOf(const uint8_t* record) const {
        auto it = std::lower_bound(pieces_.begin(), pieces_.end(), record,
                                   [](const Piece& p, const uint8_t* r) { return p.stream < r; });
        return it != pieces_.end() && it->stream == record ? it->own : nullptr;
    }
    // Where `p`, in a copy, lies in the stream (`p` itself elsewhere).
    const uint8_t* streamOf(const uint8_t* p) const {
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), p,
                                   [](const uint8_t* q, const Piece& piece) { return q < piece.own; });
        if (it == pieces_.begin()) return p;
        --it;
        return p < it->own + it->size ? it->stream + (p - it->own) : p;
    }
    // The units' records back into the stream.
    void giveBack() const {
        for (const Piece& p : pieces_) std::memcpy(const_cast<uint8_t*>(p.stream), p.own, p.recordSize);
    }

private:
    static constexpr size_t kPad = 64, kTail = 8;
    struct Piece {
        const uint8_t* stream;
        uint8_t* own;
        size_t size;        // the unit's subtree and the bytes after it
        size_t recordSize;  // the unit's own record
    };
    std::vector<uint8_t> bytes_;
    std::vector<Piece> pieces_;  // in stream order, and so in the order of `own`
};

// The engine's seekLane in a worker, with the worker's own records.
class Lane;
OwnRecords& ownRecordsOf(SeekLane* lane);

// A worker's passes: the music and the runner's own ops, no graphics; its
// own units in its own copies of their records.
void musicOnly(Engine& e, DispatchBy) {
    OpHandler h = (*e.ops)[e.timeline.currentOp].handler;
    if (isGraphicsHandler(h)) return;
    if (isUnit(e.timeline.currentOp)) {
        const OwnRecords& own = ownRecordsOf(e.seekLane);
        if (uint8_t* mine = own.ownOf(e.timeline.currentRecord)) {
            e.timeline.currentRecord = mine;
            h();
            // (the runner goes on after the unit's children in the stream)
            e.timeline.currentRecord = const_cast<uint8_t*>(own.streamOf(e.timeline.currentRecord));
            return;
        }
    }
    h();
}

// --- one worker ---------------------------------------------------------------

struct Seek {
    Plan plan;
    int32_t from = 0, passes = 0;
    Control control{};
    Zeroed<PassSlot> ring;           // kRing passes
    Zeroed<RandomEntry> randomLog;   // passes x kMaxOscillators
    std::vector<Report> reports;     // one per worker
    std::vector<OwnRecords> own;     // one per worker

    // The states wanted before the passes of some frames: each worker's part
    // of them, taken after the pass before.
    struct WorkerPart {
        Report report;
        std::vector<uint8_t> units;  // the records of its units, in stream order
        RandomRef random{-1, -1};
        Owned<MusicState> music;     // the mixing worker's whole music state
    };
    struct Point {
        int32_t frame;
        std::vector<WorkerPart> parts;  // one per worker
        EngineState player;             // the player's own state then
    };
    std::vector<Point> points;
    size_t pointAfter(int32_t pass) const {  // the point taken after `pass`, or points.size()
        for (size_t k = 0; k < points.size(); ++k)
            if (points[k].frame == from + pass + 1) return k;
        return points.size();
    }

    bool aborted() const { return at(const_cast<int32_t&>(control.abort)).load(std::memory_order_relaxed) != 0; }
    void abort() { at(control.abort).store(1, std::memory_order_relaxed); }
};

// Spins, then yields, then sleeps, until `ready` or the seek is abandoned
// (by any worker, or by the player).
template <class Ready>
bool waitUntil(const Seek& s, Ready ready) {
    for (int n = 0;; ++n) {
        if (ready()) return true;
        if (s.aborted()) return false;
        if (n < 4000) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else if (n < 4200) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

// The player's wait for the mixer, which is most of a divided seek for it:
// it naps between looks, leaving its processor to the workers, and once it
// has to wait it waits for several passes at once. (mingw's C runtime
// sleeps whole milliseconds; anything shorter would be no sleep, and a look
// at the clock a system call under wine.)
constexpr int kPlayerBatch = 16;
#if defined(_WIN32)
constexpr auto kPlayerNap = std::chrono::milliseconds(1);
#else
constexpr auto kPlayerNap = std::chrono::microseconds(100);
#endif
template <class Ready>
bool napUntil(const Seek& s, Ready ready) {
    for (;;) {
        if (ready()) return true;
        if (s.aborted()) return false;
        std::this_thread::sleep_for(kPlayerNap);
    }
}

class Lane final : public SeekLane {
public:
    Lane(Seek& s, int me) : s_(s), me_(me) {
        std::fill(std::begin(phaseOwner_), std::end(phaseOwner_), -1);
        bool master = false;
        for (const Unit& u : s.plan.units) {
            if (u.channel == kMasterChannel) master = true;
            if (u.worker == me && u.channel >= 0 && u.channel < kChannelCount) needs_[u.channel] = true;
        }
        // What runs after the Mixer goes on from the last channel's state.
        if (master && me == s.plan.mixer) std::fill(std::begin(needs_), std::end(needs_), true);
    }

    void beginPass(int32_t pass) {
        pass_ = pass;
        event_ = 0;
        oscillators_ = 0;
        prevOwner_ = -1;
        prevChannel_ = -2;
        std::fill(std::begin(lastOwner_), std::end(lastOwner_), -1);
        std::fill(std::begin(patternsPassed_), std::end(patternsPassed_), false);
    }
    void endPass() { publishRandom(); }

    bool unitBegins() override {
        publishRandom();
        const uint8_t* rec = ownRecords().streamOf(timeline().currentRecord);
        const bool master = sequencer().mixerDone;
        const int ch = sequencer().currentChannel;
        const int planned = s_.plan.ownerOf(rec);
        const int owner = master ? s_.plan.mixer : planned;
        if (planned < 0 || planned != owner || event_ >= kMaxEvents) return fail();
        // (a unit this worker processes needs its channel's patterns)
        if (owner == me_ && !master && ch >= 0 && ch < kChannelCount && patternsPassed_[ch]) return fail();
        const int i = event_++;
        EventSlot& slot = passSlot().events[i];
        const bool sameChain = ch == prevChannel_;
        // The channel's block and the note state go to the next unit's
        // worker, when the channel goes on there.
        if (sameChain && !master && prevOwner_ == me_ && owner != me_) {
            slot.note = sequencer().note;
            copySamples(slot.block, audioOutput().channelBuffers[ch], kBlockSamples);
            at(slot.tag).store(pass_ + 1, std::memory_order_release);
        }
        if (owner == me_ && sameChain && !master && prevOwner_ >= 0 && prevOwner_ != me_) {
            if (!waitUntil(s_, [&] { return at(slot.tag).load(std::memory_order_acquire) == pass_ + 1; }))
                return fail();
            sequencer().note = slot.note;
            copySamples(audioOutput().channelBuffers[ch], slot.block, kBlockSamples);
        }
        const bool processes = unitBlock() != nullptr;
        if (rec[0] == op::Oscillator && processes) {
            if (oscillators_ >= kMaxOscillators) return fail();
            const int k = oscillators_++;
            const int phaseIndex = ch & 31;
            if (phaseOwner_[phaseIndex] < 0) phaseOwner_[phaseIndex] = int8_t(owner);
            if (phaseOwner_[phaseIndex] != owner) return fail();
            if (owner == me_) {
                // Noise draws from the state it finds; the other waveforms
                // only reseed at a restart, so what they leave can wait.
                if (rec[OscillatorRec::waveform] == Noise && !resolveRandom()) return fail();
                publishAfter_ = k;
                seedsBefore_ = fxSeedCount();
            } else {
                randomFrom_ = {pass_, k};
            }
        }
        if (rec[0] == op::Delay && processes) {
            // A Delay reseeds with its block number and draws once a frame.
            if (owner != me_) fxSetRandState(fxRandAdvance(uint32_t(passTime().audioFrame), kBlockFrames));
            randomFrom_ = {-1, -1};
        }
        prevOwner_ = owner;
        prevChannel_ = ch;
        if (!master && ch >= 0 && ch < kChannelCount) lastOwner_[ch] = int8_t(owner);
        if (owner == me_) return true;
        passOverChildren();
        return false;
    }

    bool patternNeeded() override {
        const int ch = sequencer().currentChannel;
        if (ch < 0 || ch >= kChannelCount || needs_[ch]) return true;
        patternsPassed_[ch] = true;
        passOverChildren();
        return false;
    }

    bool mixerBegins() override {
        publishRandom();
        if (event_ >= kMaxEvents) return fail();
        const int i = event_++;
        PassSlot& ps = passSlot();
        const int mixer = s_.plan.mixer;
        if (prevOwner_ == me_ && mixer != me_) {
            ps.events[i].note = sequencer().note;
            at(ps.events[i].tag).store(pass_ + 1, std::memory_order_release);
        }
        if (me_ != mixer) {
            for (int c = 0; c < kChannelCount; ++c) {
                if (lastOwner_[c] != me_) continue;
                copySamples(ps.channels[c].block, audioOutput().channelBuffers[c], kBlockSamples);
                at(ps.channels[c].tag).store(pass_ + 1, std::memory_order_release);
            }
        } else {
            if (prevOwner_ >= 0 && prevOwner_ != me_) {
                EventSlot& slot = ps.events[i];
                if (!waitUntil(s_, [&] { return at(slot.tag).load(std::memory_order_acquire) == pass_ + 1; }))
                    return fail();
                sequencer().note = slot.note;
            }
            for (int c = 0; c < kChannelCount; ++c) {
                if (lastOwner_[c] < 0 || lastOwner_[c] == me_) continue;
                ChannelSlot& cs = ps.channels[c];
                if (!waitUntil(s_, [&] { return at(cs.tag).load(std::memory_order_acquire) == pass_ + 1; }))
                    return fail();
                copySamples(audioOutput().channelBuffers[c], cs.block, kBlockSamples);
            }
        }
        prevOwner_ = mixer;
        prevChannel_ = kMasterChannel;
        return me_ == mixer;
    }

    // The generator's state after the passes, once every Oscillator it came
    // through has been published.
    bool finish(Report& r) {
        publishRandom();
        if (!resolveRandom()) return false;
        describe(r);
        return true;
    }

    // What this worker holds after a pass; the generator's state may still
    // be another worker's (`pendingRandom`).
    void describe(Report& r) {
        r.randState = fxRandState();
        std::memcpy(r.lastOwner, lastOwner_, sizeof lastOwner_);
        std::memcpy(r.phaseOwner, phaseOwner_, sizeof phaseOwner_);
        std::memcpy(r.oscPhase, oscPhase(), sizeof oscPhase());
        std::memcpy(r.vibPhase, vibPhase(), sizeof vibPhase());
        for (int c = 0; c < kChannelCount; ++c) copySamples(r.blocks[c], audioOutput().channelBuffers[c], kBlockSamples);
    }
    RandomRef pendingRandom() const { return randomFrom_; }

    bool failed() const { return failed_; }
    OwnRecords& ownRecords() { return s_.own[size_t(me_)]; }

private:

    PassSlot& passSlot() { return s_.ring[pass_ % kRing]; }
    RandomEntry& randomEntry(int32_t pass, int index) {
        return s_.randomLog[size_t(pass) * kMaxOscillators + size_t(index)];
    }

    bool fail() {
        failed_ = true;
        s_.abort();
        passOverChildren();
        return false;
    }

    // After one of this worker's Oscillators: the generator as it left it.
    void publishRandom() {
        if (publishAfter_ < 0) return;
        RandomEntry& e = randomEntry(pass_, publishAfter_);
        e.state = fxRandState();
        e.sameAsPass = e.sameAsIndex = -1;
        if (fxSeedCount() != seedsBefore_) {
            randomFrom_ = {-1, -1};
        } else if (randomFrom_.pass >= 0) {
            e.sameAsPass = randomFrom_.pass;
            e.sameAsIndex = randomFrom_.index;
        }
        at(e.tag).store(pass_ + 1, std::memory_order_release);
        publishAfter_ = -1;
    }
    // The generator as the last Oscillator of another worker left it.
    bool resolveRandom() {
        while (randomFrom_.pass >= 0) {
            RandomEntry& e = randomEntry(randomFrom_.pass, randomFrom_.index);
            const int32_t tag = randomFrom_.pass + 1;
            if (!waitUntil(s_, [&] { return at(e.tag).load(std::memory_order_acquire) == tag; })) return false;
            if (e.sameAsPass >= 0) {
                randomFrom_ = {e.sameAsPass, e.sameAsIndex};
                continue;
            }
            fxSetRandState(e.state);
            randomFrom_ = {-1, -1};
        }
        return true;
    }

    Seek& s_;
    const int me_;
    int32_t pass_ = 0;
    int event_ = 0, oscillators_ = 0;
    int prevOwner_ = -1, prevChannel_ = -2;
    int8_t lastOwner_[kChannelCount] = {};
    int8_t phaseOwner_[32];
    bool needs_[kChannelCount] = {};            // channels with a unit of this worker's
    bool patternsPassed_[kChannelCount] = {};  // in this pass
    RandomRef randomFrom_{-1, -1};  // the generator is as that Oscillator left it
    int publishAfter_ = -1;
    uint32_t seedsBefore_ = 0;
    bool failed_ = false;
};

// A worker's engine: a copy of the player's state as the seek restored it,
// with the player's stream and playback buffer and channel blocks of its
// own. The worker's units run in its own copies of their records (see
// OwnRecords), and the master block of each pass is written by the worker
// that mixes alone: the stream and the playback buffer are shared without
// copies, and no worker writes the stream during the passes.
std::unique_ptr<Engine> workerEngine(Engine& player) {
    auto w = std::make_unique<Engine>();
    musicState();
    static_cast<EngineState&>(*w) = player;
    w->streamBase = player.streamBase;
    w->streamSize = player.streamSize;
    w->ops = player.ops;
    w->hooks = player.hooks;
    w->clock = player.clock;
    const AudioOutput& from = *player.audio;
    AudioOutput& a = *(w->audio = Owned<AudioOutput>::make());
    a.channelStorage = AudioOutput::zeroedSamples(size_t(kChannelCount) * (kChannelBufferBytes / 2));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        a.channelBuffers[ch] = a.channelStorage.get() + size_t(ch) * (kChannelBufferBytes / 2);
        a.blockBuffers[ch] = a.channelBuffers[ch];
        copySamples(a.channelBuffers[ch], from.channelBuffers[ch], kBlockSamples);
    }
    a.playbackBuffer = from.playbackBuffer;
    a.blockBuffers[kMasterChannel] = from.playbackBuffer;
    return w;
}

OwnRecords& ownRecordsOf(SeekLane* lane) { return static_cast<Lane*>(lane)->ownRecords(); }

void runWorker(Seek& s, int me, Engine& e) {
    BindEngine bound(e);
    Lane lane(s, me);
    e.seekLane = &lane;
    e.passMusicOnly = true;
    e.dispatchAround = musicOnly;
    FrameClock& c = frameClock();
    bool good = true;
    for (int32_t p = 0; p < s.passes && good; ++p) {
        if (p >= kRing) {
            const int32_t need = p - kRing + 1;
            good = waitUntil(s, [&] {
                for (int w = 0; w < s.plan.workers; ++w)
                    if (at(s.control.progress[w].passes).load(std::memory_order_acquire) < need) return false;
                return true;
            });
            if (!good) break;
        }
        if (me == parallelSeekFailingWorker && p == s.passes / 2) {
            good = false;  // as a worker that fails halfway
            break;
        }
        lane.beginPass(p);
        c.virtualFrameTime = double(s.from + p);
        runPass();
        lane.endPass();
        good = !lane.failed() && !timeline().passAborted && !s.aborted();
        if (size_t k = s.pointAfter(p); good && k < s.points.size()) {
            Seek::WorkerPart& part = s.points[k].parts[size_t(me)];
            lane.describe(part.report);
            part.random = lane.pendingRandom();
            for (const Unit& u : s.plan.units) {
                if (u.worker != me) continue;
                const uint8_t* mine = s.own[size_t(me)].ownOf(u.record);
                part.units.insert(part.units.end(), mine, mine + u.size);
            }
            if (me == s.plan.mixer) part.music = e.music;
        }
        at(s.control.progress[me].passes).store(p + 1, std::memory_order_release);
    }
    if (good) good = lane.finish(s.reports[size_t(me)]);
    if (good) at(s.control.done[me]).store(1, std::memory_order_release);
    else s.abort();
    e.seekLane = nullptr;
}

}  // namespace

const std::string& parallelSeekRefusal() { return refusal; }
int parallelSeekWorkersUsed() { return workersUsed; }
double parallelSeekPlayerMs() { return playerPassMs; }

namespace {

// The generator's state that `ref` stands for, once every worker has
// published its entries (`state` when it stands for none).
uint32_t resolvedRandom(const Seek& s, RandomRef ref, uint32_t state) {
    while (ref.pass >= 0) {
        const RandomEntry& e = s.randomLog[size_t(ref.pass) * kMaxOscillators + size_t(ref.index)];
        if (e.sameAsPass < 0) return e.state;
        ref = {e.sameAsPass, e.sameAsIndex};
    }
    return state;
}

// The music's state as the workers hold it after a pass, in `music` and the
// channel blocks: the mixing worker's whole music state, then each
// channel's phases from the worker of its Oscillators and its block from
// the worker of its last unit. `reportOf(w)` is worker w's report then.
template <class ReportOf>
void gatherMusic(const Seek& s, MusicState& music, const MusicState& mixers, uint32_t randState,
                 ReportOf reportOf, int16_t* const* channelBlocks) {
    const Report& mixerReport = reportOf(s.plan.mixer);
    music = mixers;
    music.randState = randState;
    for (int ch = 0; ch < 32; ++ch) {
        int w = mixerReport.phaseOwner[ch];
        const Report& r = w >= 0 ? reportOf(w) : mixerReport;
        music.oscPhase[ch] = r.oscPhase[ch];
        music.vibPhase[ch] = r.vibPhase[ch];
    }
    for (int ch = 0; ch < kChannelCount; ++ch) {
        int w = mixerReport.lastOwner[ch];
        const Report& r = w >= 0 ? reportOf(w) : mixerReport;
        copySamples(channelBlocks[ch], r.blocks[ch], kBlockSamples);
    }
}

// The snapshot of a point: the player's state then, the music gathered
// from the workers' parts, and the stream as loaded with every unit's record
// as its worker held it then: nothing else in the stream changes in a pass,
// so only the pages the records lie in can differ.
std::unique_ptr<EngineSnapshot> pointSnapshot(const Seek& s, Seek::Point& point) {
    const Seek::WorkerPart& mixer = point.parts[size_t(s.plan.mixer)];
    if (!mixer.music || !point.player.music) return nullptr;
    struct Piece {
        size_t offset, size;
        const uint8_t* bytes;
    };
    std::vector<Piece> pieces;  // in stream order
    std::vector<size_t> cursor(point.parts.size(), 0);
    for (const Unit& u : s.plan.units) {
        const std::vector<uint8_t>& from = point.parts[size_t(u.worker)].units;
        size_t& at = cursor[size_t(u.worker)];
        if (at + size_t(u.size) > from.size()) return nullptr;
        pieces.push_back({size_t(u.record - streamBase()), size_t(u.size), from.data() + at});
        at += size_t(u.size);
    }
    const size_t page = snapshotPageBytes();
    std::vector<uint32_t> pages;
    for (const Piece& p : pieces)
        for (size_t k = p.offset / page; k <= (p.offset + p.size - 1) / page; ++k)
            if (pages.empty() || pages.back() != uint32_t(k)) pages.push_back(uint32_t(k));
    auto pageBytes = [&](uint32_t k, uint8_t* bytes) {
        const size_t from = size_t(k) * page, to = from + page;
        for (const Piece& p : pieces) {
            size_t lo = std::max(from, p.offset), hi = std::min(to, p.offset + p.size);
            if (lo < hi) std::memcpy(bytes + (lo - from), p.bytes + (lo - p.offset), hi - lo);
        }
    };
    std::vector<int16_t> blocks(size_t(kChannelCount) * kBlockSamples);
    int16_t* channelBlocks[kChannelCount];
    for (int ch = 0; ch < kChannelCount; ++ch) channelBlocks[ch] = blocks.data() + size_t(ch) * kBlockSamples;
    gatherMusic(s, *point.player.music, *mixer.music, resolvedRandom(s, mixer.random, mixer.report.randState),
                [&](int w) -> const Report& { return point.parts[size_t(w)].report; }, channelBlocks);
    return makeSnapshotOfPages(point.frame, std::move(point.player), pages, pageBytes, channelBlocks,
                               audioOutput().playbackBuffer);
}

}  // namespace

bool parallelSeekPasses(int32_t from, int32_t to, const std::vector<int32_t>& snapshotFrames,
                        std::vector<std::unique_ptr<EngineSnapshot>>* taken) {
    refusal.clear();
    const int32_t passes = to - from;
    if (passes < parallelSeekMinPasses || passes <= 0) {
        refusal = "a short seek";
        return false;
    }
    int workers = parallelSeekWorkers;
    if (workers <= 0) workers = std::min(seekWorkersFor(usableCpus()), kMaxWorkers - 1);
    workers = std::min(workers, kMaxWorkers);
    if (workers < 2) {
        refusal = "too few processors";
        return false;
    }
    Engine& player = engine();
    AudioOutput& a = audioOutput();
    if (!a.playbackBuffer || player.dispatchAround || player.seekLane || !streamBase() || streamSize() == 0) {
        refusal = "no music to divide";
        return false;
    }

    Seek s;
    if (!scanMusic(s.plan)) return false;
    divide(s.plan, workers);
    s.from = from;
    s.passes = passes;
    s.reports.resize(size_t(s.plan.workers));
    for (int32_t f : snapshotFrames)
        if (taken && f > from && f < to) s.points.push_back({f, std::vector<Seek::WorkerPart>(size_t(s.plan.workers)), {}});
    if (!s.ring.make(kRing) || !s.randomLog.make(size_t(passes) * kMaxOscillators)) {
        refusal = "not enough memory";
        return false;
    }

    s.own.resize(size_t(s.plan.workers));
    for (int w = 0; w < s.plan.workers; ++w) s.own[size_t(w)].make(s.plan, w);
    frameClock();
    std::vector<std::unique_ptr<Engine>> engines;
    for (int w = 0; w < s.plan.workers; ++w) engines.push_back(workerEngine(player));
    std::vector<std::thread> threads;
    for (int w = 0; w < s.plan.workers; ++w) {
        try {
            threads.emplace_back(runWorker, std::ref(s), w, std::ref(*engines[size_t(w)]));
        } catch (const std::system_error&) {
            s.abort();
            break;
        }
    }
    bool good = int(threads.size()) == s.plan.workers;

    // Meanwhile the graphics of the same passes, each once its block is mixed.
    void (*around)(Engine&, DispatchBy) = player.dispatchAround;
    player.dispatchAround = graphicsOnly;
    FrameClock& c = frameClock();
    double ownMs = 0;
    // The snapshots of the points are made here too, each as soon as every
    // worker is past the blocks it keeps (the pass after it and the
    // playback blocks it looks ahead to), while the workers go on.
    std::vector<std::unique_ptr<EngineSnapshot>> made;
    size_t madeUpTo = 0;  // points made, or found not to make
    auto allPast = [&s](int32_t n) {
        for (int w = 0; w < s.plan.workers; ++w)
            if (at(s.control.progress[w].passes).load(std::memory_order_acquire) < n) return false;
        return true;
    };
    auto makeDue = [&](int32_t playerPasses) {
        while (madeUpTo < s.points.size()) {
            const int32_t after = s.points[madeUpTo].frame - from;  // passes up to the point
            if (after > playerPasses || !allPast(std::min(passes, after + kBlocksAhead))) return;
            if (auto snapshot = pointSnapshot(s, s.points[madeUpTo])) made.push_back(std::move(snapshot));
            ++madeUpTo;
        }
    };
    int32_t& mixed = s.control.progress[s.plan.mixer].passes;
    auto mixedTo = [&mixed](int32_t n) { return at(mixed).load(std::memory_order_acquire) >= n; };
    for (int32_t p = 0; p < passes && good; ++p) {
        if (!mixedTo(p + 1)) good = napUntil(s, [&] { return mixedTo(std::min(p + kPlayerBatch, passes)); });
        if (!good) break;
        c.virtualFrameTime = double(from + p);
        auto t0 = std::chrono::steady_clock::now();
        runPass();
        ownMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (timeline().passAborted) good = false;
        if (size_t k = s.pointAfter(p); k < s.points.size()) s.points[k].player = player;
        makeDue(p + 1);
    }
    player.dispatchAround = around;
    if (!good) s.abort();
    for (std::thread& t : threads) t.join();
    for (int w = 0; good && w < s.plan.workers; ++w) good = at(s.control.done[w]).load(std::memory_order_acquire) != 0;
    if (!good || s.aborted()) {
        refusal = "a worker stopped";
        return false;
    }

    workersUsed = s.plan.workers;
    playerPassMs = ownMs;
    // The music's state as the passes left it.
    for (const OwnRecords& own : s.own) own.giveBack();
    const Engine& mixing = *engines[size_t(s.plan.mixer)];
    gatherMusic(s, musicState(), *mixing.music, s.reports[size_t(s.plan.mixer)].randState,
                [&](int w) -> const Report& { return s.reports[size_t(w)]; }, a.channelBuffers);
    makeDue(passes);
    for (auto& snapshot : made) taken->push_back(std::move(snapshot));
    return true;
}
