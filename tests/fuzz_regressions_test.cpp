// Every input a fuzz target once failed on (fuzz/regressions/TARGET/*) is
// handled soundly now.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets.h"

namespace {

std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs(const char* target) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::filesystem::path dir = std::filesystem::path(FX_SOURCE_DIR) / "fuzz" / "regressions" / target;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(),
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())});
    }
    return out;
}

}  // namespace

TEST(FuzzRegressions, EveryFindingIsHandled) {
    for (const auto& [name, bytes] : inputs("engine")) {
        SCOPED_TRACE("engine/" + name);
        EXPECT_EQ(fuzzing::engineRun(bytes.data(), bytes.size(), true), "");
    }
    for (const auto& [name, bytes] : inputs("stream")) {
        SCOPED_TRACE("stream/" + name);
        EXPECT_EQ(fuzzing::streamRun(bytes.data(), bytes.size()), "");
    }
    for (const auto& [name, bytes] : inputs("asm")) {
        SCOPED_TRACE("asm/" + name);
        EXPECT_EQ(fuzzing::asmRun(bytes.data(), bytes.size()), "");
    }
}
