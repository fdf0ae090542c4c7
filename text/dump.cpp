/*
 * Turns a stream of binary records back into the project text. dumpStream walks the records by
 * offset and passes them in stream order to one Dumper, which appends a line to the shared text or
 * holds the record back so that neighbours can share a line. Fields that are zero are left out,
 * and nonzero bytes that no field shows are written as raw patches. Held records point into the
 * caller's data and must be flushed before anything else is appended.
 */
#include "text/dump.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/text_format.h"

namespace {

constexpr size_t kStepsPerLine = 16;
constexpr size_t kPointsPerLine = 8;
constexpr size_t kHexBytesPerLine = 32;

// Pads to six hex digits, so 4096 reads "offset 0x001000".
std::string offsetText(size_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "offset 0x%06zx", off);
    return b;
}

// Records run to hundreds of kilobytes of mostly zero state: these look at
// eight bytes at a time.
bool allZero(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (rd<uint64_t>(p, int(i))) return false;
    // The tail shorter than eight bytes: for 11 bytes, one wide read and then three single ones. A
    // length of zero counts as all zero.
    for (; i < n; ++i)
        if (p[i]) return false;
    return true;
}

size_t trimmedLength(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return n;
}

// Makes a file name unique within one dump. Characters other than ASCII letters, digits, '_' and
// '-' become '_', so a name cannot add a folder or an extension. Two shaders named "a b" give
// "a_b.hlsl" and "a_b_2.hlsl"; `taken` holds the names without the extension.
std::string shaderFileName(const uint8_t* rec, std::set<std::string>& taken) {
    std::string base;
    for (int i = 0; i < ShaderRec::nameSize && rec[ShaderRec::name + i]; ++i) {
        char c = char(rec[ShaderRec::name + i]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        base.push_back(ok ? c : '_');
    }
    if (base.empty()) base = "shader";
    std::string name = base;
    for (int k = 2; taken.count(name); ++k) name = base + "_" + std::to_string(k);
    taken.insert(name);
    return name + ".hlsl";
}

class Dumper {
public:
    Dumper(const DumpOptions& o, std::string& text, std::vector<DumpFile>& files)
        : opt_(o), out_(text), files_(files) {}

    // Steps and EnvelopePoints with a zero trailer collect into "Steps" and
    // "Points" lines.
    void flushRun() {
        if (run_.empty()) return;
        // A run holds one opcode only, since record() flushes before queuing the other kind, so
        // its first entry decides for all.
        bool steps = run_[0][0] == op::Step;
        size_t perLine = steps ? kStepsPerLine : kPointsPerLine;
        // 40 Steps give lines of 16, 16 and 8.
        for (size_t k = 0; k < run_.size(); k += perLine) {
            out_.append(size_t(OpTable[run_[0][0]].level * textfmt::kIndentPerLevel), ' ');
            out_ += steps ? "Steps" : "Points";
            for (size_t j = k; j < run_.size() && j < k + perLine; ++j) {
                const uint8_t* r = run_[j];
                out_ += ' ';
                if (steps) {
                    uint8_t note = r[StepRec::note], slide = r[StepRec::slide];
                    // The dot stands for a step with neither note nor slide. Note 0 with slide 5
                    // is "0/5", and note 60 without a slide is just "60".
                    if (note == 0 && slide == 0) out_ += '.';
                    else out_ += std::to_string(note);
                    if (slide) {
                        out_ += '/';
                        out_ += std::to_string(slide);
                    }
                } else {
                    out_ += std::to_string(rd<int32_t>(r, EnvelopePointRec::time));
                    out_ += ':';
                    out_ += std::to_string(rd<int16_t>(r, EnvelopePointRec::value));
                }
            }
            out_ += '\n';
        }
        run_.clear();
    }

    // Writes one record as a line, or queues it. `r` must point at a whole record of a known
    // opcode, which dumpStream checks first, and must stay valid until the next flush because run_
    // keeps the pointer.
    void record(const uint8_t* r) {
        uint8_t opc = r[0];
        const uint8_t parent = parentOf(opc);
        noteLevel(opc);
        int32_t size = OpTable[opc].recordSize;
        // The last eight bytes of a record are its trailer. A collected line has no place for one,
        // so a Step or point with a nonzero trailer gets a full line of its own.
        if ((opc == op::Step || opc == op::EnvelopePoint) && allZero(r + size - 8, 8)) {
            if (!run_.empty() && run_[0][0] != opc) flushRun();
            run_.push_back(r);
            return;
        }
        // Queued records come earlier in the stream, so their lines must be written before this
        // one.
        flushRun();
        out_.append(size_t(OpTable[opc].level * textfmt::kIndentPerLevel), ' ');
        const RecordLayout& layout = recordLayout(opc);
        // Without a named layout the record is shown by opcode number and hex. The data starts
        // after the opcode byte and includes the trailer, less any zeros at its end.
        if (!layout.name) {
            out_ += "raw " + std::to_string(opc);
            size_t n = trimmedLength(r + 1, size_t(size - 1));
            if (n) {
                out_ += " data=";
                textfmt::appendHex(out_, r + 1, n);
            }
            out_ += '\n';
            return;
        }
        out_ += layout.name;
        // 0xff marks a byte a field shows.
        covered_.assign(size_t(size), 0);
        const char* slot = nullptr;  // the parent unit's name for the slot the record fills
        const char* slotField = nullptr;
        for (int k = 0; k < layout.fieldCount; ++k) {
            const FieldDesc& fd = layout.fields[k];
            field(r, opc, fd);
            if (fd.slotRef) {
                // Looked up from the byte itself, so slot 0 still gets its note although field()
                // leaves a zero value out.
                slot = slotName(recordLayout(parent), r[fd.offset]);
                slotField = fd.name;
            }
        }
        // Bytes no field shows: nonzero runs as raw patches.
        const uint8_t* cov = covered_.data();
        const int end = size - 8;
        // Starts past the opcode byte and stops before the trailer, which is written separately
        // below.
        for (int i = 1; i < end;) {
            // Skips eight bytes at once when each is either zero or covered; otherwise the steps
            // below go on bytewise.
            if (i + 8 <= end && (rd<uint64_t>(r, i) & ~rd<uint64_t>(cov, i)) == 0) {
                i += 8;
                continue;
            }
            if (cov[i] || r[i] == 0) {
                ++i;
                continue;
            }
            // A run ends at a covered or zero byte. With uncovered bytes 10, 11 and 13 nonzero and
            // 12 zero, this writes one patch at @10 with two bytes and another at @13 with one.
            int j = i;
            while (j < end && !cov[j] && r[j] != 0) ++j;
            out_ += " @" + std::to_string(i) + "=";
            textfmt::appendHex(out_, r + i, size_t(j - i));
            i = j;
        }
        if (!allZero(r + size - 8, 8)) {
            out_ += " trailer=";
            textfmt::appendHex(out_, r + size - 8, 8);
        }
        if (slot) {
            out_ += "  # ";
            out_ += slotField;
            out_ += ' ';
            out_ += slot;
        }
        out_ += '\n';
    }

    // Appends " name=value" for one field and marks its bytes as covered, so that record() doesn't
    // repeat them as patches.
    void field(const uint8_t* r, uint8_t opc, const FieldDesc& fd) {
        const uint8_t* at = r + fd.offset;
        auto cover = [&](int n) {
            if (n > 0) std::memset(covered_.data() + fd.offset, 0xff, size_t(n));
        };
        if (fd.type == FieldType::Text) {
            // The text stops at its first zero or one short of the field;
            // anything after that is left to raw patches.
            size_t len = strnlen(reinterpret_cast<const char*>(at), size_t(fd.size));
            // A 32-byte field with no zero in it shows 31 characters, and its last byte becomes a
            // patch.
            if (len > size_t(fd.size - 1)) len = size_t(fd.size - 1);
            cover(int(len));
            if (len == 0) return;
            out_ += ' ';
            out_ += fd.name;
            out_ += '=';
            bool source = opc == op::Shader && fd.offset == ShaderRec::source;
            if (source && !opt_.shaderDir.empty()) {
                std::string path = opt_.shaderDir + "/" + shaderFileName(r, shaderNames_);
                // The contents are only collected here for the caller; the text refers to them by
                // path.
                files_.push_back({path, std::string(reinterpret_cast<const char*>(at), len)});
                out_ += '@';
                bool plain = path.find_first_of(" \t\"#\\") == std::string::npos;
                if (plain) out_ += path;
                else textfmt::appendQuoted(out_, reinterpret_cast<const uint8_t*>(path.data()), path.size(), false);
            } else {
                textfmt::appendQuoted(out_, at, len, source);
            }
            return;
        }
        cover(fd.size);
        // Tests the bytes, not the number: a float of -0.0 has its sign bit set and is still
        // written.
        if (allZero(at, size_t(fd.size))) return;
        out_ += ' ';
        out_ += fd.name;
        out_ += '=';
        char b[64];
        switch (fd.type) {
        case FieldType::U8: out_ += std::to_string(at[0]); break;
        case FieldType::I8: out_ += std::to_string(int8_t(at[0])); break;
        case FieldType::U16: out_ += std::to_string(rd<uint16_t>(at, 0)); break;
        case FieldType::I16: out_ += std::to_string(rd<int16_t>(at, 0)); break;
        case FieldType::I32: out_ += std::to_string(rd<int32_t>(at, 0)); break;
        case FieldType::F32: {
            float v = rd<float>(at, 0);
            // "%g" would lose the sign and payload of a NaN, so its bits are written in hex. For
            // other finite values nine significant digits are enough to get the same float back,
            // and seventeen the same double.
            if (std::isnan(v)) std::snprintf(b, sizeof b, "0x%08x", rd<uint32_t>(at, 0));
            else std::snprintf(b, sizeof b, "%.9g", double(v));
            out_ += b;
            break;
        }
        case FieldType::F64: {
            double v = rd<double>(at, 0);
            if (std::isnan(v)) std::snprintf(b, sizeof b, "0x%016llx", (unsigned long long)rd<uint64_t>(at, 0));
            else std::snprintf(b, sizeof b, "%.17g", v);
            out_ += b;
            break;
        }
        case FieldType::Bytes: textfmt::appendHex(out_, at, trimmedLength(at, size_t(fd.size))); break;
        case FieldType::Text: break;
        }
    }

private:
    // The op of the latest record at each tree level (0: none since the last
    // record of a lower level): a record's parent is the nearest below its own.
    uint8_t lastAt_[8] = {};
    // Clearing the deeper levels keeps a later record from taking a parent out of an earlier
    // branch. Levels must stay below 8, the size of lastAt_.
    void noteLevel(uint8_t opc) {
        int level = OpTable[opc].level;
        lastAt_[level] = opc;
        for (int l = level + 1; l < 8; ++l) lastAt_[l] = 0;
    }
    // Levels may be skipped: a level 3 record with nothing at level 2 gets the one at level 1.
    // Returns 0 when there is no parent.
    uint8_t parentOf(uint8_t opc) const {
        for (int l = OpTable[opc].level - 1; l >= 0; --l)
            if (lastAt_[l]) return lastAt_[l];
        return 0;
    }

    const DumpOptions& opt_;
    std::string& out_;
    std::vector<DumpFile>& files_;
    std::vector<const uint8_t*> run_;  // Steps or EnvelopePoints waiting for their line
    std::vector<uint8_t> covered_;     // per byte of the record being dumped
    std::set<std::string> shaderNames_;
};

}  // namespace

