// The run lock on a folder: refused to a second holder in this or another
// process, released with its object or its process, never kept by a tool.
// SPDX-License-Identifier: MIT
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs.h"
#include "support.h"

using namespace platform;
using testsupport::TempDir;

namespace {

// A child process's answer to one attempt at the lock, as its exit status.
LockStatus StatusInChild(const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(static_cast<int>(TryLock(folder).Status()));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "the child did not end normally";
        return LockStatus::CannotOpen;
    }
    return static_cast<LockStatus>(WEXITSTATUS(status));
}

bool ReadByte(int fd, char& byte) {
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

}  // namespace

TEST(FolderLock, OneHolderInThisProcessUntilItGoes) {
    TempDir dir;
    {
        FolderLock first = TryLock(dir.Path());
        ASSERT_TRUE(first);
        EXPECT_EQ(TryLock(dir.Path()).Status(), LockStatus::HeldElsewhere)
            << "a second descriptor of the same folder is another holder";
        FolderLock moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(TryLock(dir.Path()).Status(), LockStatus::HeldElsewhere) << "moving keeps the lock";
        moved.Release();
        EXPECT_FALSE(moved);
        FolderLock again = TryLock(dir.Path());
        EXPECT_TRUE(again) << "Release lets go at once";
    }
    EXPECT_TRUE(TryLock(dir.Path())) << "destruction lets go";
    EXPECT_EQ(testsupport::ListNames(dir.Path()), std::vector<std::string>{}) << "no file is made";
}

TEST(FolderLock, FoldersThatCannotBeOpened) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "x");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {{"missing", dir / "missing"}, {"a file", dir / "file"}, {"empty path", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderLock lock = TryLock(c.path);
        EXPECT_FALSE(lock);
        EXPECT_EQ(lock.Status(), LockStatus::CannotOpen);
    }
}

TEST(FolderLock, AnotherProcessIsRefusedWhileHeld) {
    TempDir dir;
    {
        const FolderLock lock = TryLock(dir.Path());
        ASSERT_TRUE(lock);
        EXPECT_EQ(StatusInChild(dir.Path()), LockStatus::HeldElsewhere);
    }
    EXPECT_EQ(StatusInChild(dir.Path()), LockStatus::Locked);
}

TEST(FolderLock, KilledHolderFreesItEvenWithItsToolStillRunning) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_NE(holder, -1);
    if (holder == 0) {
        // The holder takes the lock and starts a long-lived tool the plain way,
        // fork and exec, which keeps every descriptor not marked close-on-exec.
        ::close(ready[0]);
        FolderLock lock = TryLock(dir.Path());
        if (!lock) ::_exit(1);
        // The end of a close-on-exec pipe tells when the exec has happened;
        // until then the forked tool holds every descriptor, marked or not.
        int execed[2];
        if (::pipe2(execed, O_CLOEXEC) != 0) ::_exit(1);
        const pid_t tool = ::fork();
        if (tool == 0) {
            ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(execed[1]);
        char byte;
        ReadByte(execed[0], byte);
        if (::write(ready[1], &tool, sizeof tool) != sizeof tool) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t tool = -1;
    ASSERT_EQ(::read(ready[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
    ::close(ready[0]);
    EXPECT_FALSE(TryLock(dir.Path())) << "the holder has it";

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_EQ(::kill(tool, 0), 0) << "the tool outlives its starter";
    EXPECT_TRUE(TryLock(dir.Path())) << "the tool must not have inherited the lock";
    ::kill(tool, SIGKILL);
}

TEST(FolderLock, ManyProcessesAtOnceExactlyOneHasIt) {
    TempDir dir;
    constexpr int kProcesses = 24;
    int go[2], answers[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(answers), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // All wait at the same gate; closing its far end opens it for everyone.
            ::close(go[1]);
            ::close(answers[0]);
            ::close(release[1]);
            char byte;
            ReadByte(go[0], byte);
            const FolderLock lock = TryLock(dir.Path());
            const char answer = static_cast<char>('0' + static_cast<int>(lock.Status()));
            if (::write(answers[1], &answer, 1) != 1) ::_exit(1);
            // Every holder keeps what it got until all have tried.
            ReadByte(release[0], byte);
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(answers[1]);
    ::close(release[0]);
    ::close(go[1]);
    int locked = 0, refused = 0;
    for (int i = 0; i < kProcesses; ++i) {
        char answer = 0;
        ASSERT_TRUE(ReadByte(answers[0], answer));
        if (answer == '0' + static_cast<int>(LockStatus::Locked)) ++locked;
        if (answer == '0' + static_cast<int>(LockStatus::HeldElsewhere)) ++refused;
    }
    ::close(release[1]);
    ::close(answers[0]);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(refused, kProcesses - 1);
}
