// The shipped stream against its published structure: size, record offsets,
// op counts, channel subtrees, patterns, oscillators, camera, schedule and
// the byte-exact scene blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"

namespace {

// A view of one record, not a copy: p points into ShippedStream::bytes, so a Rec is good only
// while that vector stays unchanged. The opcode at p[0] indexes OpTable, which gives the nesting
// level and the full record size. Offsets passed to get and text count from the opcode, so the
// first parameter is at 1.
struct Rec {
    size_t offset;
    const uint8_t* p;
    uint8_t op() const { return p[0]; }
    int level() const { return OpTable[p[0]].level; }
    int size() const { return OpTable[p[0]].recordSize; }
    template <typename T>
    T get(int off) const { return rd<T>(p, off); }
    std::string text(int off, int n) const {
        // The field has a fixed width of n bytes and is cut at its first zero byte. A field filled
        // to the end has no zero: find then gives npos and all n bytes are kept.
        std::string s(reinterpret_cast<const char*>(p + off), size_t(n));
        return s.substr(0, s.find('\0'));
    }
    // Parameter bytes (between the opcode and the trailer) as hex.
    std::string params() const {
        static const char* d = "0123456789abcdef";
        std::string s;
        // The record size counts the opcode and an 8-byte trailer, so size - 9 bytes are printed:
        // a 17-byte CallBlock gives 16 digits, and a 9-byte EmptyNode gives an empty string.
        for (int i = 1; i < size() - 8; ++i) {
            s.push_back(d[p[i] >> 4]);
            s.push_back(d[p[i] & 15]);
        }
        return s;
    }
};

// The file is read and split into records once for the suite; the tests then only read the shared
// statics. Every record is found by its table size alone, so one wrong size in OpTable shifts all
// the records after it.
class ShippedStream : public ::testing::Test {
protected:
    static std::vector<uint8_t> bytes;
    static std::vector<Rec> recs;
    // True only if the walk ended on a zero opcode that is also the last byte of the file. While
    // it is false, recs may hold just the records before the point of failure.
    static bool walked;

    static void SetUpTestSuite() {
        // Statics outlive the suite, and gtest can set it up again in the same process when tests
        // are repeated, so the earlier contents have to go first.
        bytes.clear();
        recs.clear();
        walked = false;
        FILE* f = std::fopen(FX_STREAM_PATH, "rb");
        if (!f) return;
        uint8_t buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        // The walk waits until the whole file is in bytes: a later insert could reallocate the
        // vector and leave the p of every record dangling.
        size_t at = 0;
        while (at < bytes.size() && bytes[at] != 0) {
            int size = OpTable[bytes[at]].recordSize;
            // A size of zero would keep the walk on the same byte forever, and a record that runs
            // past the end would let later reads leave the buffer. Either way walked stays false.
            if (size <= 0 || at + size_t(size) > bytes.size()) return;
            recs.push_back({at, bytes.data() + at});
            at += size_t(size);
        }
        // Bytes after the zero opcode fail this test, and so does a file without one, where at has
        // already reached bytes.size().
        walked = at + 1 == bytes.size();
    }
    // After a fatal failure in SetUp gtest skips the test body, so a missing or broken file gives
    // this one message instead of a trail of mismatches.
    void SetUp() override { ASSERT_TRUE(walked) << "cannot walk " << FX_STREAM_PATH; }

