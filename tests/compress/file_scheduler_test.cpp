// Several files at once: call slots that free as calls end, the largest file first, proofs beside the calls, turns in list order.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "compress/file_scheduler.h"
#include "compress/run_progress.h"

#include <thread>

namespace {

using std::chrono::seconds;

// What happened, in the order it happened.
class Record {
public:
    void Add(const std::string& event) {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits (ten seconds at most) until event happened; false when it never did.
    bool Await(const std::string& event) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, seconds(10), [&] { return Has(event); });
    }
    std::vector<std::string> Events() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Where event is in the record, or -1.
    long Place(const std::string& event) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto at = std::find(events_.begin(), events_.end(), event);
        return at == events_.end() ? -1 : static_cast<long>(at - events_.begin());
    }
    std::vector<std::string> Turns() {
        std::vector<std::string> turns;
        for (const std::string& event : Events())
            if (event.rfind("turn ", 0) == 0 || event.rfind("skipped ", 0) == 0) turns.push_back(event);
        return turns;
    }

private:
    bool Has(const std::string& event) const { return std::find(events_.begin(), events_.end(), event) != events_.end(); }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

std::string N(const char* what, size_t i) { return std::string(what) + " " + std::to_string(i); }

FileScheduler::Work Recording(Record& record) {
    FileScheduler::Work work;
    work.call = [&record](size_t i) {
        record.Add(N("call", i));
        return true;
    };
    work.prove = [&record](size_t i) { record.Add(N("proved", i)); };
    work.turn = [&record](size_t i, bool started) { record.Add(N(started ? "turn" : "skipped", i)); };
    return work;
}

}  // namespace

// The first listed file's call lasts until the last file's call has begun:
// the files after it start as slots free, not when its turn comes, and the
// turns still come in list order.
TEST(FileScheduler, ASlotFreesWhenItsCallEndsAndTheTurnsComeInListOrder) {
    Record record;
    std::atomic<int> calling{0}, most{0};
    FileScheduler scheduler({10, 5, 4, 3, 2}, {}, 2, 2);
    FileScheduler::Work work = Recording(record);
    const auto call = work.call;
    bool reached = false;
    work.call = [&](size_t i) {
        const int now = ++calling;
        most = std::max(most.load(), now);
        call(i);
        if (i == 0) reached = record.Await("call 4");
        --calling;
        return true;
    };
    scheduler.Run(work);
    EXPECT_TRUE(reached) << "the later files waited for the first one's turn";
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(record.Turns(), (std::vector<std::string>{"turn 0", "turn 1", "turn 2", "turn 3", "turn 4"}));
}

// Calls start with the largest file, so the longest call never starts last.
TEST(FileScheduler, TheLargestFileStartsFirst) {
    Record record;
    FileScheduler scheduler({3, 900, 1, 40, 40}, {}, 1, 1);
    EXPECT_EQ(scheduler.LaunchOrder(), (std::vector<size_t>{1, 3, 4, 0, 2}));
    scheduler.Run(Recording(record));
    std::vector<std::string> calls;
    for (const std::string& event : record.Events())
        if (event.rfind("call ", 0) == 0) calls.push_back(event);
    EXPECT_EQ(calls, (std::vector<std::string>{"call 1", "call 3", "call 4", "call 0", "call 2"}));
    EXPECT_EQ(record.Turns(), (std::vector<std::string>{"turn 0", "turn 1", "turn 2", "turn 3", "turn 4"}));
}

// Proofs run beside the calls and hold no slot: with one slot, each proof
// waits for the last call to begin, which it could not if it held the slot.
TEST(FileScheduler, ProofsHoldNoCallSlot) {
    Record record;
    FileScheduler scheduler({1, 1, 1, 1}, {}, 1, 4);
    FileScheduler::Work work = Recording(record);
    const auto prove = work.prove;
    std::atomic<int> reached{0};
    work.prove = [&](size_t i) {
        if (record.Await("call 3")) ++reached;
        prove(i);
    };
    scheduler.Run(work);
    EXPECT_EQ(reached.load(), 4);
}

// Files of one key (a package name) are never in hand together and start in
// list order, whatever their sizes; files of other keys go on meanwhile.
TEST(FileScheduler, FilesOfOneKeyAreNeverInHandTogether) {
    Record record;
    std::atomic<int> inHand{0};
    std::atomic<bool> overlap{false};
    FileScheduler scheduler({1, 500, 50, 2}, {"map", "other", "map", ""}, 4, 4);
    FileScheduler::Work work = Recording(record);
    const auto call = work.call;
    const auto turn = work.turn;
    work.call = [&](size_t i) {
        if ((i == 0 || i == 2) && ++inHand > 1) overlap = true;
        return call(i);
    };
    work.turn = [&](size_t i, bool started) {
        if (i == 0 || i == 2) --inHand;
        turn(i, started);
    };
    scheduler.Run(work);
    EXPECT_FALSE(overlap);
    EXPECT_LT(record.Place("turn 0"), record.Place("call 2")) << "the larger one waited for the one listed before it";
    EXPECT_EQ(record.Turns().size(), 4u);
}

// Halted, no further call starts; the calls in hand finish and every file
// still has its turn, in list order.
TEST(FileScheduler, AHaltStartsNoMoreCallsAndEveryFileStillHasItsTurn) {
    Record record;
    FileScheduler scheduler({5, 4, 3, 2, 1}, {}, 2, 2);
    FileScheduler::Work work = Recording(record);
    const auto call = work.call;
    // The first two calls are in hand together when the halt comes.
    work.call = [&](size_t i) {
        if (i == 1) scheduler.Halt();
        call(i);
        if (i == 0) record.Await("call 1");
        return true;
    };
    scheduler.Run(work);
    EXPECT_EQ(record.Turns(),
              (std::vector<std::string>{"turn 0", "turn 1", "skipped 2", "skipped 3", "skipped 4"}));
    EXPECT_EQ(record.Place("call 2"), -1);
}

// The stop asked of a run halts it as Halt does.
TEST(FileScheduler, AStopAskedOfTheRunHaltsIt) {
    Record record;
    std::atomic<bool> stop{false};
    FileScheduler scheduler({1, 1, 1}, {}, 1, 1);
    FileScheduler::Work work = Recording(record);
    const auto turn = work.turn;
    work.turn = [&](size_t i, bool started) {
        stop = true;
        turn(i, started);
    };
    // The one slot's second call waits until the stop is seen.
    const auto call = work.call;
    work.call = [&](size_t i) {
        if (i == 1) record.Await("turn 0");
        return call(i);
    };
    scheduler.Run(work, [&] { return stop.load(); });
    const std::vector<std::string> turns = record.Turns();
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[2], "skipped 2");
}

// The time left is told from the bytes done: one small file done of a large
// and a small one leaves most of the run to come.
TEST(RunProgressText, TheTimeLeftIsToldFromTheBytesDone) {
    RunProgress progress(2);
    progress.SetSizes({9000, 1000});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    progress.FileDone(1);
    // 300 ms for a tenth of the bytes: about 2.7 s left; by the files it would say 0:00.
    EXPECT_EQ(progress.Text().rfind("1 of 2 - 0:0", 0), 0u) << progress.Text();
    EXPECT_NE(progress.Text(), "1 of 2 - 0:00 left");
    progress.FileDone(0);
    EXPECT_EQ(progress.Text(), "2 of 2");
}
