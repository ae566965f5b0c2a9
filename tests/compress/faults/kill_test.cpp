// Kills a run at random moments (the program alone, or with its tool) and checks
// that nothing was lost or left half-written, and that a new run finishes the work.
// SPDX-License-Identifier: MIT
//
// VX_FAULT_SEED replays a series; VX_FAULT_SECONDS sets each series' time budget
// (12 s, and at most 40 trials, unless set).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "compress/file_list.h"
#include "fault_rig.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "settings/profile.h"
#include "tool/run_journal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::FileExists;
using testsupport::ReadFile;

// Runs the driver on folders of made-up packages, stops it part-way, checks the folders, then runs
// it again over the same folders and checks once more. A Trial builds the folders and keeps the
// original bytes, RunDriver starts the driver and applies a Kill, and Trial::Check compares the
// disk with the originals. One uninterrupted run comes first, because its length and its number of
// console outputs set the range from which later kills are drawn. Check works at two levels: rules
// that hold at any moment, and what a finished run owes on top of them.
struct Series {
    const char* name;
    bool decompress;
    bool zip;
    bool remove;  // "Delete Source Files" / "Delete Base Files"
    bool exitProgram;
    // GoogleTest finds this by argument-dependent lookup and shows the series name in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const Series& s, std::ostream* os) { *os << s.name; }
};

constexpr int kMinTrialsPerSeries = 9;  // six series: at least 54 trials

// Base 0 lets the variable hold decimal or 0x-prefixed hex. When it is unset or empty, two 32-bit
// draws are joined into one 64-bit seed, which the test prints so that a failing series can be run
// again.
uint64_t BaseSeed() {
    if (const char* text = std::getenv("VX_FAULT_SEED"); text && *text) return std::strtoull(text, nullptr, 0);
    return std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32);
}

double BudgetSeconds() {
    if (const char* text = std::getenv("VX_FAULT_SECONDS"); text && *text) return std::atof(text);
    return 9.0;
}

// A series in the test suite stops at 40 trials, a longer one set by hand does not.
int MaxTrials() {
    const char* text = std::getenv("VX_FAULT_SECONDS");
    return text && *text ? 1000000 : 40;
}

// Packages take these in turn, so a trial's six or more packages use all five, and package 5
// starts again at .unr.
const std::vector<std::string> kExtensions = {".unr", ".u", ".utx", ".uax", ".umx"};

// One trial's folders: the working folder, a System folder with the stand-in
// tool, and a configuration folder holding the settings file.
class Trial {
public:
    Trial(const Series& series, std::mt19937_64& rng) : series_(series) {
        fs::create_directories(work);
        fs::create_directories(config);
        ucc = faults::InstallStandIn(system);
        const int count = std::uniform_int_distribution<int>(6, 10)(rng);
        for (int i = 0; i < count; ++i) {
            const std::string package = "Pkg-" + std::to_string(i) + "-" + std::to_string(rng() % 1000) +
                                        kExtensions[static_cast<size_t>(i) % kExtensions.size()];
            const size_t size = std::uniform_int_distribution<size_t>(20 * 1024, 300 * 1024)(rng);
            originals[package] = faults::MadeUpPackage(rng(), size);
            if (series.decompress)
                testsupport::WriteFile(work + "/" + package + ".uz", faults::EncodeUz(originals[package], package));
            else
                testsupport::WriteFile(work + "/" + package, originals[package]);
        }
        ProfileFile ini(settings);
        ini.SetString("Compress", "UCC_Path", ucc);
        ini.SetString("Compress", "Compress_Path", work);
        ini.SetString("Decompress", "Decompress_Path", work);
        ini.SetString("CompressTimer", "Seconds", "600");
        // Several calls at once, whatever the machine: a kill finds files in every stage.
        ini.SetString("Compress", "Jobs", "4");
        EXPECT_TRUE(ini.Save());
    }

    // Members are initialised in the order they are declared: root has to stand before the folders
    // built from it, and config before settings.
    testsupport::TempDir root{"vx-kill"};
    std::string work = root / "work";
    std::string system = root / "System";
    std::string config = root / "config";
    std::string settings = config + "/Velmorantix.ini";
    std::string ucc;
    std::map<std::string, std::string> originals;  // package name -> bytes

    // The order is the one the driver parses: verb, folder, tool path, then the optional words.
    // CompressZipDeleteSources, for example, gives compress, work, ucc, zip, delete.
    std::vector<std::string> DriverArgs() const {
        std::vector<std::string> args = {VX_FAULT_DRIVER, series_.decompress ? "decompress" : "compress", work, ucc};
        if (series_.zip) args.push_back("zip");
        if (series_.remove) args.push_back("delete");
        if (series_.exitProgram) args.push_back("exit");
        return args;
    }