    // Matches only the exact start of a record; an offset inside one gives nullptr, which is how
    // the tests notice that a record has moved.
    static const Rec* at(size_t offset) {
        for (auto& r : recs)
            if (r.offset == offset) return &r;
        return nullptr;
    }
    static std::vector<const Rec*> all(uint8_t opcode) {
        // Kept in stream order, since the tests pair the k-th record of a kind with the k-th row
        // of a table.
        std::vector<const Rec*> out;
        for (auto& r : recs)
            if (r.op() == opcode) out.push_back(&r);
        return out;
    }
    // Index in `recs` of the record at an offset.
    static size_t indexAt(size_t offset) {
        for (size_t i = 0; i < recs.size(); ++i)
            if (recs[i].offset == offset) return i;
        // One past the last index means that no record starts there; callers assert that the
        // result is below recs.size() before they use it.
        return recs.size();
    }
};
std::vector<uint8_t> ShippedStream::bytes;
std::vector<Rec> ShippedStream::recs;
bool ShippedStream::walked = false;

const char* opName(uint8_t opc) {
    const char* n = recordLayout(opc).name;
    // An opcode without a layout has a null name, which must not reach a std::string or a stream.
    return n ? n : "?";
}

TEST_F(ShippedStream, SizeRecordCountAndEnd) {
    EXPECT_EQ(bytes.size(), 3719102u);
    EXPECT_EQ(recs.size(), 1695u);
    EXPECT_EQ(bytes.back(), 0);
    // The last record ends at 0x38bfbd, which is 3719101: the offset of the closing zero byte, and
    // one less than the file size.
    EXPECT_EQ(recs.back().offset + size_t(recs.back().size()), 0x38bfbdu);
}

TEST_F(ShippedStream, TreeOffsets) {
    const struct { size_t offset; uint8_t opcode; const char* name; } rows[] = {
        {0x0, op::ProjectHeader, nullptr},      {0x28, op::CallBlock, nullptr},
        {0x39, op::LoopStart, nullptr},         {0x42, op::SongNode, nullptr},
        {0x4d, op::Channel, "snare"},           {0xacd2f, op::Channel, "kick"},
        {0xadc59, op::Channel, "bass4"},        {0x15b8cb, op::Channel, "hat"},
        {0x15bc3c, op::Channel, "crash"},       {0x1b36de, op::Channel, "guit_r0"},
        {0x20ab0d, op::Channel, "guit_r0"},     {0x30e825, op::Mixer, nullptr},
        {0x30e82f, op::EmptyNode, nullptr},     {0x30e838, op::SequenceNode, nullptr},
        {0x30e84a, op::CameraKey, nullptr},     {0x30e9ba, op::CallBlock, nullptr},
        {0x30e9fe, op::TimelineEnd, nullptr},   {0x30ea07, op::BlockBegin, "precalc"},
        {0x30ea30, op::CreateTarget, nullptr},  {0x38bbab, op::BlockEnd, nullptr},
        {0x38bbb4, op::BlockBegin, "moto"},     {0x38bcc2, op::BlockBegin, "gear"},
        {0x38bdb4, op::BlockBegin, "chain"},    {0x38beb4, op::BlockBegin, "scull"},
        {0x38bfb4, op::BlockEnd, nullptr},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << r.offset);
        const Rec* rec = at(r.offset);
        ASSERT_NE(rec, nullptr) << "no record starts here";
        // Names are compared instead of numbers so that a mismatch prints readable ops.
        EXPECT_STREQ(opName(rec->op()), opName(r.opcode));
        if (r.name) {
            EXPECT_EQ(rec->text(1, 32), r.name);
        }
    }
    // The loop above has asserted that records start at these five offsets, so at() cannot give
    // null here. The strings hold the bytes in file order.
    EXPECT_EQ(at(0x0)->params(), std::string(62, '0'));
    EXPECT_EQ(at(0x28)->params(), "0000000000000000");
    EXPECT_EQ(at(0x42)->params(), "7800");
    EXPECT_EQ(at(0x30e825)->params(), "00");
    EXPECT_EQ(at(0x30e838)->params(), "00c5ae1300b0d90100");
    // 16 camera keys, then 4 calls; 8 records of the precalc block.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(at(0x30e84a + size_t(k) * 23)->op(), op::CameraKey);
    // The runs fit end to end: 16 keys of 23 bytes lead from 0x30e84a to 0x30e9ba, 4 calls of 17
    // bytes to TimelineEnd at 0x30e9fe, and 8 shaders of 64042 bytes from 0x30ea5b to the BlockEnd
    // at 0x38bbab.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(0x30e9ba + size_t(k) * 17)->op(), op::CallBlock);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(at(0x30ea5b + size_t(k) * 64042)->op(), op::Shader);
}

TEST_F(ShippedStream, CountsPerOpcode) {
    // Opcode to number of records. The counts add up to the 1695 records of the whole stream, and
    // they agree with other tables here: 31 is the number of PatternTable rows and 1139 the sum of
    // their steps.
    const std::map<int, int> want = {
        {1, 1},   {2, 1},   {3, 1},    {4, 5},   {5, 2},  {6, 5},   {7, 1},  {8, 7},
        {9, 31},  {10, 1139}, {11, 35}, {12, 331}, {13, 7}, {14, 1},  {15, 1}, {16, 8},
        {17, 8},  {19, 1},  {20, 5},   {22, 3},  {23, 4}, {24, 12},  {25, 1}, {26, 4},
        {27, 8},  {28, 16}, {29, 4},   {30, 7},  {31, 15}, {33, 9},  {34, 6}, {39, 16},
    };
    std::map<int, int> got;
    for (auto& r : recs) got[r.op()]++;
    // Comparing whole maps also catches an opcode that is missing from the table, which a loop
    // over the expected entries would pass over.
    EXPECT_EQ(got, want);
}

