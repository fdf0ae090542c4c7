// Pieces of the project text format shared by the assembler and the dump.
//
// The format, one record per line:
//   OpName field=value ... [@OFFSET=HEX ...] [trailer=HEX]
//     indentation: two spaces per tree level of the op
//     values: integers (decimal or 0x hex), floats (decimal, inf, nan, or
//     0x raw bits), "quoted text" (\n \t \r \\ \" \xHH escapes; may span
//     lines), @path or @"path" (text read from a file relative to the
//     source), bytes as hex digits (trailing zero bytes may be left out)
//   @OFFSET=HEX   raw bytes at a record offset, applied after the fields
//   Steps T ...   a run of Step records: N (note N), N/S (note, slide), "."
//   Points T:V ...  a run of EnvelopePoint records: time and value
//   raw OPCODE [data=HEX]   a record by opcode, bytes after the opcode
//   unterminated  the stream has no zero byte of its own after its records
//   after-end HEX bytes that follow the zero byte that ends the stream
//   # comment to the end of the line
// Fields left out are zero. An Envelope's slot and a Modulator's target may
// be given by the name the parent unit gives the slot (slot=blend under a
// Drive); the dump writes numbers and names the slot in a comment.
#pragma once
#include <cstdint>
#include <string>

namespace textfmt {

constexpr int kIndentPerLevel = 2;

inline const char* hexDigits() { return "0123456789abcdef"; }

inline void appendHex(std::string& out, const uint8_t* p, size_t n) {
    size_t at = out.size();
    out.resize(at + 2 * n);
    char* d = out.data() + at;
    const char* digits = hexDigits();
    for (size_t i = 0; i < n; ++i) {
        d[2 * i] = digits[p[i] >> 4];
        d[2 * i + 1] = digits[p[i] & 15];
    }
}

// Quoted text; newlines stay literal when `multiline` (shader sources), so
// the text reads as it was written.
inline void appendQuoted(std::string& out, const uint8_t* p, size_t n, bool multiline) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += multiline ? "\n" : "\\n"; break;
        case '\t': out += multiline ? "\t" : "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                out += "\\x";
                out.push_back(hexDigits()[c >> 4]);
                out.push_back(hexDigits()[c & 15]);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

}  // namespace textfmt
