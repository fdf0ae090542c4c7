// The tools' one replacing write: a second write to a name replaces the
// first, a target that cannot be replaced is left as it was, and no
// temporary file is ever left behind or taken from the user.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "text/write_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#endif

namespace fs = std::filesystem;

namespace {

class WriteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and a random number go into the folder's name, so two runs at the same
        // time do not work in one folder.
        dir_ = fs::temp_directory_path() / (std::string("fx-write-") + info->name() + "-" +
                                            std::to_string(std::random_device{}()));
        // The folder starts out empty even if an earlier run left one of the same name, because
        // the tests compare the whole list of names in it.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code a failed clean-up does not throw, so it cannot turn a passed test
        // into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // A file that cannot be opened reads as the empty string, just as an empty file does. An empty
    // result alone does not show that the file exists; names() does.
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Lists each entry directly in the folder, dot files included, so a temporary left beside the
    // target shows up here. It does not look into subfolders.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    // The error pointer may stay null, and it is handed on as it is, so the tests also exercise a
    // caller that wants no reason.
    static bool write(const std::string& p, const std::string& bytes, std::string* error = nullptr) {
        return writeFileReplacing(p, bytes.data(), bytes.size(), error);
    }

    fs::path dir_;
};

TEST_F(WriteFileTest, ASecondWriteReplacesTheFirstAndLeavesNoTemporary) {
    std::string target = path("out.wav");
    std::string error;
    ASSERT_TRUE(write(target, "first, longer content", &error)) << error;
    // The second content is shorter on purpose: a write over the old bytes without cutting the
    // file would leave the end of the first content behind.
    ASSERT_TRUE(write(target, "second", &error)) << error;
    EXPECT_EQ(contents(target), "second");
    // Zero bytes are a valid write. The file must then be there and empty, which the list of names
    // below confirms.
    ASSERT_TRUE(write(target, "", &error)) << error;
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
#ifndef _WIN32
    // The output gets the mode of any new file, not the temporary's private one.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one is put back at once.
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // With a mask of 022, for example, the file must have 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST_F(WriteFileTest, AFolderInTheWayIsLeftAsItWasWithTheReasonNamed) {
    std::string target = path("out.wav");
    // The inner folder makes the target a folder that is not empty, and its survival shows that
    // nothing was cleared away to make room.
    fs::create_directories(fs::path(target) / "inside");
    std::string error;
    EXPECT_FALSE(write(target, "data", &error));
    EXPECT_EQ(error, target + ": cannot write: is a folder");
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

TEST_F(WriteFileTest, AMissingFolderFailsWithTheReasonNamed) {
    std::string target = path("no/such/folder/out.wav");
    std::string error;
    EXPECT_FALSE(write(target, "data", &error));
    // Searching backwards from position 0 tests for a prefix. The system's own words after it are
    // left open, as they differ between platforms.
    EXPECT_EQ(error.rfind(target + ": cannot write: ", 0), 0u) << error;
    // The write must not create the missing parent folders, not even some of them.
    EXPECT_TRUE(names().empty());
}

TEST_F(WriteFileTest, TheUsersOwnTmpFileIsNeverTouched) {
    std::string target = path("out.wav");
    // The stream is a temporary object, so it is closed at the end of this statement and the bytes
    // are in the file before the write starts.
    std::ofstream(target + ".tmp", std::ios::binary) << "mine";
    ASSERT_TRUE(write(target, "new"));
    // A failing write must not take it either.
    fs::remove(target);
    // A folder under the target's name is a dependable way to make the next write fail, also for
    // root, whom permissions would not stop.
    fs::create_directories(target);
    EXPECT_FALSE(write(target, "new"));
    EXPECT_EQ(contents(target + ".tmp"), "mine");
    EXPECT_EQ(names(), (std::set<std::string>{"out.wav", "out.wav.tmp"}));
}

TEST_F(WriteFileTest, APreparedFileTouchesNothingUntilItsCommit) {
    std::string target = path("out.wav");
    ASSERT_TRUE(write(target, "old"));
    std::string error;
    {
        // The block ends the life of the prepared file before the checks below it, so whatever its
        // destructor does is part of what they see.
        PreparedFile a = prepareFileReplacing(target, "new", 3, &error);
        ASSERT_TRUE(a) << error;
        EXPECT_EQ(contents(target), "old");
        // One name is the old target and the other the temporary that already holds the new bytes.
        EXPECT_EQ(names().size(), 2u) << "the temporary beside it";
        ASSERT_TRUE(commitPrepared(a, &error)) << error;
        EXPECT_FALSE(a.pending());
        // A commit uses the prepared file up. A second one has to report failure and must not
        // replace the target again.
        EXPECT_FALSE(commitPrepared(a, &error)) << "committed twice";
    }
    EXPECT_EQ(contents(target), "new");
    {
        PreparedFile b = prepareFileReplacing(target, "discarded", 9, &error);
        ASSERT_TRUE(b) << error;
        discardPrepared(b);
        PreparedFile c = prepareFileReplacing(target, "dropped", 7, &error);
        ASSERT_TRUE(c) << error;
        // The move hands the temporary over, so c has nothing left to discard and the destructor
        // of the new owner removes it at the closing brace. A temporary owned twice or by neither
        // would show in the names below.
        PreparedFile moved = std::move(c);  // the one left pending is discarded with it
    }
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

// The next write to a name removes the temporaries of that name whose
// writers have ended, never one whose writer is still at work (here one
// prepared in this process) nor a file that only looks like one.
TEST_F(WriteFileTest, TheNextWriteSweepsTemporariesOfEndedWritersOnly) {
    std::string target = path("out.wav");
    // Each name misses the pattern of a temporary, a dot, the target's name, ".fxtmp-" and six
    // letters or digits, in one way: no such mark at all, five or seven characters at the end,
    // something after them, another target's name, an underscore among them, or no leading dot.
    const std::set<std::string> lookalikes = {
        "out.wav.backup", ".out.wav.fxtmp-12345", ".out.wav.fxtmp-1234567", ".out.wav.fxtmp-ABCDEF.keep",
        ".other.wav.fxtmp-ABCDEF", ".out.wav.fxtmp-AB_DEF", "out.wav.fxtmp-ABCDEF"};
    for (const std::string& n : lookalikes) std::ofstream(path(n.c_str()), std::ios::binary) << "mine";
    // This one fits the pattern with its six characters "Old123", and no process has it in use.
    std::ofstream(path(".out.wav.fxtmp-Old123"), std::ios::binary) << "left by an ended writer";
    std::string error;
    PreparedFile live = prepareFileReplacing(target, "live", 4, &error);
    ASSERT_TRUE(live) << error;
    std::set<std::string> withLive = names();
    // The stale file is taken out of the expected names whether or not the prepare has already
    // swept it. What remains is the seven lookalikes and the live temporary, eight names.
    withLive.erase(".out.wav.fxtmp-Old123");
    ASSERT_EQ(withLive.size(), lookalikes.size() + 1);

    // This write goes to the same name while the other is still pending. It must land, sweep the
    // stale file and leave the pending temporary alone.
    ASSERT_TRUE(write(target, "other", &error)) << error;
    std::set<std::string> want = withLive;
    want.insert("out.wav");
    EXPECT_EQ(names(), want);
    // The pending file can still be committed after another write took the name, and the later
    // commit wins.
    ASSERT_TRUE(commitPrepared(live, &error)) << error;
    EXPECT_EQ(contents(target), "live");
    want = lookalikes;
    want.insert("out.wav");
    EXPECT_EQ(names(), want);
    for (const std::string& n : lookalikes) EXPECT_EQ(contents(path(n.c_str())), "mine") << n;
}

#ifndef _WIN32

// Targets that are not a plain file, each written once: where the bytes
// land (or the refusal), what is there afterwards, and nothing left beside.
TEST_F(WriteFileTest, EachKindOfTargetGetsWhatACommandLineUserExpects) {
    const bool root = geteuid() == 0;
    const std::string bytes = "RIFF\x01\x02 some bytes\x7f";
    // What a case hands to the loop. A case with no delivered function leaves its result in the
    // folder, where afterwards looks at it.
    struct Target {
        std::string path;                        // what is written to
        std::function<std::string()> delivered;  // for a device or FIFO: what arrived there
    };
    // One row of the table. The loop calls make in an empty folder, writes once, then calls
    // delivered if there is one and afterwards last, so each function may rely on the ones before
    // it.
    struct Case {
        const char* what;
        bool rootOnly;
        std::function<Target(const fs::path& dir)> make;
        const char* refused;                                   // the error's end; null: written
        std::function<void(const fs::path& dir)> afterwards;  // what is there then
        std::set<std::string> added;                           // names the write adds to the folder
    };
    auto fileHolds = [&](const fs::path& p, const std::string& want) { EXPECT_EQ(contents(p.string()), want) << p; };
    auto isLink = [](const fs::path& p) { EXPECT_TRUE(fs::is_symlink(p)) << p << " is no longer a link"; };
    // Asks about the name itself without following a link, so a device or FIFO replaced by a link
    // or a plain file is noticed.
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    };
    // These three outlive the functions of the table: make fills them or starts the thread, and
    // delivered uses them by reference after the write.
    int master = -1;
    std::thread reader;
    std::string fifoGot;
    const std::vector<Case> cases = {
        {"a pseudo-terminal", false,
         [&](const fs::path&) {
             int slave = -1;
             char name[256] = {};
             EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
             termios raw {};
             tcgetattr(slave, &raw);
             // Raw mode turns off the terminal's processing of output, so the master reads exactly
             // the bytes that were written, control characters included.
             cfmakeraw(&raw);
             tcsetattr(slave, TCSANOW, &raw);
             // The slave stays open here so the terminal keeps its settings.
             return Target{name, [&, slave] {
                               // The slave is captured by value because it is a local of make,
                               // which has returned by the time this runs.
                               std::string got;
                               pollfd p = {master, POLLIN, 0};
                               char buf[4096];
                               // Bytes may arrive in pieces, so it reads until the full length is
                               // there. Each wait ends after five seconds, so a missing delivery
                               // fails the comparison and does not hang the test.
                               while (got.size() < bytes.size() && poll(&p, 1, 5000) == 1) {
                                   ssize_t n = read(master, buf, sizeof buf);
                                   if (n <= 0) break;
                                   got.append(buf, size_t(n));
                               }
                               close(slave);
                               close(master);
                               return got;
                           }};
         },
         nullptr, [&](const fs::path&) {}, {}},
        {"a character device made here (1, 3: the null device's numbers)", true,
         [&](const fs::path& dir) {
             // Making a device node needs privileges, which is why this row is for root only.
             EXPECT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return Target{(dir / "null").string(), nullptr};
         },
         nullptr, [&](const fs::path& dir) { EXPECT_TRUE(S_ISCHR(modeOf(dir / "null"))) << "replaced"; }, {}},
        {"a FIFO with a reader", false,
         [&](const fs::path& dir) {
             std::string fifo = (dir / "pipe").string();
             EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             // Opening a FIFO to read waits for a writer, so the reader needs a thread of its own.
             // The path is copied into it because the string ends with make.
             reader = std::thread([&, fifo] {
                 int fd = open(fifo.c_str(), O_RDONLY);
                 char buf[65536];
                 // The read returns 0 once the writer has closed its end, and that ends the loop.
                 for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) fifoGot.append(buf, size_t(n));
                 if (fd >= 0) close(fd);
             });
             return Target{fifo, [&] {
                               // The join comes first: only then is the received text complete and
                               // free to read from this thread.
                               reader.join();
                               return fifoGot;
                           }};
         },
         nullptr, [&](const fs::path& dir) { EXPECT_TRUE(S_ISFIFO(modeOf(dir / "pipe"))) << "replaced"; }, {}},
        {"a link to a file in another folder", false,
         [&](const fs::path& dir) {
             fs::create_directories(dir / "elsewhere");
             std::ofstream(dir / "elsewhere" / "real.wav") << "old";
             // The link's text is relative to the folder the link is in and not to the working
             // folder, so the write has to resolve it from there.
             fs::create_symlink("elsewhere/real.wav", dir / "link.wav");
             return Target{(dir / "link.wav").string(), nullptr};
         },
         nullptr,
         [&](const fs::path& dir) {
             isLink(dir / "link.wav");
             fileHolds(dir / "elsewhere" / "real.wav", bytes);
             EXPECT_EQ(fs::read_symlink(dir / "link.wav"), "elsewhere/real.wav");
             // The temporary may have been made beside the real file, in a folder names() does not
             // see, so that folder is checked separately.
             std::set<std::string> there;
             for (const auto& e : fs::directory_iterator(dir / "elsewhere")) there.insert(e.path().filename());
             EXPECT_EQ(there, std::set<std::string>{"real.wav"});
         },
         {}},
        {"a link to a link to a missing file", false,
         [&](const fs::path& dir) {
             fs::create_symlink("middle.wav", dir / "link.wav");
             // The second link is absolute where the first is relative, so both ways of following
             // a link are used in one chain. Its end does not exist yet and the write must create
             // it.
             fs::create_symlink(dir / "made.wav", dir / "middle.wav");
             return Target{(dir / "link.wav").string(), nullptr};
         },
         nullptr,
         [&](const fs::path& dir) {
             isLink(dir / "link.wav");
             isLink(dir / "middle.wav");
             fileHolds(dir / "made.wav", bytes);
         },
         {"made.wav"}},
        {"a private file", false,
         [&](const fs::path& dir) {
             std::ofstream(dir / "secret.wav") << "old";
             chmod((dir / "secret.wav").c_str(), 0600);
             return Target{(dir / "secret.wav").string(), nullptr};
         },
         nullptr,
         [&](const fs::path& dir) {
             fileHolds(dir / "secret.wav", bytes);
             // An existing file keeps its mode. With a mask of 022 a file made anew would have
             // 0644, open to other readers. The mask 07777 also takes in the set-id and sticky
             // bits.
             EXPECT_EQ(modeOf(dir / "secret.wav") & 07777, 0600u);
         },
         {}},
        {"a file with another hard link", false,
         [&](const fs::path& dir) {
             std::ofstream(dir / "a.wav") << "old";
             // Both names share one file at this point. Overwriting it in place would change b.wav
             // too, so the old content there shows that a new file took the name a.wav.
             fs::create_hard_link(dir / "a.wav", dir / "b.wav");
             return Target{(dir / "a.wav").string(), nullptr};
         },
         nullptr,
         [&](const fs::path& dir) {
             fileHolds(dir / "a.wav", bytes);
             fileHolds(dir / "b.wav", "old");  // the name gets a new file
         },
         {}},
        {"a folder", false,
         [&](const fs::path& dir) {
             fs::create_directories(dir / "folder.wav" / "inside");
             return Target{(dir / "folder.wav").string(), nullptr};
         },
         ": cannot write: is a folder",
         [&](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "folder.wav" / "inside")); }, {}},
        {"a link to a folder", false,
         [&](const fs::path& dir) {
             fs::create_directories(dir / "folder");
             fs::create_directory_symlink("folder", dir / "link.wav");
             return Target{(dir / "link.wav").string(), nullptr};
         },
         ": cannot write: is a folder", [&](const fs::path& dir) { isLink(dir / "link.wav"); }, {}},
        {"a socket", false,
         [&](const fs::path& dir) {
             std::string at = (dir / "sock").string();
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr {};
             addr.sun_family = AF_UNIX;
             EXPECT_LT(at.size(), sizeof addr.sun_path);
             // The copy stops one byte short of the array and the address started as zeros, so the
             // path is terminated even if the length check above has failed.
             std::memcpy(addr.sun_path, at.c_str(), std::min(at.size() + 1, sizeof addr.sun_path - 1));
             EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             // The name made by bind stays in the folder after the close, and it is all this case
             // needs.
             close(fd);
             return Target{at, nullptr};
         },
         ": cannot write: is a socket", [&](const fs::path& dir) { EXPECT_TRUE(S_ISSOCK(modeOf(dir / "sock"))); },
         {}},
        {"a block device made here", true,
         [&](const fs::path& dir) {
             // Numbers of no device: refused before anything opens it.
             EXPECT_EQ(mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(240, 17)), 0);
             return Target{(dir / "disk").string(), nullptr};
         },
         ": cannot write: is a block device",
         [&](const fs::path& dir) { EXPECT_TRUE(S_ISBLK(modeOf(dir / "disk"))); }, {}},
        {"a loop of links", false,
         [&](const fs::path& dir) {
             // Each link leads to the other, so following them never ends and the system's limit
             // on links gives the reason.
             fs::create_symlink("b.wav", dir / "a.wav");
             fs::create_symlink("a.wav", dir / "b.wav");
             return Target{(dir / "a.wav").string(), nullptr};
         },
         ": cannot write: Too many levels of symbolic links",
         [&](const fs::path& dir) {
             isLink(dir / "a.wav");
             isLink(dir / "b.wav");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && !root) continue;
        // A fresh folder for each row, so that names left by one do not count in the next.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Target t = c.make(dir_);
        // Taken after make, so the comparison below shows only what the write itself added or
        // left.
        std::set<std::string> before = names();
        std::string error;
        bool ok = write(t.path, bytes, &error);
        if (c.refused) {
            EXPECT_FALSE(ok);
            // The error names the path as it was given. For a link that is the link and not the
            // file or folder it leads to.
            EXPECT_EQ(error, t.path + c.refused);
        } else {
            EXPECT_TRUE(ok) << error;
        }
        if (t.delivered) {
            // Called after a failed write too, since it also joins the reader or closes the
            // terminal.
            EXPECT_EQ(t.delivered(), ok ? bytes : "");
        }
        c.afterwards(dir_);
        std::set<std::string> want = before;
        want.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(names(), want);
        // A device elsewhere (the terminal) gets no temporary beside it either.
        fs::path folder = fs::path(t.path).parent_path();
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".fxtmp-"), std::string::npos) << e.path();
    }
}