// Each channel's subtree as a signature: P<steps>[E<points>] per pattern,
// Osc(E<points>,...), then each unit with its children (M, E<points>).
std::string subtree(const std::vector<Rec>& recs, size_t first) {
    std::string sig;
    size_t i = first + 1;
    // Expects j on an Envelope, steps over it and counts the points that follow. j is left on the
    // first record after them, so callers must not advance it again.
    auto points = [&](size_t& j) {
        int n = 0;
        ++j;
        while (j < recs.size() && recs[j].op() == op::EnvelopePoint) ++n, ++j;
        return n;
    };
    // Everything deeper than level 2 belongs to the channel; the next Channel or the Mixer ends
    // the loop.
    while (i < recs.size() && recs[i].level() > 2) {
        const Rec& r = recs[i];
        if (!sig.empty()) sig += ' ';
        if (r.op() == op::Pattern) {
            int steps = 0;
            ++i;
            while (i < recs.size() && recs[i].op() == op::Step) ++steps, ++i;
            // Appended piece by piece: gcc 12 sees an overlapping copy in
            // "P" + std::to_string(n) that is not there (-Wrestrict).
            sig += 'P';
            sig += std::to_string(steps);
            // A pattern's own envelope comes after its steps and is joined without brackets: 32
            // steps and then 31 points give P32E31.
            if (i < recs.size() && recs[i].op() == op::Envelope) {
                sig += 'E';
                sig += std::to_string(points(i));
            }
            // i already stands on the next record, and the unit code below would skip one.
            continue;
        }
        sig += r.op() == op::Oscillator ? "Osc" : opName(r.op());
        ++i;
        std::string kids;
        // Records deeper than level 3 are children of the unit just named. Their order is kept, so
        // Filter(M,E5,E8) means a modulator and then envelopes of 5 and 8 points.
        while (i < recs.size() && recs[i].level() > 3) {
            if (!kids.empty()) kids += ',';
            if (recs[i].op() == op::Modulator) {
                kids += 'M';
                ++i;
            } else if (recs[i].op() == op::Envelope) {
                kids += 'E';
                kids += std::to_string(points(i));
            } else {
                // A child of some other kind appears by name, so it breaks the comparison instead
                // of being dropped.
                kids += opName(recs[i].op());
                ++i;
            }
        }
        if (!kids.empty()) sig += "(" + kids + ")";
    }
    return sig;
}

TEST_F(ShippedStream, ChannelSubtrees) {
    const struct { size_t offset; const char* sig; } rows[] = {
        {0x4d, "P32E31 P32E31 Osc(E4) Filter Delay Filter Shaper(M) Delay Filter Filter"},
        {0xacd2f, "P32E31 P32E31 P32E31 P32E31 Osc(E8,E5) Drive Filter Shaper(M)"},
        {0xadc59, "P16 P32 P32 P32 P32 P64 P64 P32 P32 P32 P32 P32 P32 Osc(E1,E1,E6,E5,E10) "
                  "Drive Filter(E5) Delay Delay Shaper"},
        {0x15b8cb, "P16E15 Osc(E9) Drive(E6) Filter Shaper"},
        {0x15bc3c, "P4 Osc(E4) Filter Delay Chorus Chorus Filter"},
        {0x1b36de, "P32 P64 P64 P32 P32 P47 Osc(E3,E3,E2,E3,E6,E5) Drive Filter(M,E5,E8) Shaper "
                   "Filter(E2) Drive Filter(E10) Delay(E6) Shaper(E3)"},
        {0x20ab0d, "P64 P32 P32 P64 Osc(E1,E1,E3,E5) Filter(M) Delay(M) Delay(M) Shaper Filter "
                   "Delay Chorus Filter"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "channel at 0x" << r.offset);
        size_t i = indexAt(r.offset);
        ASSERT_LT(i, recs.size());
        EXPECT_EQ(subtree(recs, i), r.sig);
    }
}