    // What a finished run (or one killed mid-way) may leave, checked file by file.
    // Problems are added to `problems`; `finished` adds what a complete run owes.
    void Check(bool finished, std::vector<std::string>& problems) const {
        if (series_.decompress)
            CheckDecompress(finished, problems);
        else
            CheckCompress(finished, problems);
        CheckSettings(problems);
        // The run's own folder (in the trial's TMPDIR) goes with its run, or with the next one.
        if (finished)
            for (const std::string& name : FoldersIn(root / "tmp"))
                problems.push_back("a run folder left behind: " + name);
    }

private:
    // Only a reference is kept, so the Series must outlive the Trial; the test passes its own
    // parameter, which does.
    const Series& series_;

    bool IsOriginal(const std::string& name) const { return originals.count(name) != 0; }
    // A .uz name whose package is one of ours gives that package, else "".
    std::string PackageOf(const std::string& uzName) const {
        // The length test comes first because size() - 3 would wrap around for a shorter name.
        // Pkg-0-12.unr.uz gives Pkg-0-12.unr, provided that package belongs to this trial.
        if (uzName.size() < 3 || uzName.compare(uzName.size() - 3, 3, ".uz") != 0) return {};
        const std::string package = uzName.substr(0, uzName.size() - 3);
        return IsOriginal(package) ? package : std::string();
    }

