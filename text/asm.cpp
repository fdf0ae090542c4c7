/*
 * Turns a project text into the binary record stream and stops at the first error, reported with
 * file, line and column. assembleFile reads the text within a size limit and passes it to
 * assembleText, which runs one Assembler over it. The Assembler goes statement by statement: the
 * first word chooses the reader, and that reader appends zero-filled records to the output. The
 * readers share one cursor, which the small scanners move, and a note of the latest op at each
 * tree level, kept in stream order so that slot names can be looked up in the parent record. A
 * failed run leaves the output empty.
 */
#include "text/asm.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/printable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/text_format.h"

namespace {

// File names in project texts: relative ones are taken from the project
// file's folder. Windows also separates with backslashes and starts
// absolute names with a drive ("C:/...", "C:\\...").
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
bool isAbsolutePath(const std::string& p) {
    // "C:/x" and "C:\x" are absolute, but "C:x" is not: its third character is no separator, so
    // the project's folder is put in front of it.
    return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 2 && p[1] == ':' && (p[2] == '/' || p[2] == '\\')));
}
#else
constexpr const char* kPathSeparators = "/";
bool isAbsolutePath(const std::string& p) { return !p.empty() && p[0] == '/'; }
#endif

// A place in the text for messages. Both numbers count from 1, and the column counts bytes.
struct Pos {
    int line, col;
};

// Gives -1 for anything but a hex digit, so callers test for a negative result.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A carriage return counts as white space, so lines ending in CR LF need no special care. The line
// feed is left out because it ends a statement.
constexpr bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Dumped records carry hex runs of hundreds of kilobytes: the scanners
// look each character up once.
struct CharTables {
    int8_t hex[256];
    bool endsValue[256];  // white space, a line end or '#'
    bool endsWord[256];   // those, '=' or a quote
};
// Runs at compile time and fills an entry for each of the 256 byte values. Lookups must index by
// unsigned byte, since a plain char may be negative.
constexpr CharTables makeCharTables() {
    CharTables t{};
    for (int c = 0; c < 256; ++c) {
        t.hex[c] = int8_t(hexValue(char(c)));
        t.endsValue[c] = isSpaceChar(char(c)) || c == '\n' || c == '#';
        t.endsWord[c] = t.endsValue[c] || c == '=' || c == '"';
    }
    return t;
}
constexpr CharTables kChars = makeCharTables();

// Integer in decimal or 0x hex with an optional minus sign.
bool parseInt(const std::string& t, int64_t& v) {
    size_t k = 0;
    bool neg = false;
    // A plus sign is accepted too. The sign is consumed either way, and only a minus sets the
    // flag.
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) neg = t[k++] == '-';
    if (k >= t.size()) return false;
    uint64_t acc = 0;
    // Needs at least one digit after the prefix. A bare "0x" goes to the decimal branch and fails
    // there at the 'x'.
    if (t.size() - k > 2 && t[k] == '0' && (t[k + 1] == 'x' || t[k + 1] == 'X')) {
        k += 2;
        for (; k < t.size(); ++k) {
            int h = hexValue(t[k]);
            // The limit is tested before the multiplication, so acc is at most 2^40 here and below
            // 2^45 after it. That rules out overflow for input of any length, and the callers
            // check the range they need.
            if (h < 0 || acc > (uint64_t(1) << 40)) return false;
            acc = acc * 16 + uint64_t(h);
        }
    } else {
        for (; k < t.size(); ++k) {
            if (t[k] < '0' || t[k] > '9' || acc > (uint64_t(1) << 40)) return false;
            acc = acc * 10 + uint64_t(t[k] - '0');
        }
    }
    // The limit above keeps acc far below the largest signed value, so the negation cannot
    // overflow.
    v = neg ? -int64_t(acc) : int64_t(acc);
    return true;
}

