// Start-up of the main window and the fill of its list with 10,000 packages.
// SPDX-License-Identifier: MIT
//
// Start-up is timed in child processes of this program, from the moment the
// child is started to the moment its main window is on screen: the child links
// the same libraries as the program and builds the window the same way. The
// fill is timed in this process, from the window's update to the list's names
// drawn on screen, and a repaint of the list by drawing it at once. Without a
// display the whole benchmark runs itself again under xvfb-run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "widgets/wx_column_list.h"
#include "bench/support/bench_support.h"
#include "app/wx_compress_dlg.h"
#include "tests/support/recording_console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "resources/ids.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Median;
using bench::Ms;

constexpr int kStarts = 7;
constexpr int kPackages = 10000;
constexpr double kStartLimitMs = 500;
constexpr double kFillLimitMs = 500;
constexpr double kRepaintLimitMs = 20;

// Prompts that answer nothing; the benchmark's paths all exist.
class SilentPrompts : public IPrompts {
public:
    void ShowWarning(const std::string& text) override { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
    std::vector<std::string> ChooseFiles(const FileDialogRequest&) override { return {}; }
    std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
};

// Draws window as the toolkit draws it on screen, at once: the list is timed
// with what its paint handler costs, not with the wait for the next frame.
// GTK and cairo are looked up in the running program, which has them loaded.
void DrawNow(wxWindow* window) {
    static const auto width = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    static const auto height = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
    static const auto draw = reinterpret_cast<void (*)(void*, void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_draw"));
    static const auto createSurface =
        reinterpret_cast<void* (*)(int, int, int)>(dlsym(RTLD_DEFAULT, "cairo_image_surface_create"));
    static const auto createContext = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "cairo_create"));
    static const auto destroyContext = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "cairo_destroy"));
    static const auto destroySurface =
        reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "cairo_surface_destroy"));
    if (!width || !height || !draw || !createSurface || !createContext || !destroyContext || !destroySurface) {
        std::printf("FAIL: cannot find GTK's drawing functions\n");
        std::exit(2);
    }
    constexpr int kCairoFormatRgb24 = 1;
    void* widget = window->GetHandle();
    void* surface = createSurface(kCairoFormatRgb24, width(widget), height(widget));
    void* context = createContext(surface);
    draw(widget, context);
    destroyContext(context);
    destroySurface(surface);
}

void Pump(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
}

// A folder with a settings file, a tool file and a working folder of count packages.
std::string MakeSetup(const fs::path& root, int count) {
    fs::create_directories(root / "work");
    const std::string tool = (root / "UCC.exe").string();
    platform::WriteFileAtomic(tool, "tool");
    for (int i = 0; i < count; ++i)
        platform::WriteFileAtomic((root / "work" / ("DM-Map" + std::to_string(i) + ".unr")).string(), "");
    CompressSettings values;
    values.uccPath = tool;
    values.workingFolder = (root / "work").string();
    const std::string ini = (root / "Velmorantix.ini").string();
    SaveCompressSettings(ini, values);
    return ini;
}

bool StartToolkit(int& argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    return wxEntryStart(argc, argv);
}

