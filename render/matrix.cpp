#include "render/matrix.h"

#include <bit>
#include <cmath>
#include <limits>

#include "render/renderer.h"

SinCos sinCos(float x) {
    // Reduce to [-pi, pi]: q rounded to nearest, halves away from zero.
    float q = x * 0.15915494f;
    q = std::trunc(x >= 0.0f ? q + 0.5f : q - 0.5f);
    float y = x - 6.2831855f * q;

    // Reflect to [-pi/2, pi/2]; the cosine changes sign there.
    float sign = 1.0f;
    if (y > 1.5707964f) {
        y = 3.1415927f - y;
        sign = -1.0f;
    } else if (y < -1.5707964f) {
        y = -3.1415927f - y;
        sign = -1.0f;
    }

    float y2 = y * y;
    SinCos r;
    r.s = (((((-2.3889859e-8f * y2 + 2.7525562e-6f) * y2 - 1.9840874e-4f) * y2 + 8.3333310e-3f) * y2 -
            0.16666667f) * y2 + 1.0f) * y;
    float p = ((((-2.6051615e-7f * y2 + 2.4760495e-5f) * y2 - 1.3888378e-3f) * y2 + 4.1666638e-2f) * y2 -
               0.5f) * y2 + 1.0f;
    r.c = sign * p;
    return r;
}

Matrix identityMatrix() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Matrix translation(float x, float y, float z) {
    Matrix t = identityMatrix();
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

Matrix rotationX(float a) {
    SinCos sc = sinCos(a);
    return {{{1, 0, 0, 0}, {0, sc.c, sc.s, 0}, {0, -sc.s, sc.c, 0}, {0, 0, 0, 1}}};
}

Matrix rotationY(float a) {
    SinCos sc = sinCos(a);
    return {{{sc.c, 0, -sc.s, 0}, {0, 1, 0, 0}, {sc.s, 0, sc.c, 0}, {0, 0, 0, 1}}};
}

Matrix rotationZ(float a) {
    SinCos sc = sinCos(a);
    return {{{sc.c, sc.s, 0, 0}, {-sc.s, sc.c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Matrix matMul(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = a.m[i][0] * b.m[0][j];
            for (int k = 1; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

Vec4 normalize3(Vec4 v) {
    float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (std::isinf(l2)) {
        float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    float l = std::sqrt(l2);
    if (l == 0.0f) return {0, 0, 0, 0};
    return {v.x / l, v.y / l, v.z / l, v.w / l};
}

namespace {
Vec4 cross(Vec4 a, Vec4 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
float dot3(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

Matrix lookTo(Vec4 eye, Vec4 direction, Vec4 up) {
    Vec4 z = normalize3(direction);
    Vec4 x = normalize3(cross(up, z));
    Vec4 y = cross(z, x);
    // The eye is negated before the dot products, not the results after
    // them: a zero sum then stays +0, so the first view is bit for bit the
    // identity with row 3 = (0, 0, 1, 1), as a key of all zeros gives.
    Vec4 back = {-eye.x, -eye.y, -eye.z, 0};
    return {{{x.x, y.x, z.x, 0},
             {x.y, y.y, z.y, 0},
             {x.z, y.z, z.z, 0},
             {dot3(x, back), dot3(y, back), dot3(z, back), 1}}};
}

void setupCamera(int32_t width, int32_t height) {
    renderHistory().viewMatrix = lookTo({0, 0, -1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0});
    SinCos sc = sinCos(0.39269909f);
    float cot = sc.c / sc.s;
    Matrix p{};
    p.m[0][0] = float(height) * cot / float(width);
    p.m[1][1] = cot;
    // far / (far - near) and -near * far / (far - near) for near 0.01, far 100.
    p.m[2][2] = std::bit_cast<float>(uint32_t(0x3F800347));
    p.m[2][3] = 1.0f;
    p.m[3][2] = std::bit_cast<float>(uint32_t(0xBC23DB3C));
    renderer().projMatrix = p;
}