// A float's raw bits: 0x and 1 to `digits` hex digits.
bool parseRawBits(const std::string& t, size_t digits, uint64_t& bits) {
    // For 8 digits the length must be 3 to 10 characters, so the value always fits the float's
    // width. Fewer digits are the low ones: "0x1" gives the bits 1.
    if (t.size() < 3 || t.size() > digits + 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
    bits = 0;
    for (size_t k = 2; k < t.size(); ++k) {
        int h = hexValue(t[k]);
        if (h < 0) return false;
        bits = bits * 16 + uint64_t(h);
    }
    return true;
}

// Two digits make a byte, the high one first: "0aFF" gives 10 and 255. An empty string succeeds
// with no bytes, so callers that need some must check for that.
bool parseHexBytes(const std::string& t, std::vector<uint8_t>& bytes) {
    if (t.size() % 2 != 0) return false;
    bytes.resize(t.size() / 2);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(t.data());
    for (size_t k = 0; k < bytes.size(); ++k) {
        int a = kChars.hex[in[2 * k]], b = kChars.hex[in[2 * k + 1]];
        // An invalid digit is -1, which has the sign bit set, so the combined value is negative if
        // either digit is bad.
        if ((a | b) < 0) {
            bytes.clear();
            return false;
        }
        bytes[k] = uint8_t(a * 16 + b);
    }
    return true;
}

// The words follow "needs" in the messages, so a new field type wants a phrase that reads on from
// there.
const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::U8: return "an unsigned 8-bit integer (0 to 255)";
    case FieldType::I8: return "a signed 8-bit integer (-128 to 127)";
    case FieldType::U16: return "an unsigned 16-bit integer (0 to 65535)";
    case FieldType::I16: return "a signed 16-bit integer (-32768 to 32767)";
    case FieldType::I32: return "a signed 32-bit integer";
    case FieldType::F32: return "a 32-bit float (decimal, inf, nan, or 0x raw bits)";
    case FieldType::F64: return "a 64-bit float (decimal, inf, nan, or 0x raw bits)";
    case FieldType::Text: return "a quoted text or @file";
    case FieldType::Bytes: return "hex bytes";
    }
    return "a value";
}

// Reads one text once: the cursor and the tree levels are set only at construction, so a second
// run would not start over. It keeps references to the text, the output and the error string,
// which must outlive it.
class Assembler {
public:
    Assembler(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out,
              std::string& error, AssemblySources* sources, InputMode mode)
        : s_(text), file_(fileName), out_(out), err_(error), sources_(sources), mode_(mode) {
        // The folder keeps its final separator so that a relative path can simply be appended. A
        // file name without a folder gives an empty one, and paths are then taken from the working
        // folder.
        size_t slash = fileName.find_last_of(kPathSeparators);
        dir_ = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    }

    // Stops at the first statement that fails. The output may then hold the records before it, and
    // assembleText clears them.
    bool run() {
        out_.clear();
        // No project text holds one; a stream given as a text would
        // otherwise be read as op names made of its bytes.
        if (size_t zero = s_.find('\0'); zero != std::string::npos) {
            // Walks up to the zero byte, counting lines on the way, so that the message points at
            // its real line and column.
            for (; i_ < zero; ++i_)
                if (s_[i_] == '\n') ++line_, lineStart_ = i_ + 1;
            return fail(here(), "a zero byte: not a project text (a stream file? fxtool dump prints the text of one)");
        }
        // A successful statement takes its whole line, so the cursor moves on each time and the
        // loop ends.
        while (i_ < s_.size()) {
            if (!statement()) return false;
        }
        // A zero where the next opcode would be ends the stream. It is left out only on request,
        // and bytes given for after the end must come behind it.
        if (tail_ != Tail::Unterminated) out_.push_back(0);
        out_.insert(out_.end(), afterEnd_.begin(), afterEnd_.end());
        // Checked last, so the ending zero and the bytes after it count as well.
        if (out_.size() >= StreamCapacity)
            return fail(here(), "the stream would be " + std::to_string(out_.size()) +
                                    " bytes; at most " + std::to_string(StreamCapacity - 1) + " fit");
        return true;
    }

private:
    // How far the text has come: records may follow only in the first state, and neither of the
    // other two leads back to it.
    enum class Tail { Records, Unterminated, AfterEnd };

    const std::string& s_;
    std::string file_, dir_;
    std::vector<uint8_t>& out_;
    std::string& err_;
    AssemblySources* sources_;
    InputMode mode_;
    // The index of the first byte of the current line. Code that steps over a line feed must move
    // it together with line_, or the columns in messages go wrong.
    size_t i_ = 0, lineStart_ = 0;
    int line_ = 1;
    Tail tail_ = Tail::Records;
    std::vector<uint8_t> afterEnd_;
    // The op of the latest record at each tree level (0: none since the last
    // record of a lower level): a record's parent is the nearest below its own.
    uint8_t lastAt_[8] = {};
    uint8_t parent_ = 0;  // of the record being read

