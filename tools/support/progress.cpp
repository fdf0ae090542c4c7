#include "tools/support/progress.h"

#include <cstdio>

#include "tools/text/interrupt.h"

namespace {
bool lineOpen = false;

void setLineOpen(bool open) {
    lineOpen = open;
    setInterruptLineOpen(open);
}
}  // namespace

void showProgressLine(const char* text, bool last) {
    std::fprintf(stderr, "\r%s", text);
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
    setLineOpen(!last);
}

void endProgressLine() {
    if (!lineOpen) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    setLineOpen(false);
}

void showFrameProgress(long done, long total) {
    const int width = 40;
    int filled = total > 0 ? int(done * width / total) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    char line[128];
    std::snprintf(line, sizeof line, "[%s] %ld/%ld frames", bar, done, total);
    showProgressLine(line, done == total);
}
