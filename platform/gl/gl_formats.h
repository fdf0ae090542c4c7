// The seam's formats and state values as OpenGL names them, shared by the
// OpenGL 4.5 device and the WebGL2 device (OpenGL ES 3.0 has the same
// names and values for all of them). Include it after the GL header.
#pragma once
#include "platform/gfx.h"

namespace gfx::glnames {

// Vertex is 0 and any other stage is 1.
inline int stageIndex(Stage s) { return s == Stage::Vertex ? 0 : 1; }

inline GLenum internalFormat(Format f) {
    switch (f) {
    case Format::RGBA8: return GL_RGBA8;
    case Format::RGBA16F: return GL_RGBA16F;
    case Format::RGBA32F: return GL_RGBA32F;
    // Both formats get depth storage, so the GL name alone can't tell a typeless texture from a
    // D32F one.
    case Format::R32Typeless:
    case Format::D32F: return GL_DEPTH_COMPONENT32F;
    case Format::R32F: return GL_R32F;
    }
    return GL_RGBA8;
}

// Takes the GL name that internalFormat returns, not a Format: a 256-pixel row of GL_RGBA16F is
// 256 * 8 = 2048 bytes.
inline int bytesPerPixel(GLenum internal) {
    switch (internal) {
    case GL_RGBA16F: return 8;
    case GL_RGBA32F: return 16;
    case GL_RGBA8:
    case GL_R32F:
    case GL_DEPTH_COMPONENT32F: return 4;
    }
    return 4;
}

// The pair must describe pixels of the size bytesPerPixel gives: GL_RGBA with GL_HALF_FLOAT is 4 *
// 2 = 8 bytes. OpenGL ES accepts only certain pairs for each internal format, so keep the two
// functions in step.
inline void pixelTransfer(GLenum internal, GLenum* format, GLenum* type) {
    switch (internal) {
    case GL_RGBA16F: *format = GL_RGBA; *type = GL_HALF_FLOAT; return;
    case GL_RGBA32F: *format = GL_RGBA; *type = GL_FLOAT; return;
    case GL_R32F: *format = GL_RED; *type = GL_FLOAT; return;
    case GL_DEPTH_COMPONENT32F: *format = GL_DEPTH_COMPONENT; *type = GL_FLOAT; return;
    default: *format = GL_RGBA; *type = GL_UNSIGNED_BYTE; return;
    }
}

inline GLenum blendFactor(Blend b) {
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

inline GLenum blendEquation(BlendOp op) {
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    // Source minus destination: weighted inputs of 0.75 and 0.25 give 0.5 here and -0.5 with
    // RevSubtract.
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// The incoming value is the left operand: Less passes a depth of 0.3 against a stored 0.5.
inline GLenum comparison(Comparison c) {
    switch (c) {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_LESS;
}

}  // namespace gfx::glnames