    // Must be called once for each record in stream order. After records at levels 0, 1 and 2,
    // another at level 1 gets the one at level 0 as its parent and takes its place as the latest
    // at level 1.
    void noteLevel(int opcode) {
        int level = OpTable[opcode].level;
        parent_ = 0;
        // Goes down from the next lower level and stops at the first op found, so a level with no
        // record is passed over.
        for (int l = level - 1; l >= 0 && !parent_; --l) parent_ = lastAt_[l];
        lastAt_[level] = uint8_t(opcode);
        // Deeper records belong to the previous branch. If they stayed, a later record could take
        // one of them as its parent.
        for (int l = level + 1; l < 8; ++l) lastAt_[l] = 0;
    }

    // A slot given by name: the parent unit's slot of that name.
    bool slotByName(const std::string& what, const std::string& name, Pos p, uint8_t* at) {
        const RecordLayout& unit = recordLayout(parent_);
        if (!unit.name) return fail(p, what + " '" + name + "' names a slot, but the record has no parent unit");
        int n = slotNumber(unit, name.c_str());
        if (n >= 0) {
            // A slot number takes one byte. Any further bytes of the field stay zero from the
            // record's fill.
            at[0] = uint8_t(n);
            return true;
        }
        std::string names;
        // Gathers the parent's named slots with their numbers, so that the message shows what
        // could have been written.
        for (int slot = 0; slot < 32; ++slot)
            if (const char* sn = slotName(unit, slot))
                names += (names.empty() ? "" : ", ") + std::string(sn) + " " + std::to_string(slot);
        return fail(p, what + " '" + name + "' names no slot of its parent " + unit.name +
                           (names.empty() ? " (it has no named slots)" : " (slots: " + names + ")"));
    }

