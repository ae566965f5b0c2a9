// End-to-end tests of the stand-in UCC.exe, run as a child process from a System folder of its own.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/fs.h"
#include "support.h"
#include "tests/uz/uz_test_util.h"

extern char** environ;

namespace {

using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;
using uztest::Bytes;

// How a child ended. status is its exit code only when exited is true and -1 otherwise; signal is
// non-zero only when a signal ended it.
struct Outcome {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string out, err;
};

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A private copy of the tool in <tmp>/System, and a working folder beside it.
class ToolTest : public testing::Test {
public:
    // Declared first because the paths below are built from it, and so destroyed after them.
    testsupport::TempDir root{"vx-ucc"};
    std::string system = root / "System";
    std::string work = root / "work";
    std::string tool = system + "/UCC.exe";

protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
        // The tool is copied rather than run where it was built because decompressing writes into
        // the folder the tool lies in; each test thus gets its own output folder.
        const std::string binary = ReadFile(VX_UCC_STANDIN);
        ASSERT_FALSE(binary.empty()) << "the stand-in is not built: " << VX_UCC_STANDIN;
        WriteFile(tool, binary);
        // The copy must be executable to be spawned, whatever mode it was written with.
        ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    }

public:
    // Starts the tool with args (no shell between), in folder cwd.
    pid_t Start(const std::vector<std::string>& args, int& outFd, int& errFd, const std::string& cwd) const {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return -1;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // File actions run in the child in the order they are added: the pipe ends are first
        // duplicated onto stdout and stderr, and only then are the originals closed.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        // Changes folder in the child alone, so the test process keeps its own.
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers refer into argv's strings, so argv must not change until the spawn is
        // done. The list has to end with a null pointer.
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns an error number rather than setting errno; any failure is turned
        // into a pid of -1, which Run checks for.
        if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, cargv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        outFd = out[0];
        errFd = err[0];
        return pid;
    }

    // Reads both pipes to their end before waiting for the child. Waiting first, or emptying one
    // pipe before the other, could block forever once the child fills the pipe nobody reads. It
    // relies on Start having closed the parent's write ends, without which end of file would never
    // come. Closes both descriptors as it goes.
    static Outcome Finish(pid_t pid, int outFd, int errFd) {
        Outcome r;
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        std::string* sinks[2] = {&r.out, &r.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN: a hangup without data then reads 0
                // bytes and closes the pipe.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so the finished pipe drops out while the
                    // other is still read.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exited = WIFEXITED(status);
        r.status = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return r;
    }

    // Runs the tool to its end, in work unless another folder is given.
    Outcome Run(const std::vector<std::string>& args, const std::string& cwd = "") const {
        int out = -1, err = -1;
        const pid_t pid = Start(args, out, err, cwd.empty() ? work : cwd);
        if (pid < 0) {
            // ASSERT cannot be used in a function that returns a value, so the failure is recorded
            // here and the default Outcome, with status -1, is returned.
            ADD_FAILURE() << "cannot start " << tool;
            return {};
        }
        return Finish(pid, out, err);
    }

    // Names in System other than the tool itself.
    std::vector<std::string> SystemExtras() const {
        auto names = ListNames(system);
        names.erase(std::remove(names.begin(), names.end(), "UCC.exe"), names.end());
        return names;
    }
};

// ---- Both directions, with names that trip up shells and careless parsing

struct NameCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    const char* name;
};

// The names go through as raw bytes: the Latin-1 one is not valid UTF-8 and must still come back
// unchanged.
const NameCase kNames[] = {
    {"plain", "DM-Deck16.unr"},
    {"spaces_and_accents", "Ünïcödé Mäp 16.unr"},
    {"quotes_and_dollar", "it's \"$HOME\" `x`.u"},
    {"leading_dash", "-help.utx"},
    {"latin1_byte", "caf\xe9.uax"},
    {"upper_case_suffix", "CTF-FACE.UNR"},
};

// googletest finds this by its argument type and prints the label instead of the structure's raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ToolNames : public ToolTest, public testing::WithParamInterface<NameCase> {};

