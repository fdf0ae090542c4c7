// Builds small project streams in memory for tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "timeline/bytes.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

struct StreamBuilder {
    std::vector<uint8_t> bytes;
    size_t last = 0;  // offset of the record added last

    StreamBuilder() = default;

    // Appends a zero record of the opcode's size.
    StreamBuilder& add(uint8_t opcode) {
        last = bytes.size();
        int32_t size = OpTable[opcode].recordSize;
        bytes.resize(bytes.size() + size_t(size > 0 ? size : 1), 0);
        bytes[last] = opcode;
        return *this;
    }
    template <typename T>
    StreamBuilder& set(int offset, T value) {
        wr<T>(bytes.data() + last, offset, value);
        return *this;
    }
    StreamBuilder& text(int offset, const std::string& s) {
        std::memcpy(bytes.data() + last + offset, s.data(), s.size());
        return *this;
    }
    StreamBuilder& callBlock(uint8_t block, bool windowed = false, int16_t start = 0, int16_t length = 0) {
        add(op::CallBlock).set<uint8_t>(CallBlockRec::block, block);
        set<uint8_t>(CallBlockRec::windowed, windowed ? 1 : 0);
        set<int16_t>(CallBlockRec::windowStart, start);
        return set<int16_t>(CallBlockRec::windowLength, length);
    }
    // Offset of the record added last.
    size_t here() const { return last; }

    // Loads the stream (zero byte appended by the buffer) and resets the runner.
    void load() {
        std::string error;
        loadProjectStream(bytes.data(), bytes.size(), &error);
        resetTimeline();
    }
};
