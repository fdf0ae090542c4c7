// The frame progress bar of the capture commands.
#pragma once

// "[####....] done/total frames" on stderr, over the last one; a new line
// once done reaches total.
void showFrameProgress(long done, long total);