    Pos here() const { return {line_, int(i_ - lineStart_) + 1}; }
    // Messages quote the text's bytes (op names, values, paths): shown
    // printable, so that none of them reaches a terminal or a title raw.
    bool fail(Pos p, const std::string& msg) {
        // Builds a line such as "song.txt:3:7: unknown op 'x'". The result is always false, so a
        // caller can report and return in one statement.
        err_ = printable(file_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.col) + ": " + msg);
        return false;
    }
    bool atEnd() const { return i_ >= s_.size(); }
    // A '#' counts as the end of the line, so a comment can follow wherever a statement might
    // stop.
    bool atLineEnd() const { return atEnd() || s_[i_] == '\n' || s_[i_] == '#'; }
    static bool isSpace(char c) { return isSpaceChar(c); }
    void skipSpaces() {
        while (!atEnd() && isSpace(s_[i_])) ++i_;
    }
    void nextLine() {
        while (!atEnd() && s_[i_] != '\n') ++i_;
        // The last line may lack a line feed. The cursor then just stays at the end of the text.
        if (!atEnd()) {
            ++i_;
            ++line_;
            lineStart_ = i_;
        }
    }
    // A bare word: up to white space, '=', '#' or a quote.
    std::string word() { return scan(kChars.endsWord); }
    // A bare value: up to white space or '#'.
    std::string bareValue() { return scan(kChars.endsValue); }
    // The array's size is part of the parameter, so each byte value has an entry. If the first
    // character already ends the run, the result is empty and the cursor has not moved.
    std::string scan(const bool (&ends)[256]) {
        size_t b = i_, n = s_.size();
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s_.data());
        while (i_ < n && !ends[p[i_]]) ++i_;
        return s_.substr(b, i_ - b);
    }
    // For statements that take a fixed number of parts: anything but white space or a comment
    // after them is an error.
    bool endOfStatement() {
        skipSpaces();
        if (!atLineEnd()) return fail(here(), "expected the end of the line");
        nextLine();
        return true;
    }

    // A text may span lines, so a missing closing quote takes the text on
    // to the next quote in the file: the opening quote of a later text. That
    // quote is followed by the later text's first character, where a closing
    // quote has white space, the end of the line, '#' or '+' after it: such
    // a text is named at its opening quote, as the end of the file is.
    bool quoted(std::string& text) {
        // Kept for the messages, since by the time a missing quote is noticed the cursor may be
        // many lines further on.
        Pos start = here();
        ++i_;  // opening quote
        text.clear();
        for (;;) {
            if (atEnd()) return fail(start, "unterminated quote");
            char c = s_[i_];
            if (c == '"') {
                ++i_;
                // Only a text that crossed a line is tested. After a text on one line the caller
                // goes on, and meets what follows the quote itself.
                if (line_ != start.line && !atLineEnd() && !isSpace(s_[i_]) && s_[i_] != '+')
                    return fail(start, "unterminated quote");
                return true;
            }
            if (c == '\\') {
                Pos ep = here();
                if (i_ + 1 >= s_.size()) return fail(start, "unterminated quote");
                char e = s_[i_ + 1];
                // Steps over the backslash and its letter together, so in the \x case the two
                // digits start at the cursor.
                i_ += 2;
                switch (e) {
                case 'n': text.push_back('\n'); break;
                case 't': text.push_back('\t'); break;
                case 'r': text.push_back('\r'); break;
                case '\\': text.push_back('\\'); break;
                case '"': text.push_back('"'); break;
                case 'x': {
                    // Takes exactly two digits: \x41 is 'A', and in \x414 the last 4 is an
                    // ordinary character. The end of the text counts as a bad digit.
                    int a = i_ < s_.size() ? hexValue(s_[i_]) : -1;
                    int b = i_ + 1 < s_.size() ? hexValue(s_[i_ + 1]) : -1;
                    if (a < 0 || b < 0) return fail(ep, "expected two hex digits after \\x");
                    text.push_back(char(a * 16 + b));
                    i_ += 2;
                    break;
                }
                default: return fail(ep, std::string("unknown escape \\") + e + " (use \\n \\t \\r \\\\ \\\" or \\xHH)");
                }
                continue;
            }
            // A carriage return is dropped only in front of a line feed; one standing alone stays
            // in the text. The same project thus gives the same bytes with either kind of line
            // end.
            if (c == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
                ++i_;  // a CRLF file: the line break is the LF
                continue;
            }
            text.push_back(c);
            ++i_;
            if (c == '\n') {
                ++line_;
                lineStart_ = i_;
            }
        }
    }

    // @path or @"path": the bytes of a file next to the source.
    // Reads at most `limit` bytes: a longer file (or one that never ends,
    // such as a device) is refused without reading it whole. In the
    // player's mode only a plain file is read, without waiting.
    bool fileText(Pos p, std::string& text, size_t limit, std::string* fullPath = nullptr) {
        ++i_;  // '@'
        std::string path;
        if (!atEnd() && s_[i_] == '"') {
            if (!quoted(path)) return false;
        } else {
            // Without quotes the path ends at white space or '#', so a path containing either must
            // be quoted.
            path = bareValue();
        }
        if (path.empty()) return fail(p, "expected a file path after @");
        std::string full = isAbsolutePath(path) ? path : dir_ + path;
        if (fullPath) *fullPath = full;
        // Named even when it cannot be read: a watcher waits for it to appear.
        if (sources_) sources_->files.push_back(full);
        std::string why;
        switch (readInputFile(full.c_str(), mode_, limit, text, why)) {
        case InputRead::Read: return true;
        case InputRead::TooLong:
            return fail(p, "file '" + full + "' holds more than " + std::to_string(limit) + " characters");
        case InputRead::CannotOpen:
        case InputRead::Refused: return fail(p, "cannot read file '" + full + "': " + why);
        }
        return false;
    }

    // Reads the value at the cursor, just behind the '=', and writes it into the record at the
    // field's offset. The record must still be zero there, since short texts and byte runs do not
    // write the rest of their field.
    bool setField(const char* opName, const FieldDesc& fd, Pos p, std::vector<uint8_t>& rec) {
        uint8_t* at = rec.data() + fd.offset;
        std::string what = std::string(opName) + " " + fd.name;
        // The value must touch the '=': a space after it means that the value is missing.
        if (atLineEnd() || isSpace(s_[i_])) return fail(p, "expected a value for " + what);
        if (fd.type == FieldType::Text) {
            // One part, or several joined by " + ": "text" or @file each.
            std::string text, part;
            // The record is appended only after its fields are read, so the output's present size
            // is where this record will begin.
            TextSource source{out_.size(), fd.offset, {}};
            for (;;) {
                Pos pp = here();
                TextPart origin{file_, text.size(), pp.line};
                if (!atEnd() && s_[i_] == '"') {
                    if (!quoted(part)) return false;
                } else if (!atEnd() && s_[i_] == '@') {
                    // One byte of the field is kept for the terminating zero. The limit holds for
                    // each part alone, and the joined length is checked after the loop.
                    if (!fileText(pp, part, size_t(fd.size - 1), &origin.file)) return false;
                    origin.line = 1;
                } else {
                    return fail(pp, what + " needs " + typeName(fd.type));
                }
                text += part;
                source.parts.push_back(origin);
                // Stops here so that no more files are read for a text that is already too long.
                if (text.size() > size_t(fd.size - 1)) break;  // refused below
                // A '+' after white space (or right after a closing quote)
                // joins the next part; "@a+b" stays the file "a+b".
                size_t back = i_;
                bool spaced = !atEnd() && isSpace(s_[i_]);
                skipSpaces();
                // Both "a"+"b" and @a + "b" join. If no '+' follows, the cursor goes back to the
                // end of the part, and the caller finds the next field from there.
                if (atEnd() || s_[i_] != '+' || (!spaced && s_[i_ - 1] != '"')) {
                    i_ = back;
                    break;
                }
                ++i_;
                skipSpaces();
                if (atLineEnd()) return fail(here(), "expected a quoted text or @file after '+'");
            }
            if (sources_) sources_->texts.push_back(std::move(source));
            // A zero byte can come from \x00 or from a file. The field's reader would stop at it
            // and lose the rest without notice.
            if (text.find('\0') != std::string::npos)
                return fail(p, what + " contains a zero byte, which would end the text");
            if (text.size() > size_t(fd.size - 1))
                return fail(p, what + " is " + std::to_string(text.size()) +
                                   " characters long; at most " + std::to_string(fd.size - 1) +
                                   " fit with the terminating zero");
            // The terminating zero is not copied: the length is at most one less than the field,
            // and the record was filled with zeros.
            std::memcpy(at, text.data(), text.size());
            return true;
        }
        std::string t = bareValue();
        if (fd.type == FieldType::Bytes) {
            std::vector<uint8_t> bytes;
            if (!parseHexBytes(t, bytes)) return fail(p, what + " needs hex bytes (two digits each), not '" + t + "'");
            // Fewer bytes than the field holds are accepted. In a field of four, "0102" gives 1,
            // 2, 0, 0.
            if (bytes.size() > size_t(fd.size))
                return fail(p, what + " holds " + std::to_string(fd.size) + " bytes, not " +
                                   std::to_string(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), at);  // may be empty
            return true;
        }
        if (fd.type == FieldType::F32 || fd.type == FieldType::F64) {
            bool f32 = fd.type == FieldType::F32;
            // Must come before the number parser, which would take 0x3f800000 for the number
            // 1065353216. Here it means the bits of 1.0.
            if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
                uint64_t bits;
                if (!parseRawBits(t, f32 ? 8 : 16, bits))
                    return fail(p, what + " needs " + typeName(fd.type) + ", not '" + t + "'");
                if (f32) wr<uint32_t>(at, 0, uint32_t(bits));
                else wr<uint64_t>(at, 0, uint64_t(bits));
                return true;
            }
            errno = 0;
            char* endp = nullptr;
            if (f32) {
                float v = std::strtof(t.c_str(), &endp);
                // The whole value must be used up, so "1.5x" fails. A number too large becomes
                // infinite and is refused, as with "1e999", unless the text itself says "inf".
                if (t.empty() || *endp != 0 || (std::isinf(v) && t.find("inf") == std::string::npos))
                    return fail(p, what + " needs " + typeName(fd.type) + ", not '" + t + "'");
                wr<float>(at, 0, v);
            } else {
                double v = std::strtod(t.c_str(), &endp);
                if (t.empty() || *endp != 0 || (std::isinf(v) && t.find("inf") == std::string::npos))
                    return fail(p, what + " needs " + typeName(fd.type) + ", not '" + t + "'");
                wr<double>(at, 0, v);
            }
            return true;
        }
        int64_t v;
        int64_t lo = 0, hi = 0;
        switch (fd.type) {
        case FieldType::U8: lo = 0, hi = 255; break;
        case FieldType::I8: lo = -128, hi = 127; break;
        case FieldType::U16: lo = 0, hi = 65535; break;
        case FieldType::I16: lo = -32768, hi = 32767; break;
        // Stands for the signed 32-bit type, since text, bytes and floats have returned above.
        default: lo = INT32_MIN, hi = INT32_MAX; break;
        }
        // A number never starts with a letter or underscore, so the first character tells a name
        // from a number. The cast is needed because isalpha must not be given a negative char.
        if (fd.slotRef && !t.empty() && (std::isalpha(uint8_t(t[0])) || t[0] == '_'))
            return slotByName(what, t, p, at);
        // The parser accepts values far wider than 32 bits, so this range test is what keeps the
        // casts below from cutting a number short.
        if (!parseInt(t, v) || v < lo || v > hi)
            return fail(p, what + " needs " + typeName(fd.type) + (fd.slotRef ? " or a slot name" : "") +
                               ", not '" + t + "'");
        switch (fd.type) {
        // Signed and unsigned share a case because the range is already checked and only the bits
        // count: -1 is stored as 255.
        case FieldType::U8: case FieldType::I8: at[0] = uint8_t(v); break;
        case FieldType::U16: case FieldType::I16: wr<uint16_t>(at, 0, uint16_t(v)); break;
        default: wr<uint32_t>(at, 0, uint32_t(v)); break;
        }
        return true;
    }

    // The indentation must match the op's level exactly. It chooses nothing, as the op alone
    // decides the level, but it keeps the text's shape true to the tree.
    bool checkIndent(int indent, int opcode, Pos p, const char* name) {
        int want = OpTable[opcode].level * textfmt::kIndentPerLevel;
        if (indent == want) return true;
        return fail(p, std::string(name) + " is at tree level " + std::to_string(OpTable[opcode].level) +
                           ": indent it by " + std::to_string(want) + " spaces, not " +
                           std::to_string(indent));
    }

    bool checkRecordsAllowed(Pos p) {
        if (tail_ == Tail::Records) return true;
        return fail(p, "no record can follow the end of the stream ('unterminated' or 'after-end')");
    }

    // OpName field=value ... @OFFSET=HEX ... trailer=HEX
    bool record(int opcode, Pos namePos) {
        // Comes before the fields, because a slot given by name is looked up in the parent that
        // this call finds.
        noteLevel(opcode);
        const RecordLayout& layout = recordLayout(uint8_t(opcode));
        int32_t size = OpTable[opcode].recordSize;
        // Fields that the text leaves out keep the value zero.
        std::vector<uint8_t> rec(size_t(size), 0);
        rec[0] = uint8_t(opcode);
        struct Patch {
            int offset;
            std::vector<uint8_t> bytes;
        };
        // Patches wait until all fields are read, so they win over a field wherever they stand in
        // the line. Where two overlap, the later one wins.
        std::vector<Patch> patches;
        std::vector<bool> seen(size_t(layout.fieldCount), false);
        bool trailerSeen = false;
        for (;;) {
            skipSpaces();
            if (atLineEnd()) break;
            Pos p = here();
            if (s_[i_] == '@') {
                ++i_;
                std::string off = word();
                int64_t o;
                if (!parseInt(off, o)) return fail(p, "expected @OFFSET=HEX");
                if (atEnd() || s_[i_] != '=') return fail(here(), "expected '=' after @" + off);
                ++i_;
                Patch patch{int(o), {}};
                std::string hex = bareValue();
                if (!parseHexBytes(hex, patch.bytes) || patch.bytes.empty())
                    return fail(p, "@" + off + " needs hex bytes (two digits each)");
                // The last 8 bytes of a record are its trailer and byte 0 its opcode, and a patch
                // may touch neither. In a record of 20 bytes, two bytes at offset 10 just fit (10
                // + 2 = 12), and at offset 11 they are refused.
                if (o < 1 || o + int64_t(patch.bytes.size()) > size - 8)
                    return fail(p, "@" + off + " with " + std::to_string(patch.bytes.size()) +
                                       " bytes does not lie in the parameter bytes of " + layout.name +
                                       " (offsets 1 to " + std::to_string(size - 9) + ")");
                patches.push_back(std::move(patch));
                continue;
            }
            std::string key = word();
            if (key.empty() || atEnd() || s_[i_] != '=')
                return fail(p, "expected field=value, @OFFSET=HEX or trailer=HEX");
            ++i_;
            if (key == "trailer") {
                if (trailerSeen) return fail(p, "trailer given twice");
                trailerSeen = true;
                std::vector<uint8_t> bytes;
                std::string hex = bareValue();
                if (!parseHexBytes(hex, bytes) || bytes.size() > 8)
                    return fail(p, "trailer needs up to 8 hex bytes (two digits each)");
                // A shorter trailer fills the 8 bytes from the front, and the rest stay zero.
                std::copy(bytes.begin(), bytes.end(), rec.data() + size - 8);  // may be empty
                continue;
            }
            int k = 0;
            while (k < layout.fieldCount && key != layout.fields[k].name) ++k;
            // Lists the fields the op does have, so that a misspelt name can be put right from the
            // message alone.
            if (k == layout.fieldCount) {
                std::string names;
                for (int j = 0; j < layout.fieldCount; ++j) names += std::string(j ? ", " : "") + layout.fields[j].name;
                return fail(p, std::string("unknown field '") + key + "' for " + layout.name +
                                   (names.empty() ? " (it has no fields)" : " (fields: " + names + ")"));
            }
            if (seen[size_t(k)]) return fail(p, std::string(layout.name) + " " + key + " given twice");
            seen[size_t(k)] = true;
            if (!setField(layout.name, layout.fields[k], here(), rec)) return false;
        }
        for (auto& patch : patches) std::copy(patch.bytes.begin(), patch.bytes.end(), rec.data() + patch.offset);
        // Appended only as a whole, so an error in a field leaves no half-written record.
        out_.insert(out_.end(), rec.begin(), rec.end());
        nextLine();
        return true;
    }

    // Steps T T T ...: one Step record per token.
    bool steps() {
        for (;;) {
            skipSpaces();
            if (atLineEnd()) break;
            Pos p = here();
            std::string t = bareValue();
            int64_t note = 0, slide = 0;
            // A dot is a step with note 0 and slide 0, the same as "0". "60/12" gives note 60 and
            // slide 12, and "60" alone leaves the slide at 0. "60/" fails, because an empty number
            // does not parse.
            if (t != ".") {
                size_t slash = t.find('/');
                std::string n = t.substr(0, slash);
                bool ok = parseInt(n, note) && note >= 0 && note <= 255;
                if (ok && slash != std::string::npos)
                    ok = parseInt(t.substr(slash + 1), slide) && slide >= 0 && slide <= 255;
                if (!ok) return fail(p, "expected a step: a note 0 to 255, NOTE/SLIDE or '.', not '" + t + "'");
            }
            // Each token is a record of its own, so each is noted, just as if it stood on its own
            // line.
            noteLevel(op::Step);
            size_t at = out_.size();
            // The new bytes are zero, so only the opcode and the two values need to be set.
            out_.resize(at + size_t(OpTable[op::Step].recordSize), 0);
            out_[at] = op::Step;
            out_[at + StepRec::note] = uint8_t(note);
            out_[at + StepRec::slide] = uint8_t(slide);
        }
        nextLine();
        return true;
    }

    // Points TIME:VALUE ...: one EnvelopePoint record per token.
    bool points() {
        for (;;) {
            skipSpaces();
            if (atLineEnd()) break;
            Pos p = here();
            std::string t = bareValue();
            size_t colon = t.find(':');
            int64_t time = 0, value = 0;
            // The colon is tested first, since the parts are cut at its position. "480:-12" gives
            // time 480 and value -12.
            bool ok = colon != std::string::npos && parseInt(t.substr(0, colon), time) && time >= INT32_MIN &&
                      time <= INT32_MAX && parseInt(t.substr(colon + 1), value) && value >= -32768 && value <= 32767;
            if (!ok)
                return fail(p, "expected a point TIME:VALUE (signed 32-bit time, signed 16-bit value), not '" + t + "'");
            noteLevel(op::EnvelopePoint);
            size_t at = out_.size();
            out_.resize(at + size_t(OpTable[op::EnvelopePoint].recordSize), 0);
            out_[at] = op::EnvelopePoint;
            // The address is taken after the resize, which may have moved the output to other
            // memory.
            wr<int32_t>(out_.data() + at, EnvelopePointRec::time, int32_t(time));
            wr<int16_t>(out_.data() + at, EnvelopePointRec::value, int16_t(value));
        }
        nextLine();
        return true;
    }

    // raw OPCODE [data=HEX]
    bool rawRecord(int indent) {
        skipSpaces();
        Pos p = here();
        std::string t = bareValue();
        int64_t opc;
        if (!parseInt(t, opc) || opc < 0 || opc > 255) return fail(p, "expected an opcode 1 to 255 after raw");
        // Opcode 0 passes the range test above and is refused here. This also keeps the size
        // positive for the buffer made from it.
        if (opc == 0 || OpTable[opc].recordSize <= 0)
            return fail(p, "opcode " + t + " has no record size; only opcodes 1 to 39 make records");
        if (!checkIndent(indent, int(opc), p, ("opcode " + t).c_str())) return false;
        int32_t size = OpTable[opc].recordSize;
        std::vector<uint8_t> rec(size_t(size), 0);
        rec[0] = uint8_t(opc);
        skipSpaces();
        if (!atLineEnd()) {
            Pos dp = here();
            std::string key = word();
            if (key != "data" || atEnd() || s_[i_] != '=') return fail(dp, "expected data=HEX");
            ++i_;
            std::vector<uint8_t> bytes;
            if (!parseHexBytes(bareValue(), bytes)) return fail(dp, "data needs hex bytes (two digits each)");
            // The data may cover everything after the opcode, the trailer included. If it is
            // shorter, the rest stays zero.
            if (bytes.size() > size_t(size - 1))
                return fail(dp, "opcode " + t + " has " + std::to_string(size - 1) +
                                    " bytes after the opcode, not " + std::to_string(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), rec.data() + 1);  // may be empty
        }
        if (!endOfStatement()) return false;
        // No slot name is looked up in a raw record, so this can wait until the line is accepted.
        // It is still needed, because the records below may have this one as their parent.
        noteLevel(int(opc));
        out_.insert(out_.end(), rec.begin(), rec.end());
        return true;
    }

    bool statement() {
        // Counts spaces only, for the comparison with the op's level later.
        int indent = 0;
        while (!atEnd() && s_[i_] == ' ') ++i_, ++indent;
        // Tested before blank lines are passed over, so a line holding nothing but a tab is
        // refused too.
        if (!atEnd() && s_[i_] == '\t') return fail(here(), "tab in indentation; indent with two spaces per level");
        skipSpaces();
        if (atLineEnd()) {
            nextLine();
            return true;
        }
        Pos p = here();
        std::string w = word();
        // An empty word means that the line starts with '=' or a quote, as neither can begin a
        // name.
        if (w.empty()) return fail(p, "expected an op name");
        if (w == "unterminated") {
            if (tail_ != Tail::Records) return fail(p, "'unterminated' must come once, after the last record");
            tail_ = Tail::Unterminated;
            return endOfStatement();
        }
        if (w == "after-end") {
            if (tail_ == Tail::Unterminated) return fail(p, "an unterminated stream has no bytes after its end");
            // This line may come several times, and the bytes of each are added in order. They are
            // kept apart until run() has written the ending zero.
            tail_ = Tail::AfterEnd;
            for (;;) {
                skipSpaces();
                if (atLineEnd()) break;
                Pos hp = here();
                std::vector<uint8_t> bytes;
                if (!parseHexBytes(bareValue(), bytes)) return fail(hp, "after-end needs hex bytes (two digits each)");
                afterEnd_.insert(afterEnd_.end(), bytes.begin(), bytes.end());
            }
            nextLine();
            return true;
        }
        if (!checkRecordsAllowed(p)) return false;
        if (w == "raw") return rawRecord(indent);
        if (w == "Steps") {
            // The whole line is indented as a single record of its kind would be, because each
            // token becomes one at that level.
            if (!checkIndent(indent, op::Step, p, "Steps")) return false;
            return steps();
        }
        if (w == "Points") {
            if (!checkIndent(indent, op::EnvelopePoint, p, "Points")) return false;
            return points();
        }
        int opcode = opcodeByName(w.c_str());
        if (opcode < 0) return fail(p, "unknown op '" + w + "'");
        if (!checkIndent(indent, opcode, p, w.c_str())) return false;
        return record(opcode, p);
    }
};

}  // namespace