// The bytes for a device go out at the commit, not at the prepare.
TEST_F(WriteFileTest, ATerminalGetsItsBytesAtTheCommit) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::string error;
    PreparedFile file = prepareFileReplacing(name, "hello", 5, &error);
    ASSERT_TRUE(file) << error;
    pollfd p = {master, POLLIN, 0};
    // A poll result of 0 means the wait of 100 ms passed with nothing to read.
    EXPECT_EQ(poll(&p, 1, 100), 0) << "written before the commit";
    ASSERT_TRUE(commitPrepared(file, &error)) << error;
    char buf[16] = {};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(std::string(buf, size_t(read(master, buf, sizeof buf))), "hello");
    close(slave);
    close(master);
}

// A FIFO whose reader has gone is an error with its reason, not the end of
// the process by SIGPIPE.
TEST_F(WriteFileTest, AFifoWithoutItsReaderAnyMoreIsAnError) {
    std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char c;
        // The single byte shows that the writer has started, so the close falls in the middle of
        // its write.
        if (fd >= 0 && read(fd, &c, 1) == 1) close(fd);  // one byte, then gone
    });
    // One MiB is far more than a pipe usually buffers. A short text could fit in the buffer whole
    // and succeed although the reader leaves.
    std::string big(1 << 20, 'x'), error;
    EXPECT_FALSE(write(fifo, big, &error));
    reader.join();
    EXPECT_EQ(error, fifo + ": cannot write: Broken pipe");
    sigset_t pending;
    sigpending(&pending);
    // If the signal was blocked during the write it must not stay pending either, or it would end
    // the process when it is unblocked later.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// Writes that cannot finish (a file size limit stands in for a full disk)
