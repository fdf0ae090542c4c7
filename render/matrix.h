// The renderer's small vector and matrix toolkit: row-vector convention
// (p * M, translation in row 3), left-handed, 32-bit floats throughout.
#pragma once
#include <cstdint>

struct Matrix {
    float m[4][4];
};

struct Vec4 {
    float x, y, z, w;
};

struct SinCos {
    float s, c;
};

// Sine and cosine by range reduction and two minimax polynomials, in float
// arithmetic, so every build computes the same bits.
SinCos sinCos(float x);

Matrix rotationX(float a);
Matrix rotationY(float a);
Matrix rotationZ(float a);
Matrix identityMatrix();
Matrix translation(float x, float y, float z);
Matrix matMul(const Matrix& a, const Matrix& b);
// Divides all four components by the length of (x, y, z).
Vec4 normalize3(Vec4 v);
Matrix lookTo(Vec4 eye, Vec4 direction, Vec4 up);

// First view and the fixed projection, into the renderer.
void setupCamera(int32_t width, int32_t height);