TEST_F(ShippedStream, PatternTable) {
    // Rows follow the stream, not the start times: channel 1 has 2822400 before 705600. The two
    // equal rows of channel 2 at 4233600 are two separate records and both are needed.
    const struct { int ch, start, steps, repeats, swing, notes; } rows[] = {
        {0, 1411200, 32, 8, 0, 32},   {0, 3528000, 32, 8, 0, 32},
        {1, 1411200, 32, 8, -28, 20}, {1, 3528000, 32, 8, -28, 20}, {1, 2822400, 32, 4, -28, 8},
        {1, 705600, 32, 4, -28, 4},
        {2, 617400, 16, 1, 0, 9},     {2, 705600, 32, 2, 0, 24},    {2, 3528000, 32, 4, 0, 24},
        {2, 1411200, 32, 4, 0, 24},   {2, 2116800, 32, 4, 0, 24},   {2, 2822400, 64, 1, 0, 55},
        {2, 3175200, 64, 1, 0, 55},   {2, 4586400, 32, 2, 0, 24},   {2, 4233600, 32, 1, 0, 24},
        {2, 4233600, 32, 1, 0, 24},   {2, 1058400, 32, 1, 0, 24},   {2, 1234800, 32, 1, 0, 26},
        {2, 4410000, 32, 1, 0, 24},
        {3, 1411200, 16, 40, -8, 16},
        {4, 661500, 4, 195, 0, 1},
        {5, 4939200, 32, 4, -14, 15}, {5, 4228087, 64, 2, -14, 47}, {5, 3528000, 64, 2, -14, 33},
        {5, 0, 32, 8, -14, 19},       {5, 2116800, 32, 4, -14, 7},  {5, 1411200, 47, 1, -14, 1},
        {6, 1411200, 64, 2, -14, 34}, {6, 2116800, 32, 4, -14, 17}, {6, 3528000, 32, 8, -14, 18},
        {6, 3175200, 64, 1, -14, 20},
    };
    std::vector<int> chans;  // channel of each pattern, in stream order
    std::vector<size_t> where;
    // Starts at -1 so that the first Channel record makes it 0. A Pattern record does not name its
    // channel; only its place after a Channel tells.
    int ch = -1;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].op() == op::Channel) ++ch;
        if (recs[i].op() == op::Pattern) chans.push_back(ch), where.push_back(i);
    }
    // Fatal, because the loop below indexes rows by the position in where.
    ASSERT_EQ(where.size(), std::size(rows));
    for (size_t k = 0; k < where.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "pattern " << k);
        const Rec& p = recs[where[k]];
        const auto& r = rows[k];
        EXPECT_EQ(chans[k], r.ch);
        EXPECT_EQ(p.get<int32_t>(PatternRec::start), r.start);
        EXPECT_EQ(p.get<int16_t>(PatternRec::steps), r.steps);
        EXPECT_EQ(p.get<int16_t>(PatternRec::repeats), r.repeats);
        EXPECT_EQ(p.get<int16_t>(PatternRec::tempo), 120);
        EXPECT_EQ(p.get<int8_t>(PatternRec::swing), r.swing);
        int steps = 0, notes = 0;
        // Counts the Step records that really follow, to check them against the steps field. The
        // loop stops at the first other record, such as the pattern's envelope.
        for (size_t i = where[k] + 1; i < recs.size() && recs[i].op() == op::Step; ++i, ++steps) {
            uint8_t n = recs[i].get<uint8_t>(StepRec::note);
            EXPECT_NE(n, 255) << "release at step " << steps;
            // A note of 0 is an empty step and is not counted: the pattern of channel 4 has 4
            // steps but 1 note.
            if (n != 0) {
                ++notes;
                EXPECT_EQ(recs[i].get<uint8_t>(StepRec::slide), 0) << "legato at step " << steps;
            }
        }
        EXPECT_EQ(steps, r.steps);
        EXPECT_EQ(notes, r.notes);
    }
}

