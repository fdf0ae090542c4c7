// The progress bars of the capture commands: one line on stderr, drawn over
// itself. Whatever else goes to stderr while a bar is on its line calls
// endProgressLine first, so that it starts a line of its own.
#pragma once

// "[####....] done/total frames" over the last one; the line ends once done
// reaches total.
void showFrameProgress(long done, long total);

// `text` (no newline) over the bar's line; `last` ends the line after it.
void showProgressLine(const char* text, bool last);

// Ends the bar's line when one is open (nothing otherwise).
void endProgressLine();