    static std::vector<std::string> FoldersIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) names.push_back(it->path().filename().string());
        return names;
    }

    // Lists one level only and leaves out folders, so looking at work does not report the results
    // folder inside it. The error_code overloads turn a missing folder into an empty list instead
    // of an exception, which matters when a run was killed before it made its folders.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (!it->is_directory(ec)) names.push_back(it->path().filename().string());
        return names;
    }

    // What a run killed mid-way may leave that the next run clears: its
    // journal and temporary files of ours. After a run that finished, none.
    static bool IsLeftover(bool finished, const std::string& name) {
        return !finished && (platform::IsTemporaryName(name) || name == RunJournal::kFileName);
    }

    static bool IsArchiveTemporary(const std::string& name) {
        // libzip writes the archive as "<name>.XXXXXX" beside it and renames it into place.
        const std::string prefix = "Velmorantix.zip.";
        // The prefix has 16 characters, so only names of exactly 22 pass, such as
        // Velmorantix.zip.a1B2c3.
        return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    }

    // Callers must have established that the name is one of ours, since at() throws for an unknown
    // one. The comparison covers the full contents, so a cut-off file is caught as well as a
    // changed one.
    void CheckPackage(const std::string& path, const std::string& name, std::vector<std::string>& problems) const {
        if (ReadFile(path) != originals.at(name)) problems.push_back(path + ": a package under its final name is not whole");
    }
    void CheckUz(const std::string& path, const std::string& package, std::vector<std::string>& problems) const {
        const std::string why = faults::UzProblem(path, originals.at(package));
        if (!why.empty()) problems.push_back(path + ": " + why);
    }

    // Only the fixed text before and after the icon path is compared, because the path itself may
    // vary. The length test stands before the tail comparison: it keeps the subtraction from
    // wrapping around and stops a short file from matching head and tail with the same bytes.
    void CheckDesktopIni(const std::string& folder, std::vector<std::string>& problems) const {
        const std::string text = ReadFile(folder + "/Desktop.ini");
        const std::string head = "[.ShellClassInfo]\r\nIconFile=";
        const std::string tail = "\r\nIconIndex=0\r\nConfirmFileOp=0\r\nInfoTip=Velmorantix Directory Folder\r\n";
        if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + tail.size() ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
            problems.push_back(folder + "/Desktop.ini is not whole");
    }

    void CheckSettings(std::vector<std::string>& problems) const {
        if (!FileExists(settings)) {
            problems.push_back("the settings file is gone");
            return;
        }
        // The file is read afresh from disk, so this sees what the next start of the program would
        // load.
        const ProfileFile ini(settings);
        if (ini.GetString("Compress", "Compress_Path") != work || ini.GetString("Compress", "UCC_Path") != ucc ||
            ini.GetString("Decompress", "Decompress_Path") != work)
            problems.push_back("the settings file lost its paths:\n" + ReadFile(settings));
        // A kill during a save may leave a temporary file here, so names that
        // platform::IsTemporaryName accepts are tolerated.
        for (const std::string& name : FilesIn(config))
            if (name != "Velmorantix.ini" && !platform::IsTemporaryName(name))
                problems.push_back("unexpected file beside the settings: " + name);
    }

    void CheckCompress(bool finished, std::vector<std::string>& problems) const {
        const std::string out = work + "/Compress";
        const std::string backup = out + "/Backup";
        const std::string failed = out + "/Failed";
        std::map<std::string, int> sourcePlaces;
        std::map<std::string, int> wholeResults;
        const auto notePackageIn = [&](const std::string& folder, bool allowUz) {
            for (const std::string& name : FilesIn(folder)) {
                const std::string path = folder + "/" + name;
                if (IsOriginal(name)) {
                    CheckPackage(path, name, problems);
                    ++sourcePlaces[name];
                } else if (allowUz && !PackageOf(name).empty()) {
                    CheckUz(path, PackageOf(name), problems);
                    ++wholeResults[PackageOf(name)];
                    if (finished && folder == work) problems.push_back("a result left beside its source: " + path);
                } else if (!IsLeftover(finished, name) &&
                           !(folder == out && (name == "Desktop.ini" || name == "Velmorantix.zip" ||
                                               IsArchiveTemporary(name)))) {
                    problems.push_back("unexpected file " + path);
                }
            }
        };
        notePackageIn(work, true);
        notePackageIn(out, true);
        notePackageIn(backup, false);
        notePackageIn(failed, false);
        // Results in the Compress folder are .uz only; a package there is out of place.
        for (const std::string& name : FilesIn(out))
            if (IsOriginal(name)) problems.push_back("a package in the Compress folder: " + name);
        if (FileExists(out + "/Desktop.ini")) CheckDesktopIni(out, problems);
        if (FileExists(out + "/Velmorantix.zip")) {
            std::map<std::string, std::string> entries;
            std::string why;
            if (!faults::ReadArchive(out + "/Velmorantix.zip", entries, why)) {
                problems.push_back("the archive under its final name " + why);
            } else {
                for (const auto& [entry, data] : entries) {
                    const std::string package = PackageOf(entry);
                    if (package.empty()) {
                        problems.push_back("unexpected archive entry " + entry);
                        continue;
                    }
                    const std::string copy = root / "entry.uz";
                    testsupport::WriteFile(copy, data);
                    CheckUz(copy, package, problems);
                    fs::remove(copy);
                    ++wholeResults[package];
                }
            }
        }
        for (const auto& [name, data] : originals) {
            if (sourcePlaces[name] > 1) problems.push_back(name + " is in more than one place");
            if (sourcePlaces[name] == 0 && wholeResults[name] == 0)
                problems.push_back(name + " is lost: no source and no whole .uz");
            if (!finished) continue;
            if (FileExists(work + "/" + name)) problems.push_back(name + " was not compressed by the new run");
            if (FileExists(failed + "/" + name)) problems.push_back(name + " ended in Failed");
            if (wholeResults[name] == 0) problems.push_back(name + " has no whole .uz after the new run");
            if (!series_.remove && !FileExists(backup + "/" + name)) problems.push_back(name + " is not in Backup");
            if (series_.remove && sourcePlaces[name] != 0) problems.push_back(name + " was not deleted");
        }
        // The next run lists only real packages, never what a killed one left behind.
        FileListLogic listing(IsPackageName);
        listing.Refresh(work, true);
        for (const std::string& name : listing.list.items)
            if (!IsOriginal(name)) problems.push_back("the next run would list " + name);
    }

    void CheckDecompress(bool finished, std::vector<std::string>& problems) const {
        const std::string out = work + "/Decompress";
        const std::string backup = out + "/Backup";
        const std::string failed = out + "/Failed";
        std::map<std::string, int> uzPlaces;
        std::map<std::string, int> restored;
        const auto noteUzIn = [&](const std::string& folder) {
            for (const std::string& name : FilesIn(folder)) {
                const std::string path = folder + "/" + name;
                if (!PackageOf(name).empty()) {
                    CheckUz(path, PackageOf(name), problems);
                    ++uzPlaces[PackageOf(name)];
                } else if (!IsLeftover(finished, name) &&
                           !(folder == out && (IsOriginal(name) || name == "Desktop.ini"))) {
                    problems.push_back("unexpected file " + path);
                }
            }
        };
        noteUzIn(work);
        noteUzIn(backup);
        noteUzIn(failed);
        noteUzIn(out);
        for (const std::string& name : FilesIn(out)) {
            if (!IsOriginal(name)) continue;
            CheckPackage(out + "/" + name, name, problems);
            ++restored[name];
        }
        if (FileExists(out + "/Desktop.ini")) CheckDesktopIni(out, problems);
        for (const std::string& name : FilesIn(system)) {
            if (IsOriginal(name) && !finished)
                CheckPackage(system + "/" + name, name, problems);
            else if (name != "UCC.exe" && !IsLeftover(finished, name))
                problems.push_back("unexpected file in System: " + name);
        }
        for (const auto& [name, data] : originals) {
            const std::string uzName = name + ".uz";
            if (uzPlaces[name] > 1) problems.push_back(uzName + " is in more than one place");
            if (uzPlaces[name] == 0 && restored[name] == 0)
                problems.push_back(name + " is lost: no .uz and no restored package");
            if (!finished) continue;
            if (restored[name] == 0) problems.push_back(name + " was not restored by the new run");
            if (FileExists(work + "/" + uzName)) problems.push_back(uzName + " was left in the folder");
            if (FileExists(failed + "/" + uzName)) problems.push_back(uzName + " ended in Failed");
            if (!series_.remove && !FileExists(backup + "/" + uzName)) problems.push_back(uzName + " is not in Backup");
        }
        FileListLogic listing(IsUzName);
        listing.Refresh(work, true);
        for (const std::string& name : listing.list.items)
            if (PackageOf(name).empty()) problems.push_back("the next run would list " + name);
        // The restored packages may well be compressed again from where they are.
        FileListLogic packages(IsPackageName);
        packages.Refresh(out, true);
        for (const std::string& name : packages.list.items)
            if (!IsOriginal(name)) problems.push_back("a compress run over " + out + " would list " + name);
    }
};

