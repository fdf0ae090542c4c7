// Each Direct3D convention the GL device must keep, proved with a small HLSL
// text, a draw and a read-back; expected values follow Direct3D's rules.
#include "tests/gl_probe_support.h"

using namespace probe;

TEST_F(GLProbe, DrawsIntoTheBackBufferAndReadsItBack) {
    Shaders s = flat();
    quad(s, 1, 0.5f, 0, 1);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(1, 0.5f, 0, 1)));
    EXPECT_TRUE(near(pixel(W - 1, H - 1), rgba8(1, 0.5f, 0, 1)));
}