TEST_F(ShippedStream, OscillatorSettings) {
    const struct { int volume, waveform, shape, width, harmonic, depth, rate, unused; } rows[] = {
        {255, 3, 3, 0, 0, 255, 0, 0},       {255, 4, 2, 0, 0, 255, 0, -60},
        {255, 4, 13, 0, 0, 4, 204, 0},      {255, 1, 255, 0, 0, 0, 0, 0},
        {255, 4, 22, 54, 200, 220, 145, 0}, {255, 4, 13, 0, 0, 1, 1, 0},
        {255, 4, 13, 0, 0, 1, 200, 0},
    };
    auto osc = all(op::Oscillator);
    ASSERT_EQ(osc.size(), std::size(rows));
    // With one oscillator in each of the seven channels, k is the channel number as well.
    for (size_t k = 0; k < osc.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "oscillator of channel " << k);
        const Rec& o = *osc[k];
        const auto& r = rows[k];
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::volume), r.volume);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::waveform), r.waveform);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::shape), r.shape);
        EXPECT_EQ(o.get<int8_t>(OscillatorRec::width), r.width);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::harmonic), r.harmonic);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::vibratoDepth), r.depth);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::vibratoRate), r.rate);
        EXPECT_EQ(o.get<int16_t>(OscillatorRec::unused), r.unused);
        // Both key-track fields are zero in every oscillator, so they are checked here and have no
        // column in the table.
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::keyTrack), 0);
        EXPECT_EQ(o.get<uint8_t>(OscillatorRec::keyTrackNote), 0);
    }
}

TEST_F(ShippedStream, CameraKeysAndSchedule) {
    const int16_t keys[16][7] = {
        {0, 106, 0, 0, 0, 11, 1},         {946, -20, 0, 0, 0, 20, 20},
        {1923, 130, 0, 0, 0, 0, 0},       {2325, -180, 160, 0, 0, 0, 0},
        {2880, 90, 0, 0, 0, 0, 0},        {3358, -20, 0, 0, 0, 0, 19},
        {3841, -10, 0, -20, 0, 8, -7},    {4080, 0, -190, 10, 10, 10, -10},
        {4297, -140, -70, 130, 0, 8, 0},  {4805, -90, 0, 0, 0, -4, 0},
        {5277, -210, 100, 170, 0, 3, -23}, {5757, -10, 140, -30, 0, 3, 0},
        {6257, 200, 110, -150, 0, 6, -24}, {6717, -20, 0, 0, 0, -4, 60},
        {7187, 90, 186, 0, 0, -4, 140},   {7438, -30, -10, 30, 0, 10, 140},
    };
    auto cams = all(op::CameraKey);
    ASSERT_EQ(cams.size(), 16u);
    // The seven 16-bit fields sit back to back after the opcode, at offsets 1, 3 and so on to 13.
    // With the 8-byte trailer that makes the 23 bytes of a camera key.
    for (size_t k = 0; k < 16; ++k)
        for (int f = 0; f < 7; ++f)
            EXPECT_EQ(cams[k]->get<int16_t>(1 + 2 * f), keys[k][f]) << "key " << k << " field " << f;

    // Start plus length meets the next start in two cases, 1923 + 957 = 2880 and 2880 + 1925 =
    // 4805. The first call reaches 1926 and so overlaps the second by 3.
    const struct { int block, start, length; } calls[] = {
        {2, 0, 1926}, {3, 1923, 957}, {1, 2880, 1925}, {4, 4805, 3001}};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "scheduled call " << k);
        // Addressed by offset, because all(op::CallBlock) would also return the call at 0x28,
        // which is not part of this schedule.
        const Rec* c = at(0x30e9ba + k * 17);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->get<uint8_t>(CallBlockRec::block), calls[k].block);
        EXPECT_EQ(c->get<uint8_t>(CallBlockRec::windowed), 1);
        EXPECT_EQ(c->get<int16_t>(CallBlockRec::windowStart), calls[k].start);
        EXPECT_EQ(c->get<int16_t>(CallBlockRec::unused), 0);
        EXPECT_EQ(c->get<int16_t>(CallBlockRec::windowLength), calls[k].length);
    }
}