struct RunOutcome {
    bool finished = false;  // the driver printed its last line
    // Filled in only when the last line was found, and 0 otherwise, so it says nothing about a
    // killed run.
    long consoleOutputs = 0;
    std::string output;
    double seconds = 0;
};

// How a trial ends its run: after a time, or right after the driver's n-th
// console output (the driver then kills itself); with or without its tool.
struct Kill {
    // When set, the kill is timed and atOutput is ignored; when empty, the driver gets atOutput
    // through its environment.
    std::optional<std::chrono::microseconds> after;
    long atOutput = 0;
    bool tool = false;

    std::string Describe() const {
        std::string text = after ? "killed after " + std::to_string(after->count()) + " us"
                                 : "killed itself after console output " + std::to_string(atOutput);
        return text + (tool ? " with its tool" : " (tool left running)");
    }
};

RunOutcome RunDriver(const Trial& trial, const std::optional<Kill>& kill) {
    ::setenv("XDG_CONFIG_HOME", trial.config.c_str(), 1);
    if (kill && !kill->after)
        ::setenv("VX_DRIVER_DIE_AT_WRITE", std::to_string(kill->atOutput).c_str(), 1);
    RunOutcome outcome;
    const Clock::time_point start = Clock::now();
    platform::ChildProcess driver;
    // A killed run leaves its own folder behind; in the trial's folder it goes with the trial.
    const std::string temporary = trial.root / "tmp";
    platform::CreateFolder(temporary);
    const bool started = driver.Start(trial.DriverArgs(), {{"TMPDIR", temporary}});
    ::unsetenv("VX_DRIVER_DIE_AT_WRITE");
    if (!started) {
        outcome.output = "cannot start the driver: " + driver.StartError();
        return outcome;
    }
    std::thread reader([&] { driver.Wait([&](std::string_view chunk) { outcome.output.append(chunk); }); });
    if (kill && kill->after) {
        std::this_thread::sleep_for(*kill->after);
        // The program goes first, so it never sees its tool die.
        driver.Terminate();
    }
    reader.join();
    // Without this the tool runs on by itself, as it does when only the program is killed.
    if (kill && kill->tool)
        for (int pid : faults::ProcessesMentioning(trial.root.Path())) ::kill(pid, SIGKILL);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string done = "[driver done after ";
    const size_t at = outcome.output.find(done);
    outcome.finished = at != std::string::npos;
    if (outcome.finished) outcome.consoleOutputs = std::atol(outcome.output.c_str() + at + done.size());
    return outcome;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

class KillAtAnyMoment : public ::testing::TestWithParam<Series> {};

TEST_P(KillAtAnyMoment, NothingIsLostAndANewRunFinishesTheWork) {
    const Series& series = GetParam();
    ASSERT_TRUE(FileExists(VX_UCC_STANDIN)) << "the stand-in tool is not built: " << VX_UCC_STANDIN;
    const uint64_t seed = BaseSeed();
    std::printf("[ seed     ] VX_FAULT_SEED=%llu (series %s)\n", static_cast<unsigned long long>(seed), series.name);
    // Mixing in the name gives the series different random sequences even when they share one
    // VX_FAULT_SEED.
    std::mt19937_64 rng(seed ^ std::hash<std::string>{}(series.name));

    // A whole run first, uninterrupted: it must work, and it tells how long a run lasts.
    RunOutcome whole;
    {
        Trial trial(series, rng);
        whole = RunDriver(trial, std::nullopt);
        // The test must stop here on failure: an unfinished run has a console count of 0, and
        // drawing from 1 to 0 below would be an invalid range.
        ASSERT_TRUE(whole.finished) << whole.output;
        std::vector<std::string> problems;
        trial.Check(true, problems);
        ASSERT_TRUE(problems.empty()) << "an uninterrupted run:\n" << Joined(problems) << whole.output;
    }

    const Clock::time_point start = Clock::now();
    int trials = 0, lateKills = 0, toolKills = 0, orphans = 0, outputKills = 0;
    // The minimum wins over the time budget. If a trial takes 3 s, nine of them last 27 s and
    // still all run, although the 12 s were used up after the fourth.
    while (trials < MaxTrials() &&
           (trials < kMinTrialsPerSeries ||
            std::chrono::duration<double>(Clock::now() - start).count() < BudgetSeconds())) {
        ++trials;
        Trial trial(series, rng);
        Kill kill;
        kill.tool = rng() % 2 == 0;
        // Most kills come at a random time; the others land between two steps
        // of the run, where a random time rarely falls.
        if (rng() % 3 != 0) {
            // The range reaches 5% past the measured time, so some kills come at the very end or
            // too late; a whole run of 0.2 s gives 0 to 210000 microseconds. Those that come too
            // late are counted in lateKills.
            kill.after = std::chrono::microseconds(
                std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(whole.seconds * 1.05e6))(rng));
        } else {
            // The driver's closing line is not part of its count, so even the highest number drawn
            // stops the driver before it can report itself done.
            kill.atOutput = std::uniform_int_distribution<long>(1, whole.consoleOutputs)(rng);
            ++outputKills;
        }
        const RunOutcome killed = RunDriver(trial, kill);
        if (killed.finished) ++lateKills;
        if (kill.tool) ++toolKills;
        // A tool left running finishes by itself, as it would for a user.
        if (!faults::ProcessesMentioning(trial.root.Path()).empty()) ++orphans;
        // The wait comes before the check, because a tool still writing would change files while
        // they are being read and could get in the way of the new run.
        faults::AwaitProcessesMentioning(trial.root.Path(), 10000);

        const std::string where = "trial " + std::to_string(trials) + " of series " + series.name + ", " +
                                  kill.Describe() + "\n";
        std::vector<std::string> problems;
        trial.Check(false, problems);
        ASSERT_TRUE(problems.empty()) << where << "after the kill:\n" << Joined(problems) << killed.output;

        // The same Trial is used on purpose: the new run has to cope with whatever the killed one
        // left in its folders.
        const RunOutcome again = RunDriver(trial, std::nullopt);
        ASSERT_TRUE(again.finished) << where << again.output;
        // The list can be used again because the assertion above has just shown it to be empty.
        trial.Check(true, problems);
        ASSERT_TRUE(problems.empty()) << where << "after the new run:\n" << Joined(problems) << "killed run:\n"
                                      << killed.output << "new run:\n" << again.output;
    }
    std::printf("[ trials   ] %s: %d trials (%d between two steps, %d killed with the tool, %d left a tool "
                "running, %d finished before the kill), a whole run %.0f ms, seed %llu\n",
                series.name, trials, outputKills, toolKills, orphans, lateKills, whole.seconds * 1000,
                static_cast<unsigned long long>(seed));
    EXPECT_GE(trials, kMinTrialsPerSeries);
}

// The four flags are decompress, zip, remove and exitProgram, in that order. The decompress rows
// leave zip off, as the driver uses it only when compressing.
INSTANTIATE_TEST_SUITE_P(
    Runs, KillAtAnyMoment,
    ::testing::Values(Series{"CompressToBackup", false, false, false, false},
                      Series{"CompressDeleteSources", false, false, true, true},
                      Series{"CompressZipToBackup", false, true, false, true},
                      Series{"CompressZipDeleteSources", false, true, true, false},
                      Series{"DecompressToBackup", true, false, false, false},
                      Series{"DecompressDeleteBase", true, false, true, true}),
    [](const ::testing::TestParamInfo<Series>& info) { return std::string(info.param.name); });

}  // namespace