// keep the old file and leave no temporary, in a child so the limit stays
// there.
TEST_F(WriteFileTest, AWriteThatCannotFinishKeepsTheOldFile) {
    std::string target = path("out.wav");
    ASSERT_TRUE(write(target, "old"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the size limit. Ignored, it lets the write
        // fail with an error that can be checked.
        signal(SIGXFSZ, SIG_IGN);
        // The 100000 bytes written below go well past this limit of 4096, so the write stops
        // partway.
        rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        bool ok = write(target, std::string(100000, 'n'), &error);
        // Leaves without the exit handlers and buffered output copied from the parent, which would
        // otherwise run or print twice. Code 0 means that the write failed for the expected
        // reason.
        _exit(!ok && error == target + ": cannot write: File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail with its reason";
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

// A writer killed with its temporary written: the temporary never shows
// under the final name, is left alone while its writer lives and goes with
// the next write once the writer has ended.
TEST_F(WriteFileTest, AKilledWritersTemporaryGoesWithTheNextWrite) {
    std::string target = path("out.wav");
    // The child reports through this pipe once its temporary is written, so the parent needs no
    // guess at how long to wait.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        PreparedFile file = prepareFileReplacing(target, "killed", 6, nullptr);
        char c = file ? 'y' : 'n';
        // The leading colons pick the system call; without them the name would mean the fixture's
        // own write.
        if (::write(ready[1], &c, 1) != 1) _exit(1);
        // Keeps the prepared file, and with it the temporary, alive until the parent kills the
        // process. No destructor runs then, which is what leaves the temporary behind.
        for (;;) pause();
    }
    // With the parent's copy of this end closed, a child that dies early makes the read below
    // return 0 at once; otherwise it would wait forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    const std::set<std::string> held = names();
    // Only the temporary is there, as nothing has been committed under the target's name.
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(write(target, "first"));
    std::set<std::string> want = held;
    want.insert("out.wav");
    EXPECT_EQ(names(), want) << "the live writer's temporary was taken";

    kill(writer, SIGKILL);
    int status = 0;
    // Waiting makes sure that the writer has really ended before the next write looks for
    // abandoned temporaries.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(contents(target), "first");
    ASSERT_TRUE(write(target, "second"));
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

// Many writers of one name at once, each sweeping as it starts: every write
// succeeds (none loses its temporary to another's sweep), the name ends up
// holding one whole file, and no temporary is left.
TEST_F(WriteFileTest, ConcurrentWritersOfOneNameLeaveOneWholeFile) {
    std::string target = path("out.wav");
    constexpr int kWriters = 8, kWrites = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Length and letter both tell the writer: writer 0 writes 1000 times 'a' and writer 7
            // writes 7979 times 'h'. A mixed or cut file cannot pass for a whole one.
            std::string bytes(size_t(1000 + 997 * w), char('a' + w));
            for (int i = 0; i < kWrites; ++i)
                if (!write(target, bytes)) ++failures;
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::string got = contents(target);
    ASSERT_FALSE(got.empty());
    // One letter throughout means that no two writers' bytes were mixed.
    EXPECT_EQ(got, std::string(got.size(), got[0]));
    // The length must belong to that letter: a file of 'c' needs 1000 + 997 * 2 = 2994 bytes.
    EXPECT_EQ(got.size(), size_t(1000 + 997 * (got[0] - 'a')));
    EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

#endif

}  // namespace
