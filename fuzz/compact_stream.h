// A compact encoding of project streams for the engine fuzz target. Records
// such as Delay (352,835 bytes) and Shader (64,042) are far larger than a
// fuzzer's inputs, so each record is written without its working-state
// area and with its texts cut short:
//   opcode   one byte, the opcode itself; a byte that names no op of the
//            catalogue (0, the opcodes without a handler, 40 and up) is
//            passed over and makes no record, so that an input means the
//            same stream whatever ops the catalogue gains
//   fields   in layout order, each as many bytes as the field has, except
//            - working-state fields: absent (zeros in the record)
//            - text fields: a length byte n, then n bytes (at most
//              kCompactTextMax and one less than the field holds)
//            - opaque byte fields longer than 64 bytes: absent (zeros)
//   trailer  absent (zeros)
// An input that ends inside a record leaves the rest of it zero. Optionally
// the small working-state fields are carried as well (see decode).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "timeline/optable.h"
#include "timeline/records.h"

namespace compact {

// Whether `opc` names an op of the catalogue, and so starts a record.
inline bool namesOp(uint8_t opc) { return recordLayout(opc).name != nullptr; }

constexpr size_t kCompactTextMax = 255;
constexpr int kOpaqueMax = 64;

inline bool carried(const FieldDesc& f, bool withState = false) {
    if (f.state && !withState) return false;
    if (f.type == FieldType::Bytes && f.size > kOpaqueMax) return false;
    return true;
}

// Appends the full records that `in` encodes to `out` (the op table must be
// filled). `withState`: working-state fields of up to 64 bytes are carried
// too (filter memories, the delay's write position and sweep counter).
// Returns how many opcode bytes it passed over.
inline size_t decode(const uint8_t* in, size_t size, std::vector<uint8_t>& out, bool withState = false) {
    size_t i = 0, passedOver = 0;
    auto next = [&]() -> int { return i < size ? in[i++] : -1; };
    while (i < size) {
        uint8_t opc = in[i++];
        if (!namesOp(opc)) {
            ++passedOver;
            continue;
        }
        size_t at = out.size();
        out.resize(at + size_t(OpTable[opc].recordSize), 0);
        uint8_t* rec = out.data() + at;
        rec[0] = opc;
        const RecordLayout& l = recordLayout(opc);
        for (int k = 0; k < l.fieldCount && i < size; ++k) {
            const FieldDesc& f = l.fields[k];
            if (!carried(f, withState)) continue;
            if (f.type == FieldType::Text) {
                int n = next();
                if (n < 0) break;
                size_t len = std::min({size_t(n), kCompactTextMax, size_t(f.size - 1), size - i});
                std::memcpy(rec + f.offset, in + i, len);
                i += len;
                continue;
            }
            size_t len = std::min(size_t(f.size), size - i);
            std::memcpy(rec + f.offset, in + i, len);
            i += len;
        }
    }
    return passedOver;
}

// A second, sparse form for records too large for raw inputs (the stream
// target reads it after a leading 0xff, an opcode no raw stream starts
// with): per record an opcode byte (passed over, as above, when it names no
// op), a count byte k, then k patches
// of a 24-bit little-endian offset (taken modulo the record size) and a byte.
// Returns how many opcode bytes it passed over.
inline size_t decodeSparse(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
    size_t i = 0, passedOver = 0;
    while (i < size) {
        uint8_t opc = in[i++];
        if (!namesOp(opc)) {
            ++passedOver;
            continue;
        }
        size_t at = out.size();
        size_t rs = size_t(OpTable[opc].recordSize);
        out.resize(at + rs, 0);
        out[at] = opc;
        int k = i < size ? in[i++] : 0;
        for (; k > 0 && i + 4 <= size; --k, i += 4) {
            size_t off = (size_t(in[i]) | size_t(in[i + 1]) << 8 | size_t(in[i + 2]) << 16) % rs;
            if (off) out[at + off] = in[i + 3];  // the opcode stays
        }
    }
    return passedOver;
}

// The compact form of whole records (texts longer than kCompactTextMax are
// cut; state and trailers are dropped). For seeds.
inline std::vector<uint8_t> encode(const uint8_t* stream, size_t size) {
    std::vector<uint8_t> out;
    size_t off = 0;
    while (off < size && stream[off] != 0) {
        uint8_t opc = stream[off];
        int32_t rs = OpTable[opc].recordSize;
        if (rs <= 0 || off + size_t(rs) > size || !namesOp(opc)) break;
        out.push_back(opc);
        const uint8_t* rec = stream + off;
        const RecordLayout& l = recordLayout(opc);
        for (int k = 0; k < l.fieldCount; ++k) {
            const FieldDesc& f = l.fields[k];
            if (!carried(f)) continue;
            if (f.type == FieldType::Text) {
                size_t len = std::min(strnlen(reinterpret_cast<const char*>(rec + f.offset), size_t(f.size)),
                                      std::min(kCompactTextMax, size_t(f.size - 1)));
                out.push_back(uint8_t(len));
                out.insert(out.end(), rec + f.offset, rec + f.offset + len);
                continue;
            }
            out.insert(out.end(), rec + f.offset, rec + f.offset + f.size);
        }
        off += size_t(rs);
    }
    return out;
}

}  // namespace compact
