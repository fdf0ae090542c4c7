/*
 * Redraws a 40-cell bar in place on stderr: 25 of 100 frames fill 10 cells, a total of 0 fills
 * all.
 */
#include "tools/support/progress.h"

#include <cstdio>

void showFrameProgress(long done, long total) {
    const int width = 40;
    int filled = total > 0 ? int(done * width / total) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %ld/%ld frames", bar, done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}
