#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "render_fixture.h"
#include "render/matrix.h"

TEST(SinCos, ExactPointsAndAccuracy) {
    SinCos z = sinCos(0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(z.s), 0u);
    EXPECT_EQ(z.c, 1.0f);
    // pi reduces to y = 0 after reflection, with the cosine's sign flipped.
    SinCos pi = sinCos(3.1415927f);
    EXPECT_EQ(pi.c, -1.0f);
    EXPECT_EQ(pi.s, 0.0f);
    // Range reduction rounds halves away from zero, both signs alike.
    for (float x : {-100.0f, -7.5f, -3.0f, -1.0f, 0.3f, 1.5707964f, 2.5f, 4.0f, 10.0f, 1000.0f}) {
        SinCos sc = sinCos(x);
        EXPECT_NEAR(sc.s, std::sin(double(x)), 2e-4) << x;
        EXPECT_NEAR(sc.c, std::cos(double(x)), 2e-4) << x;
        SinCos neg = sinCos(-x);
        EXPECT_EQ(neg.s, -sc.s) << x;
        EXPECT_EQ(neg.c, sc.c) << x;
    }
}

TEST(Matrix, NormalizeAndLookTo) {
    Vec4 n = normalize3({3, 0, 4, 10});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(n.w, 2.0f);  // all four divided
    Vec4 zero = normalize3({0, 0, 0, 5});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.w, 0.0f);
    Vec4 inf = normalize3({3e38f, 3e38f, 0, 1});
    EXPECT_TRUE(std::isnan(inf.x) && std::isnan(inf.w));

    Matrix v = lookTo({1, 2, 3, 0}, {0, 0, 2, 0}, {0, 1, 0, 0});
    // Identity axes, row 3 = -(axis . eye).
    EXPECT_EQ(v.m[0][0], 1.0f);
    EXPECT_EQ(v.m[1][1], 1.0f);
    EXPECT_EQ(v.m[2][2], 1.0f);
    EXPECT_EQ(v.m[3][0], -1.0f);
    EXPECT_EQ(v.m[3][1], -2.0f);
    EXPECT_EQ(v.m[3][2], -3.0f);

    // matMul applies the left operand first: T then a rotation about z.
    Matrix r = matMul(translation(1, 0, 0), rotationZ(1.5707964f));
    EXPECT_NEAR(r.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(r.m[3][1], 1.0f, 1e-6f);
}

TEST_F(RenderTest, SetupCameraGivesFirstViewAndProjection) {
    const Matrix& v = renderHistory().viewMatrix;
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
    // Bit for bit: the draws upload these bytes, and a +0 that came out as
    // -0 would change them.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(std::bit_cast<uint32_t>(v.m[i][j]), std::bit_cast<uint32_t>(expected[i][j])) << i << j;
    // A key with every angle and translation 0 gives the same bytes.
    Matrix first = v;
    runOne(op::CameraKey);
    EXPECT_EQ(std::memcmp(&renderHistory().viewMatrix, &first, sizeof first), 0);
    const Matrix& p = renderer().projMatrix;
    EXPECT_EQ(p.m[0][0], 1.3579951f);
    EXPECT_EQ(p.m[1][1], 2.4142134f);
    EXPECT_EQ(std::bit_cast<uint32_t>(p.m[2][2]), 0x3F800347u);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(p.m[3][2]), 0xBC23DB3Cu);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_FLOAT_EQ(renderer().screenAspect, 0.5625f);
}

namespace {
void addKey(StreamBuilder& b, int16_t time, int16_t ax, int16_t tx = 0) {
    b.add(op::CameraKey).set<int16_t>(CameraKeyRec::time, time);
    b.set<int16_t>(CameraKeyRec::angleX, ax).set<int16_t>(CameraKeyRec::translateX, tx);
}
}  // namespace

TEST_F(RenderTest, CameraKeysApplyFromTheirTimeInStreamOrder) {
    StreamBuilder b;
    addKey(b, -5, 0, 0);
    size_t first = b.here();
    addKey(b, 946, 90, 250);
    size_t second = b.here();
    b.add(op::TimelineEnd);
    b.load();

    auto runKeys = [&](double t) {
        passTime().frameTime = t;
        run(first);
        run(second);
    };
    runKeys(945.9);  // only the negative-time key is due: the first camera
    EXPECT_EQ(renderHistory().viewMatrix.m[3][2], 1.0f);
    EXPECT_EQ(renderHistory().viewMatrix.m[1][1], 1.0f);
    EXPECT_EQ(renderHistory().viewMatrix.m[3][0], 0.0f);

    runKeys(946.0);
    SinCos sc = sinCos(1.5707964f);  // the float nearest pi / 2
    EXPECT_EQ(sc.s, 0.99999988f);
    EXPECT_EQ(sc.c, -1.1920929e-07f);
    const float rows[4][4] = {{1, 0, 0, 0}, {0, sc.c, sc.s, 0}, {0, -sc.s, sc.c, 0}, {2.5f, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(renderHistory().viewMatrix.m[i][j], rows[i][j]) << i << j;
    EXPECT_EQ(renderHistory().viewMatrix.m[3][0], float(int16_t(250)) * 0.01f);
}
