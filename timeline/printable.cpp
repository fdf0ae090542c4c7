#include "timeline/printable.h"

namespace {

void escapeByte(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
}

// The length of the valid UTF-8 sequence at s[i], 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8Length(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return 0;
    }
    // C1 controls (U+0080 to U+009F) steer terminals too.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return 0;
    return n;
}

}  // namespace

std::string printable(std::string_view bytes, bool keepNewlines) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (c == '\n' && keepNewlines) {
            out += '\n';
            ++i;
        } else if (c < 0x80) {
            escapeByte(out, c);
            ++i;
        } else if (size_t n = utf8Length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // C1 controls as UTF-8 show both their bytes.
            if (c == 0xC2 && i + 1 < bytes.size()) {
                unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
                if (d >= 0x80 && d < 0xA0) {
                    escapeByte(out, c);
                    escapeByte(out, d);
                    i += 2;
                    continue;
                }
            }
            escapeByte(out, c);
            ++i;
        }
    }
    return out;
}
