// The roles the catalogue gives the units, against what their handlers and
// the seek's division make of them. Every unit of the catalogue is covered.
#include "units_fixture.h"

namespace {

using UnitRoles = UnitTest;

int16_t input(int i, int side) { return int16_t((i * 97 + side * 31) % 2001 - 1000); }

// A unit whose bypass field is set leaves its channel's blocks as they are,
// and the same unit with the field clear changes them.
TEST_F(UnitRoles, TheBypassFieldLeavesTheBlockAsItIs) {
    int bypassed = 0;
    for (uint8_t opc : kUnitOps) {
        const RecordLayout& r = recordLayout(opc);
        if (r.roles.bypass < 0) continue;
        ++bypassed;
        for (uint8_t bypass : {1, 0}) {
            SCOPED_TRACE(std::string(r.name) + (bypass ? " bypassed" : " not bypassed"));
            resetClock(nullptr);
            resetMusic();
            frameClock().virtualTime = true;
            b = StreamBuilder();
            livePattern();
            unit(opc);
            for (int k = 0; k < r.fieldCount; ++k) {
                const FieldDesc& f = r.fields[k];
                if (f.state || f.offset == r.roles.bypass) continue;
                for (int j = 0; j < f.size; ++j) b.set<uint8_t>(f.offset + j, uint8_t(1 + (k + j) % 3));
            }
            b.set<uint8_t>(r.roles.bypass, bypass);
            load();
            int changed = 0;
            for (int32_t block = 10; block < 40; ++block) {
                fillBlock(input);
                runUnit(block);
                for (int i = 0; i < kBlockFrames; ++i) changed += left(i) != input(i, 0) || right(i) != input(i, 1);
            }
            if (bypass)
                EXPECT_EQ(changed, 0);
            else
                EXPECT_GT(changed, 0);
        }
    }
    EXPECT_GT(bypassed, 0);
}

// The division balances positive weights, and a unit's envelopes add to its cost.
TEST(SeekWeights, EveryUnitCostsAndItsEnvelopesAddToIt) {
    for (uint8_t opc : kUnitOps) {
        SCOPED_TRACE(recordLayout(opc).name);
        ASSERT_NE(seekWeight(opc), nullptr);
        std::vector<uint8_t> rec(size_t(OpTable[opc].recordSize), 0);
        rec[0] = opc;
        const int alone = seekWeight(opc)(rec.data(), {});
        EXPECT_GT(alone, 0);
        EXPECT_GT(seekWeight(opc)(rec.data(), {3, 0}), alone);
    }
}

}  // namespace
