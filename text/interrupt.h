// What a stop leaves behind: nothing of this process's own. A tool that is
// stopped by SIGINT, SIGTERM or SIGHUP (Ctrl-C, Ctrl-Break or a closed
// console on Windows) removes every temporary file and work folder it has
// registered here, writes one line saying what stopped it, and ends with
// 128 + the signal's number.
//
// The table is fixed and every step of the handler is a plain system call
// (unlink, a folder's entries, rmdir, write), so it may run at any moment,
// on any thread. Registering is safe from several threads at once.
#pragma once

// Once, early in main. `program` starts the line ("fxtool video"); null
// makes the stop silent (a process another one started and watches).
void installInterruptCleanup(const char* program);

// A temporary file, or a work folder whose files (one level, no subfolders)
// go with it. Returns a handle for forgetForInterrupt, or -1 when the table
// is full (the path is then left to the next run's sweep).
int rememberForInterrupt(const char* path, bool folder);
// The path is no longer this process's to remove (renamed into place, or
// removed already). A handle of -1 is ignored.
void forgetForInterrupt(int handle);

// A child process that writes into a registered file or folder (an
// encoder): a stop kills it (SIGKILL, and waits for it) before removing
// anything, so that it neither adds a file nor says a word after the stop's
// line. Returns a handle for forgetProcessForInterrupt, or -1 when the table
// is full. POSIX only: on Windows nothing is registered.
int rememberProcessForInterrupt(int pid);
// The process has ended (or was waited for). A handle of -1 is ignored.
void forgetProcessForInterrupt(int handle);

// Whether stderr's last line is unfinished (a progress bar drawn over
// itself): the stop's line then starts a line of its own.
void setInterruptLineOpen(bool open);

// Ends the process as a stop by `sig` would: removes what is registered,
// writes the line, exits with 128 + sig. For code that caught the signal
// itself (the parallel runner, after stopping its parts).
[[noreturn]] void exitAsInterrupted(int sig);