TEST_F(ShippedStream, PrecalcAndSceneBlocksByteForByte) {
    const Rec* target = at(0x30ea30);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->text(CreateTargetRec::name, 32), "t1");
    EXPECT_EQ(target->get<uint8_t>(CreateTargetRec::sizeExponent), 6);
    EXPECT_EQ(target->get<uint8_t>(CreateTargetRec::format), 0);
    const char* names[] = {"test", "out", "moto", "land", "gear", "chain", "scull", "land2"};
    auto shaders = all(op::Shader);
    ASSERT_EQ(shaders.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(shaders[k]->offset, 0x30ea5b + k * 64042);
        EXPECT_EQ(shaders[k]->text(ShaderRec::name, 32), names[k]);
        EXPECT_EQ(shaders[k]->get<uint8_t>(ShaderRec::unused), 0);
        // text() stops at the first zero byte, so both markers have to be in the source itself and
        // not in what follows it in the field.
        std::string src = shaders[k]->text(ShaderRec::source, ShaderRec::sourceSize);
        EXPECT_NE(src.find("VS"), std::string::npos);
        EXPECT_NE(src.find("PS"), std::string::npos);
    }

    // op name + parameter bytes, from each scene BlockBegin to the next block.
    const std::string open = "BlendMode 0200|SetTarget 00|ResetTarget |DrawQuad 00" +
                             std::string(124, '0') + "|DepthMode 01|BlendMode 0100|";
    // ResetTarget has no parameter bytes, but the loop below still writes the space after its
    // name, so the expected text needs it too.
    const std::string close = "ResetTarget |BindTexture 0100000000|";
    const struct { size_t offset; const char* name; std::string body; } scenes[] = {
        {0x38bbb4, "moto",
         open + "DepthMode 02|DrawMesh 0300020002|BlendMode 0100|DepthMode 01|DrawMesh 0200020002|"
                "DrawMesh 0400020002|DepthMode 00|" + close},
        {0x38bcc2, "gear",
         open + "DepthMode 01|DrawMesh 0300020002|BlendMode 0100|DepthMode 01|DepthMode 00|" + close},
        {0x38bdb4, "chain",
         open + "DepthMode 00|DrawMesh 0700020002|BlendMode 0200|DepthMode 01|DrawMesh 0500020002|"
                "DepthMode 00|" + close},
        {0x38beb4, "scull",
         open + "DepthMode 01|DrawMesh 0300020002|BlendMode 0200|DepthMode 01|DrawMesh 0600020002|"
                "DepthMode 01|" + close},
    };
    for (auto& s : scenes) {
        SCOPED_TRACE(s.name);
        size_t i = indexAt(s.offset);
        ASSERT_LT(i, recs.size());
        EXPECT_EQ(recs[i].text(1, 32), s.name);
        std::string body;
        // Starts past the scene's own BlockBegin. The first three scenes end at the BlockBegin of
        // the next one and only scull ends at a BlockEnd, so both must stop the loop.
        for (++i; i < recs.size() && recs[i].op() != op::BlockBegin && recs[i].op() != op::BlockEnd; ++i)
            body += std::string(opName(recs[i].op())) + " " + recs[i].params() + "|";
        EXPECT_EQ(body, s.body);
    }
}

TEST_F(ShippedStream, EffectStateStartsZero) {
    // Gives the offset of the first nonzero byte in [from, to), or -1 if there is none, so a
    // failure shows where the state is dirty.
    auto zero = [](const Rec& r, int from, int to) {
        for (int i = from; i < to; ++i)
            if (r.p[i] != 0) return i;
        return -1;
    };
    for (auto& r : recs) {
        SCOPED_TRACE(testing::Message() << opName(r.op()) << " at 0x" << std::hex << r.offset);
        // Ends are exclusive offsets from the opcode. Any op other than these three gets 0 and is
        // skipped below, so the DelayRec::lineL it picks up as from is not used.
        int end = r.op() == op::Filter ? 48 : r.op() == op::Chorus ? 2946 : r.op() == op::Delay ? 352827 : 0;
        int from = r.op() == op::Filter ? FilterRec::outL2 : r.op() == op::Chorus ? ChorusRec::historyL
                                                                                  : DelayRec::lineL;
        if (end) {
            EXPECT_EQ(zero(r, from, end), -1);
        }
    }
}

// The rhythm guitar's resonators follow the melody: each of its first two
// Delays owns a note-period Modulator on the delay time.
TEST_F(ShippedStream, RhythmGuitarDelaysTrackTheNote) {
    // Found by offset because two channels are named guit_r0; this is the second.
    size_t i = indexAt(0x20ab0d);
    ASSERT_LT(i, recs.size());
    int tuned = 0;
    // Each step looks at a pair of records, hence the bound on i + 1. A Modulator counts only
    // directly after a Delay, so the one under the channel's first Filter is left out.
    for (++i; i + 1 < recs.size() && recs[i].level() > 2; ++i) {
        if (recs[i].op() == op::Delay && recs[i + 1].op() == op::Modulator) {
            EXPECT_EQ(recs[i + 1].get<uint8_t>(ModulatorRec::mode), 2);
            EXPECT_EQ(recs[i + 1].get<uint8_t>(ModulatorRec::target), 0);
            ++tuned;
        }
    }
    // The channel has a third Delay, later in its chain, that owns no Modulator; a count of 3
    // would be wrong as well.
    EXPECT_EQ(tuned, 2);
}

}  // namespace