// The child: the program's start, up to its main window on screen.
int RunChild(int argc, char** argv, const std::string& ini) {
    const auto start = Clock::now();
    if (!StartToolkit(argc, argv))
        return 2;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        SilentPrompts prompts;
        RecordingConsole console;
        MainWindow window(prompts, console, ini);
        window.View().Show();
        Pump([&] { return window.View().IsShownOnScreen(); });
        wxTheApp->ProcessIdle();
        window.View().Update();
        std::printf("shown %.1f\n", Ms(Clock::now() - start));
        std::fflush(stdout);
    }
    wxEntryCleanup();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child")
        return RunChild(argc, argv, argv[2]);

    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::string output;
        const platform::ProcessResult result = platform::RunAndCollect(
            {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", platform::ModulePath()}, &output);
        std::fputs(output.c_str(), stdout);
        return result.exited ? result.exitStatus : 2;
    }

    const fs::path root = fs::temp_directory_path() / ("vx-bench-startup-" + std::to_string(::getpid()));
    bool ok = true;

    // Start-up, with a working folder of a few packages as a user would have.
    const std::string smallIni = MakeSetup(root / "small", 6);
    std::vector<double> wall, inside;
    for (int i = 0; i < kStarts; ++i) {
        platform::ChildProcess child;
        std::string output;
        const auto start = Clock::now();
        double shownAt = -1;
        if (!child.Start({platform::ModulePath(), "--child", smallIni})) {
            std::printf("FAIL: cannot start the child: %s\n", child.StartError().c_str());
            return 2;
        }
        child.Wait([&](std::string_view text) {
            output += text;
            if (shownAt < 0 && output.find("shown ") != std::string::npos)
                shownAt = Ms(Clock::now() - start);
        });
        const size_t at = output.find("shown ");
        if (shownAt < 0 || at == std::string::npos) {
            std::printf("FAIL: the child did not show its window:\n%s\n", output.c_str());
            return 2;
        }
        wall.push_back(shownAt);
        inside.push_back(std::atof(output.c_str() + at + 6));
    }
    const double startMs = Median(wall);
    std::printf("start-up to main window shown: median %.1f ms, best %.1f ms over %d starts "
                "(%.1f ms of it inside the process; limit %.0f ms)\n",
                startMs, *std::min_element(wall.begin(), wall.end()), kStarts, Median(inside),
                kStartLimitMs);
    ok = ok && startMs < kStartLimitMs;

    // The fill of the list with 10,000 packages, in this process.
    const std::string bigIni = MakeSetup(root / "big", kPackages);
    if (!StartToolkit(argc, argv))
        return 2;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        SilentPrompts prompts;
        RecordingConsole console;
        auto opening = Clock::now();
        MainWindow window(prompts, console, bigIni);
        auto* list = static_cast<FileListView*>(window.View().Control(res::kPackageList));
        window.View().Show();
        Pump([&] { return list->GetItemCount() == kPackages && window.View().IsShownOnScreen(); });
        wxTheApp->ProcessIdle();
        window.View().Update();
        const double openMs = Ms(Clock::now() - opening);

        std::vector<double> scans, shows, fills, repaints;
        int paints = 0;
        list->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
        auto untilDrawn = [&] {
            const int before = paints;
            Pump([&] { return paints > before; });
        };
        for (int round = 0; round < 5; ++round) {
            // Each fill starts from an empty list, as after a run or another folder.
            list->ShowItems(ListViewModel{});
            untilDrawn();
            const auto scanStart = Clock::now();
            window.Logic().RefreshPackageList(true);
            const auto fillStart = Clock::now();
            window.View().UpdateControls();
            shows.push_back(Ms(Clock::now() - fillStart));
            // The fill ends once the list has drawn its names on screen.
            untilDrawn();
            scans.push_back(Ms(fillStart - scanStart));
            fills.push_back(Ms(Clock::now() - fillStart));
        }
        // A repaint alone, without the wait for the toolkit's next frame.
        const int before = paints;
        for (int round = 0; round < 10; ++round) {
            const auto start = Clock::now();
            DrawNow(list);
            repaints.push_back(Ms(Clock::now() - start));
        }
        if (paints != before + 10) {
            std::printf("FAIL: the list was drawn %d times, not 10\n", paints - before);
            ok = false;
        }
        const int shown = list->GetItemCount();
        const double fillMs = Median(fills), repaintMs = Median(repaints);
        std::printf("main window over %d packages opened, filled and drawn in %.1f ms; rescan %.1f ms; "
                    "list fill %.1f ms up to the names on screen, %.1f ms of it in the window's "
                    "update (median of 5; limit %.0f ms); list repaint %.1f ms (median of 10; "
                    "limit %.0f ms)\n",
                    shown, openMs, Median(scans), fillMs, Median(shows), kFillLimitMs, repaintMs,
                    kRepaintLimitMs);
        ok = ok && fillMs < kFillLimitMs && repaintMs < kRepaintLimitMs && shown == kPackages;
    }
    wxEntryCleanup();

    std::error_code error;
    fs::remove_all(root, error);
    if (!ok)
        std::printf("FAIL: a target was missed\n");
    return ok ? 0 : 1;
}