// Returns false with a message for a stream that is too large, an unknown opcode or a cut-off
// record. In the last two cases `text` and `files` keep what was written before the bad record,
// without any run still queued.
bool dumpStream(const uint8_t* data, size_t size, const DumpOptions& options, std::string& text,
                std::vector<DumpFile>& files, std::string& error) {
    text.clear();
    files.clear();
    if (size >= StreamCapacity) {
        error = "the stream is " + std::to_string(size) + " bytes; at most " +
                std::to_string(StreamCapacity - 1) + " fit";
        return false;
    }
    Dumper d(options, text, files);
    size_t off = 0;
    for (RecordAt r; (r = recordAt(data, size, off)).kind != RecordAt::End && r.kind != RecordAt::Unterminated;) {
        uint8_t opc = data[off];
        int32_t rs = r.size;
        if (r.kind == RecordAt::UnknownOpcode) {
            error = offsetText(off) + ": unknown opcode " + std::to_string(opc);
            return false;
        }
        if (r.kind == RecordAt::CutOff) {
            const char* name = recordLayout(opc).name;
            error = offsetText(off) + ": " + (name ? std::string(name) : "opcode " + std::to_string(opc)) +
                    " record of " + std::to_string(rs) + " bytes is cut off by the end of the stream (" +
                    std::to_string(size - off) + " bytes left)";
            return false;
        }
        d.record(data + off);
        off += size_t(rs);
    }
    // A stream that ends in Steps or points still has them queued, and they must come before the
    // closing lines below.
    d.flushRun();
    // The walk used up all the bytes without meeting an end mark.
    if (off >= size) {
        text += "unterminated\n";
    } else {
        // `off` is at the end mark, so the leftover bytes start one further on. They are written
        // in full, zeros included: 70 bytes make lines of 32, 32 and 6.
        for (size_t k = off + 1; k < size; k += kHexBytesPerLine) {
            text += "after-end ";
            textfmt::appendHex(text, data + k, std::min(kHexBytesPerLine, size - k));
            text += '\n';
        }
    }
    return true;
}
