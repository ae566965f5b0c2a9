// The stand-in UCC.exe: compresses packages to .uz and restores them, the way the game's tool does.
// SPDX-License-Identifier: MIT
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cores.h"
#include "platform/fs.h"
#include "tools/ucc_files.h"
#include "uz/uz.h"

namespace {

using ucc::Failure;

// Results up to this size are gathered whole before they are written.
constexpr std::uint64_t kOneWrite = std::uint64_t{1} << 20;

// Gives a folder that can be joined to a file name and is never empty for a non-empty path: "a.u"
// gives ".", "/a.u" gives "/", and "/maps/a.u" gives "/maps".
std::string FolderOf(const std::string& path) {
    const auto k = path.find_last_of(ucc::kSeparators);
    if (k == std::string::npos) return ".";
    if (k == 0) return path.substr(0, 1);
    return path.substr(0, k);
}

// A name read from a file, safe to print: control bytes and quotes escaped.
std::string Printable(const std::string& s) {
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken
    // for negative values below 0x20. They pass through unchanged.
    for (const unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Line(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is normally held back until a buffer fills; flushing lets a waiting program
    // see each line at once.
    std::fflush(stdout);
}

int Compress(const std::string& path) {
    const std::string name = platform::BaseName(path);
    if (name.empty() || name == "." || name == "..") throw Failure(path + " is not a file");
    const ucc::InputFile in(path);
    const std::uint64_t size = in.Size();
    Line("Compressing " + name + " (" + std::to_string(size) + " bytes)");

    ucc::OutputFile out(FolderOf(path), name + ".uz");
    uz::Encoder encoder(name, platform::UsableCores());
    // Sized to the file (it may still grow while it is read), and not zeroed.
    const std::size_t room = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 4096, std::uint64_t{1} << 20));
    const auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    const uz::ReadFn read = in.Reader();
    for (std::size_t n; (n = read(buf.get(), room)) != 0;) encoder.Write(std::span(buf.get(), n));
    const std::uint64_t packed = encoder.Finish();
    if (packed <= kOneWrite) {
        // A small file's header, code tree and codes go out in one write, not one each.
        std::vector<std::uint8_t> whole;
        whole.reserve(static_cast<std::size_t>(packed));
        encoder.WriteTo([&whole](const std::uint8_t* p, std::size_t n) { whole.insert(whole.end(), p, p + n); });
        out.Writer()(whole.data(), whole.size());
    } else {
        encoder.WriteTo(out.Writer());
    }
    out.Commit();

    std::string done = "Compressed " + name + " -> " + name + ".uz";
    if (size != 0) done += " (" + std::to_string((packed * 100 + size / 2) / size) + "%)";
    // The program that runs this tool warns of a .uz larger than its package itself, once.
    Line(done);
    return 0;
}

int Decompress(const std::string& path) {
    const std::string uzName = platform::BaseName(path);
    // The length test comes first: it keeps the pointer inside the name and refuses a bare ".uz",
    // which would leave nothing to name the output.
    if (uzName.size() <= 3 || ::strcasecmp(uzName.c_str() + uzName.size() - 3, ".uz") != 0)
        throw Failure(path + " is not a .uz file (the name must end in .uz)");
    // The restored file is named after the .uz file; the name recorded inside
    // comes from whoever made the file and never chooses where output goes.
    const std::string name = uzName.substr(0, uzName.size() - 3);
    // "..uz" and "...uz" pass the suffix test but leave "." and "..", which are folders.
    if (name == "." || name == "..") throw Failure(path + " does not name a file to restore");
    const ucc::InputFile in(path);
    const std::uint64_t size = in.Size();
    const std::string system = ucc::OwnFolder();
    Line("Decompressing " + uzName + " (" + std::to_string(size) + " bytes)");

    uz::Decoder decoder(in.Reader(), size, platform::UsableCores());
    if (decoder.StoredName() != name)
        Line("Note: " + uzName + " records the name \"" + Printable(decoder.StoredName()) + "\"; restoring it as " +
             name);
    ucc::OutputFile out(system, name);
    // Run must return before Commit, so data that fails to decode partway never appears under the
    // final name.
    const std::uint64_t restored = decoder.Run(out.Writer());
    out.Commit();
    Line("Decompressed " + uzName + " -> " + out.Path() + " (" + std::to_string(restored) + " bytes)");
    return 0;
}

constexpr const char* kLogOption = "ABSLOG=";

// The log is one line, the call itself; a log that cannot be written keeps
// no call from its work. It is written as the game's tool writes its own,
// without flushing it to the disk: a run starts one call per file, and two
// flushes a call (the file and its folder) would cost more than the call.
void WriteLog(const std::string& file, const std::string& call) {
    platform::AppendingFile log;
    if (log.Create(file)) log.Append("Log: " + call + "\n");
}

void Usage(std::FILE* to) {
    std::fputs(
        "Usage: UCC.exe <command> <parameters>\n"
        "\n"
        "Commands:\n"
        "  UCC.exe compress <file>         Compresses <file> into <file>.uz beside it\n"
        "  UCC.exe decompress <file>.uz    Restores the file into the folder that holds UCC.exe\n"
        "  UCC.exe help                    Shows this list\n"
        "\n"
        "ABSLOG=<log file> after <file> writes a line of log there.\n",
        to);
    std::fflush(to);
}

int Fail(const std::string& message) {
    // Progress lines go out first, keeping the order right when both streams share one
    // destination.
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ucc::StartRun(argc, argv);
    argc = static_cast<int>(args.size());
    if (argc < 2) {
        Usage(stdout);
        return 1;
    }
    const std::string verb = args[1];
    if (::strcasecmp(verb.c_str(), "help") == 0 || verb == "-h" || verb == "--help") {
        Usage(stdout);
        return 0;
    }
    const bool compress = ::strcasecmp(verb.c_str(), "compress") == 0;
    if (!compress && ::strcasecmp(verb.c_str(), "decompress") != 0)
        return Fail("unknown command \"" + Printable(verb) + "\" (try: UCC.exe help)");
    if (argc < 3) return Fail(verb + " needs the path of one file");
    // As the game's tool does, ABSLOG=FILE after the path names where the log
    // goes; without it this tool keeps no log.
    const bool logged = argc == 4 && ::strncasecmp(args[3].c_str(), kLogOption, std::strlen(kLogOption)) == 0;
    if (argc > 3 && !logged)
        return Fail(verb + " takes the path of one file, " + std::to_string(argc - 2) + " were given");

    // The path is taken as it is, whatever it starts with or holds.
    const std::string path = args[2];
    if (logged) WriteLog(args[3].substr(std::strlen(kLogOption)), verb + " " + path);
    try {
        return compress ? Compress(path) : Decompress(path);
    } catch (const uz::FormatError& e) {
        return Fail(path + ": " + e.what());
    } catch (const Failure& e) {
        return Fail(e.what());
    } catch (const std::system_error& e) {
        return Fail((compress ? "compressing " : "decompressing ") + path + " failed: " + e.code().message());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory while working on " + path);
    } catch (const std::exception& e) {
        return Fail(path + ": " + e.what());
    }
}