// The file name serves for messages and for finding the files the text refers to; it is not opened
// here. A caller never sees part of a stream, since the output is cleared on failure.
bool assembleText(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out,
                  std::string& error, AssemblySources* sources, InputMode mode) {
    Assembler a(text, fileName, out, error, sources, mode);
    if (a.run()) return true;
    out.clear();
    return false;
}

bool assembleFile(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                  AssemblySources* sources, InputMode mode) {
    // The list starts afresh with the project file itself, before it is read. A caller that
    // watches the sources therefore knows the file even if it cannot be opened.
    if (sources) *sources = AssemblySources{{path}, {}};
    std::string text, why;
    switch (readInputFile(path.c_str(), mode, kProjectTextLimit, text, why)) {
    case InputRead::Read: return assembleText(text, path, out, error, sources, mode);
    case InputRead::TooLong:
        error = printable(path) + ": more than " + std::to_string(kProjectTextLimit) +
                " bytes; a project text holds at most that";
        break;
    case InputRead::CannotOpen: error = printable(path) + ": cannot open: " + why; break;
    case InputRead::Refused: error = printable(path) + ": " + why; break;
    }
    // Reached only when the file could not be read. Any earlier content of the output is dropped,
    // as after an error in the text.
    out.clear();
    return false;
}
