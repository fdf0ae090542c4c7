/*
 * Turns RGBA pixels into PNG bytes with libpng: its write callback appends to a vector, and its
 * error callback saves the message and jumps back into writePng, which returns it after the path.
 */
#include "tools/support/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "text/write_file.h"

namespace {
// libpng requires that an error handler never returns, so this one leaves through the setjmp point
// in writePng.
void onPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}
// Having a handler at all keeps libpng from printing warnings on stderr, across a progress line.
void onPngWarning(png_structp, png_const_charp) {}
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}
}  // namespace

// The file is encoded in memory and written whole, so a frame on disk is
// always a finished one.
bool writePng(const char* path, const uint8_t* rgba, int width, int height, std::string& error) {
    std::string pngError;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = std::string(path) + ": out of memory";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng wants non-const row pointers though it only reads them here. At width 100, row 2
    // starts at byte 800.
    for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * size_t(height) * 2);
    volatile bool ok = false;  // survives the error longjmp
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, appendBytes, flushNothing);
        png_set_compression_level(png, 1);
        // One fixed filter spares libpng from trying several on each row.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    // Reached both after a full encode and after the error jump, so the structs are freed once
    // either way.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        error = std::string(path) + ": " + pngError;
        return false;
    }
    return writeFileReplacing(path, out.data(), out.size(), &error);
}