// Takes each name through a full round trip: compress in work, decode the result in this process,
// then decompress with the tool into System and compare the bytes with the original.
TEST_P(ToolNames, CompressesBesideTheSourceAndRestoresIntoItsOwnFolder) {
    const std::string name = GetParam().name;
    const Bytes data = [] {
        // Text that packs well followed by random bytes that do not, 320000 bytes in all.
        Bytes d = uztest::Text(300000, 3);
        uztest::Append(d, uztest::Random(20000, 4));
        return d;
    }();
    WriteFile(work + "/" + name, AsString(data));

    // A relative path, so that one starting with '-' really starts with it.
    const Outcome c = Run({"compress", name});
    ASSERT_TRUE(c.exited) << c.err;
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("Compressing " + name + " (" + std::to_string(data.size()) + " bytes)\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("Compressed " + name + " -> " + name + ".uz ("), std::string::npos) << c.out;
    // The exact listing shows that the source was kept and no temporary file remained.
    EXPECT_EQ(ListNames(work), (std::vector<std::string>{name, name + ".uz"}));
    const Bytes packed = uztest::ReadBytes(work + "/" + name + ".uz");
    const auto decoded = uz::Decode(packed);
    EXPECT_EQ(decoded.storedName, name);
    EXPECT_TRUE(decoded.data == data);

    // Upper-case ".UZ" counts too: it is the game's own spelling on some servers.
    std::string uzName = name + ".uz";
    // The label is a C string; making one side a std::string compares the text rather than the
    // pointers.
    if (GetParam().label == std::string("upper_case_suffix")) {
        uzName = name + ".UZ";
        ASSERT_EQ(::rename((work + "/" + name + ".uz").c_str(), (work + "/" + uzName).c_str()), 0);
    }
    // The packed file lies in work, which is also the current folder, so output in System can only
    // come from the tool choosing its own folder.
    const Outcome d = Run({"decompress", work + "/" + uzName});
    ASSERT_TRUE(d.exited);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_NE(d.out.find("Decompressing " + uzName), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("Decompressed " + uzName + " -> " + system + "/" + name), std::string::npos) << d.out;
    // The note appears when the recorded name differs from the file's name without its suffix;
    // here they agree.
    EXPECT_EQ(d.out.find("Note:"), std::string::npos) << d.out;
    EXPECT_EQ(SystemExtras(), std::vector<std::string>{name});
    EXPECT_TRUE(uztest::ReadBytes(system + "/" + name) == data);
}

INSTANTIATE_TEST_SUITE_P(Names, ToolNames, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// The program that runs the stand-in warns of a .uz larger than its package;
// the stand-in leaves that to it, so the warning comes once.
TEST_F(ToolTest, EmptyAndTinyFilesWorkAndTheStandInLeavesTheWarningToTheProgram) {
    for (const std::string& data : {std::string(), std::string("U")}) {
        SCOPED_TRACE("input of " + std::to_string(data.size()) + " bytes");
        WriteFile(work + "/Tiny.u", data);
        const Outcome c = Run({"compress", work + "/Tiny.u"});
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.out.find("arning"), std::string::npos) << c.out;
        const Outcome d = Run({"decompress", work + "/Tiny.u.uz"});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(ReadFile(system + "/Tiny.u"), data);
    }
}

// The runs give every call ABSLOG=FILE after its path, as the game's tool takes it.
TEST_F(ToolTest, AbsLogAfterThePathWritesOneLineThereAndNothingBesideTheTool) {
    WriteFile(work + "/Map.unr", "package");
    const std::string log = root / "calls/1.log";
    ASSERT_EQ(::mkdir((root / "calls").c_str(), 0755), 0);
    const Outcome c = Run({"compress", work + "/Map.unr", "ABSLOG=" + log});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(ReadFile(log), "Log: compress " + work + "/Map.unr\n");
    const Outcome d = Run({"decompress", work + "/Map.unr.uz", "ABSLOG=" + log});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(ReadFile(system + "/Map.unr"), "package");
    EXPECT_EQ(ReadFile(log), "Log: decompress " + work + "/Map.unr.uz\n") << "rewritten at every call";
    EXPECT_EQ(SystemExtras(), std::vector<std::string>{"Map.unr"});
    // A log that cannot be written keeps no call from its work.
    EXPECT_EQ(Run({"compress", work + "/Map.unr", "ABSLOG=" + root / "missing/1.log"}).status, 0);
}

TEST_F(ToolTest, NoWarningWhenTheUzIsSmaller) {
    WriteFile(work + "/Big.u", std::string(100000, 'a'));
    const Outcome c = Run({"compress", work + "/Big.u"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out.find("Warning"), std::string::npos) << c.out;
}

// ---- A result replaces what stood under its name, as a rename would

struct OldOutput {
    const char* label;
    // Puts something at path before the call; returns a path whose contents must survive.
    std::function<std::string(const ToolTest&, const std::string& path)> place;
};

const OldOutput kOldOutputs[] = {
    {"older_file", [](const ToolTest&, const std::string& path) {
         WriteFile(path, "an older result");
         return std::string();
     }},
    {"file_with_a_second_link", [](const ToolTest& t, const std::string& path) {
         WriteFile(path, "an older result");
         const std::string other = t.root / (platform::BaseName(path) + "-other-link");
         EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
         return other;
     }},
    {"link_to_a_file", [](const ToolTest& t, const std::string& path) {
         const std::string target = t.root / (platform::BaseName(path) + "-link-target");
         WriteFile(target, "not to be written through");
         EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
         return target;
     }},
};

void PrintTo(const OldOutput& c, std::ostream* os) { *os << c.label; }

class ToolReplaces : public ToolTest, public testing::WithParamInterface<OldOutput> {};

TEST_P(ToolReplaces, ANewResultTakesTheNameAndNothingElseChanges) {
    const Bytes data = uztest::Text(3000, 5);
    WriteFile(work + "/Map.unr", AsString(data));
    const std::string uzPath = work + "/Map.unr.uz";
    const std::string kept = GetParam().place(*this, uzPath);
    const std::string keptBefore = kept.empty() ? "" : ReadFile(kept);

    const Outcome c = Run({"compress", work + "/Map.unr"});
    EXPECT_EQ(c.status, 0) << c.err;
    struct stat st {};
    ASSERT_EQ(::lstat(uzPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_TRUE(uz::Decode(uztest::ReadBytes(uzPath)).data == data);
    EXPECT_EQ(ListNames(work), (std::vector<std::string>{"Map.unr", "Map.unr.uz"}));
    if (!kept.empty()) {
        EXPECT_EQ(ReadFile(kept), keptBefore);
    }

    // The same for a package restored over one in the System folder.
    GetParam().place(*this, system + "/Map.unr");
    const Outcome d = Run({"decompress", uzPath});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(uztest::ReadBytes(system + "/Map.unr") == data);
    EXPECT_EQ(SystemExtras(), std::vector<std::string>{"Map.unr"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolReplaces, testing::ValuesIn(kOldOutputs),
                         [](const testing::TestParamInfo<OldOutput>& info) { return std::string(info.param.label); });

// ---- The name recorded in the file never decides where output goes

TEST_F(ToolTest, RecordedNameNeverChoosesTheOutput) {
    // These would lead to the parent folder, an absolute path, a subfolder and a folder itself;
    // the last one carries a terminal colour sequence.
    const std::string recorded[] = {"../escaped.u", "/tmp/absolute.u", "sub/dir.u", "..", "other\x1b[31m.u"};
    for (const std::string& stored : recorded) {
        SCOPED_TRACE(stored);
        const Bytes data = uztest::Text(5000, 8);
        // The recorded name is passed separately from the data, so it can differ from the name the
        // file gets on disk.
        const Bytes file = uz::Encode(data, stored);
        WriteFile(work + "/Good.u.uz", AsString(file));
        // Taken once the input is in place; "../escaped.u" followed from either System or work
        // would add an entry here.
        const auto before = ListNames(root.Path());
        const Outcome d = Run({"decompress", work + "/Good.u.uz"});
        EXPECT_EQ(d.status, 0) << d.err;
        // The output name comes from the packed file's own name: Good.u.uz without its suffix is
        // Good.u.
        EXPECT_EQ(SystemExtras(), std::vector<std::string>{"Good.u"});
        EXPECT_TRUE(uztest::ReadBytes(system + "/Good.u") == data);
        EXPECT_EQ(ListNames(root.Path()), before);
        EXPECT_FALSE(FileExists("/tmp/absolute.u"));
        EXPECT_NE(d.out.find("Note: Good.u.uz records the name"), std::string::npos) << d.out;
        EXPECT_EQ(d.out.find('\x1b'), std::string::npos) << "control bytes printed raw";
        ::unlink((system + "/Good.u").c_str());
    }
}

// ---- Failures: a clear line on stderr, a non-zero status, nothing left behind

struct ErrorCase {
    const char* label;
    std::function<std::vector<std::string>(const ToolTest&)> prepare;  // returns the arguments
    const char* message;                                                  // expected in stderr (or stdout)
};

// Packed once on first use and shared by the cases, hence const: a case that damages the data
// works on its own copy.
const Bytes& Packed() {
    static const Bytes packed = uz::Encode(uztest::Text(50000, 9), "Map.unr");
    return packed;
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class ToolErrors : public ToolTest, public testing::WithParamInterface<ErrorCase> {};

const ErrorCase kErrors[] = {
    {"no_arguments", [](const ToolTest&) { return std::vector<std::string>{}; }, "Usage: UCC.exe"},
    {"unknown_command", [](const ToolTest&) { return std::vector<std::string>{"squash", "x"}; }, "unknown command"},
    {"compress_without_path", [](const ToolTest&) { return std::vector<std::string>{"compress"}; }, "needs the path"},
    {"two_paths", [](const ToolTest&) { return std::vector<std::string>{"compress", "a", "b"}; }, "one file"},
    {"log_before_the_path",
     [](const ToolTest& t) { return std::vector<std::string>{"compress", "ABSLOG=" + t.root / "1.log", "a"}; },
     "one file"},
    {"compress_missing_file",
     [](const ToolTest&) { return std::vector<std::string>{"compress", "Missing.unr"}; }, "No such file"},
    {"compress_a_folder",
     [](const ToolTest& t) {
         ::mkdir((t.work + "/Folder.u").c_str(), 0755);
         return std::vector<std::string>{"compress", t.work + "/Folder.u"};
     },
     "not a regular file"},
    {"compress_target_is_a_folder",
     [](const ToolTest& t) {
         WriteFile(t.work + "/Map.unr", "package bytes");
         ::mkdir((t.work + "/Map.unr.uz").c_str(), 0755);
         return std::vector<std::string>{"compress", t.work + "/Map.unr"};
     },
     "cannot create"},
    {"compress_into_read_only_folder",
     [](const ToolTest&) { return std::vector<std::string>{"compress", "/proc/self/status"}; }, "cannot write into"},
    {"decompress_missing_file",
     [](const ToolTest& t) { return std::vector<std::string>{"decompress", t.work + "/Missing.unr.uz"}; },
     "No such file"},
    {"decompress_name_without_uz",
     [](const ToolTest& t) {
         WriteFile(t.work + "/Map.unr", AsString(Packed()));
         return std::vector<std::string>{"decompress", t.work + "/Map.unr"};
     },
     "not a .uz file"},
    {"decompress_bare_uz_name",
     [](const ToolTest& t) {
         WriteFile(t.work + "/..uz", AsString(Packed()));
         return std::vector<std::string>{"decompress", t.work + "/..uz"};
     },
     "does not name a file"},
    {"decompress_wrong_signature",
     [](const ToolTest& t) {
         Bytes b = Packed();
         b[0] ^= 1;
         WriteFile(t.work + "/Map.unr.uz", AsString(b));
         return std::vector<std::string>{"decompress", t.work + "/Map.unr.uz"};
     },
     "wrong signature"},
    {"decompress_truncated",
     [](const ToolTest& t) {
         const Bytes& b = Packed();
         WriteFile(t.work + "/Map.unr.uz", AsString(Bytes(b.begin(), b.begin() + static_cast<long>(b.size() / 2))));
         return std::vector<std::string>{"decompress", t.work + "/Map.unr.uz"};
     },
     "truncated"},
    {"decompress_corrupt_block",
     [](const ToolTest& t) {
         Bytes b = Packed();
         b[b.size() / 2] ^= 0x10;
         WriteFile(t.work + "/Map.unr.uz", AsString(b));
         return std::vector<std::string>{"decompress", t.work + "/Map.unr.uz"};
     },
     "corrupt data"},
    {"decompress_target_is_a_folder",
     [](const ToolTest& t) {
         WriteFile(t.work + "/Map.unr.uz", AsString(Packed()));
         ::mkdir((t.system + "/Map.unr").c_str(), 0755);
         WriteFile(t.system + "/Map.unr/keep", "x");
         return std::vector<std::string>{"decompress", t.work + "/Map.unr.uz"};
     },
     "cannot create"},
};

TEST_P(ToolErrors, FailsWithAMessageAndLeavesNothingBehind) {
    const auto args = GetParam().prepare(*this);
    // Listed after prepare, so the files a case sets up belong to the expected state and only what
    // the tool adds or removes shows up.
    const auto workBefore = ListNames(work);
    const auto systemBefore = ListNames(system);
    const Outcome r = Run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.status, 0);
    // Without arguments the tool prints its usage on stdout; the other cases report on stderr.
    const std::string& shown = args.empty() ? r.out : r.err;
    EXPECT_NE(shown.find(GetParam().message), std::string::npos) << "stdout: " << r.out << "\nstderr: " << r.err;
    if (!args.empty()) {
        // Exactly one newline means a single line of message. Searching backwards from position 0
        // can match only at the very start, so the next check is a test for a prefix.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(ListNames(work), workBefore);
    EXPECT_EQ(ListNames(system), systemBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST_F(ToolTest, HelpListsBothCommands) {
    const Outcome r = Run({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("compress <file>"), std::string::npos);
    EXPECT_NE(r.out.find("decompress <file>.uz"), std::string::npos);
}

// A run ended by a signal while it writes leaves neither its temporary file
// nor anything under the final name.
TEST_F(ToolTest, TerminatedRunLeavesNoOutput) {
    // 48 MiB of random data, large enough that the run can usually be caught while it is still
    // writing.
    const Bytes data = uztest::Random(48 << 20, 10);
    WriteFile(work + "/Huge.unr", AsString(data));
    int out = -1, err = -1;
    // Uses Start rather than Run, which would return only after the tool had ended.
    const pid_t pid = Start({"compress", work + "/Huge.unr"}, out, err, work);
    ASSERT_GT(pid, 0);
    // Wait until the temporary output exists, then end the run.
    bool seen = false;
    // Looks up to 20000 times with a pause of a millisecond between looks, so a temporary file
    // that never appears ends the wait instead of hanging the test.
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& n : ListNames(work)) seen = seen || platform::IsTemporaryName(n);
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGTERM);
    // The child's pid stays reserved until it is waited for here, so the signal above could not
    // reach another process even if the run had already ended.
    const Outcome r = Finish(pid, out, err);
    if (r.exited) {
        // It finished first; then the output must be whole.
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(uz::Decode(uztest::ReadBytes(work + "/Huge.unr.uz")).data == data);
        GTEST_SKIP() << "the run finished before it could be ended";
    }
    EXPECT_TRUE(seen);
    // The run must die of the signal itself; a tool that caught it and then exited would have been
    // taken for a finished run above.
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Huge.unr"});
}

}  // namespace

namespace {

// Holds this process, and so the tools it starts, to its first usable CPU.
class OneCpu {
public:
    // Saves the present CPU set and narrows it to one CPU. Children inherit the set, so a tool
    // started while this object lives sees a single core.
    OneCpu() {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first CPU that is allowed rather than CPU 0, which may lie outside the set:
        // from CPUs 2 and 3 it picks 2.
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &old_)) {
                CPU_SET(c, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof old_, &old_); }

private:
    cpu_set_t old_;
};

// The tool codes on as many threads as it has cores to run on; what it
// writes and restores must not depend on that.
TEST_F(ToolTest, SameFileOnOneCoreAsOnAllAndRestoredAlike) {
    // Text, random bytes and a long run of one letter, 1200000 bytes together, so the packed parts
    // differ widely in size.
    Bytes data = uztest::Text(700000, 61);
    uztest::Append(data, uztest::Random(300000, 62));
    uztest::Append(data, Bytes(200000, 'x'));
    WriteFile(work + "/Big.unr", AsString(data));
    const std::string packed = work + "/Big.unr.uz";
    // One reference made in this process serves both passes, so the outputs must match it and
    // therefore each other, byte for byte.
    const Bytes expected = uz::Encode(data, "Big.unr", 1);
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one core" : "all cores");
        // Clears the previous pass's output so that it cannot pass for a new one. On the first
        // pass there is nothing to remove, and the result is ignored.
        std::remove(packed.c_str());
        // Filled only in the first pass. It is destroyed at the end of that iteration, even when
        // an ASSERT returns early, which gives the second pass the full CPU set again.
        std::optional<OneCpu> held;
        if (one) held.emplace();
        const Outcome c = Run({"compress", "Big.unr"});
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_TRUE(uztest::ReadBytes(packed) == expected);
        const Outcome d = Run({"decompress", packed});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_TRUE(uztest::ReadBytes(system + "/Big.unr") == data);
        std::remove((system + "/Big.unr").c_str());
    }
}

}  // namespace
