// Checking a redirect folder's .uz files, each decoded once on a pool of threads, and against the plan of its server.
// SPDX-License-Identifier: MIT
#include "redirect/redirect_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <nlohmann/json.hpp>

#include "compress/file_list.h"
#include "console/console.h"
#include "package/package.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "redirect/parallel.h"
#include "redirect/redirect_plan.h"
#include "tool/package_file.h"
#include "tool/result_proof.h"
#include "uz/uz.h"

namespace {

using platform::EqualIgnoringAsciiCase;

// No package of the game comes near this; a .uz that decodes to more is
// taken for damage rather than held in memory.
constexpr size_t kMaxDecodedBytes = size_t{1} << 30;
constexpr size_t kCompareChunk = size_t{1} << 20;

struct ReadFailure {
    std::string error;
};
struct TooLarge {};

CheckFinding Finding(FindingKind kind, const std::string& file, const std::string& package, std::string text) {
    CheckFinding finding;
    finding.kind = kind;
    finding.file = file;
    finding.package = package;
    finding.text = std::move(text);
    finding.problem = kind != FindingKind::NotNeeded && kind != FindingKind::StrayFile;
    return finding;
}

std::string NeededByText(const std::vector<std::string>& neededBy) {
    std::string text;
    for (size_t i = 0; i < neededBy.size(); ++i) text += (i > 0 ? ", " : "") + PrintableName(neededBy[i]);
    return text.empty() ? text : "; needed by " + text;
}

std::string ReasonsText(const PlannedPackage& package) {
    std::string text;
    for (NeedReason reason : package.reasons) text += std::string(text.empty() ? "" : ", ") + ReasonText(reason);
    return text;
}

// Whether the file at path holds exactly bytes; a read failure says so in error.
bool SameBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    platform::FileReader file;
    if (file.Open(path) != platform::OpenOutcome::Opened) {
        *error = "it cannot be opened: " + file.LastError();
        return false;
    }
    if (file.Size() != static_cast<int64_t>(bytes.size())) return false;
    std::vector<uint8_t> chunk(std::min(kCompareChunk, bytes.size() + 1));
    size_t at = 0;
    while (true) {
        const int64_t got = file.Read(chunk.data(), chunk.size());
        if (got < 0) {
            *error = "it cannot be read: " + file.LastError();
            return false;
        }
        if (got == 0) return at == bytes.size();
        const auto n = static_cast<size_t>(got);
        if (at + n > bytes.size() || std::memcmp(chunk.data(), bytes.data() + at, n) != 0) return false;
        at += n;
    }
}

class Checker {
public:
    Checker(const std::string& folder, const ServerInstall* install) : folder_(folder), install_(install) {
        if (install_) plan_ = PlanRedirect(*install_, {});
    }

    CheckReport Run(unsigned threads) {
        CheckReport report;
        report.redirectFolder = folder_;
        if (install_) {
            report.gameFolder = install_->game.root;
            report.needed = plan_.packages.size();
        }
        std::vector<platform::DirEntry> entries;
        platform::ListFolder(folder_, entries);
        std::sort(entries.begin(), entries.end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
        std::vector<std::string> uzFiles;
        std::vector<int64_t> sizes;
        std::vector<CheckFinding> strays;
        for (const platform::DirEntry& entry : entries) {
            if (entry.name.empty() || entry.name[0] == '.') continue;
            if (entry.isFolder || !IsUzName(entry.name)) {
                strays.push_back(Finding(FindingKind::StrayFile, entry.name, {},
                                         entry.isFolder ? "a folder, not a .uz" : "not a .uz"));
                continue;
            }
            uzFiles.push_back(entry.name);
            sizes.push_back(platform::FileSize(platform::JoinPath(folder_, entry.name)));
        }
        // The largest first, so that no long decode is left to start last.
        std::vector<size_t> order(uzFiles.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
        std::vector<std::vector<CheckFinding>> found(uzFiles.size());
        ForEachAtOnce(order.size(), threads, [&](size_t i) { found[order[i]] = CheckOne(uzFiles[order[i]]); });

        report.uzFiles = uzFiles.size();
        for (size_t i = 0; i < uzFiles.size(); ++i) {
            report.uzBytes += std::max<int64_t>(sizes[i], 0);
            report.findings.insert(report.findings.end(), found[i].begin(), found[i].end());
        }
        if (install_) {
            for (const PlannedPackage& package : plan_.packages) {
                const bool present = std::any_of(uzFiles.begin(), uzFiles.end(), [&](const std::string& name) {
                    return EqualIgnoringAsciiCase(name, package.fileName + ".uz");
                });
                if (!present)
                    report.findings.push_back(Finding(FindingKind::Missing, package.fileName + ".uz", package.fileName,
                                                      "missing: the server needs " + PrintableName(package.fileName) +
                                                          " (" + ReasonsText(package) + ")" +
                                                          NeededByText(package.neededBy)));
            }
            for (const MissingPackage& missing : plan_.missing)
                report.findings.push_back(Finding(FindingKind::NotOnServer, {}, missing.name,
                                                  "not found on the server" + NeededByText(missing.neededBy)));
            for (const UnreadablePackage& bad : plan_.unreadable)
                report.findings.push_back(Finding(FindingKind::NotOnServer, {}, bad.fileName,
                                                  "the server's package cannot be read (" + bad.error + ")" +
                                                      NeededByText(bad.neededBy)));
        }
        report.findings.insert(report.findings.end(), strays.begin(), strays.end());
        return report;
    }

private:
    std::vector<CheckFinding> CheckOne(const std::string& uzName) const {
        std::vector<CheckFinding> findings;
        const std::string path = platform::JoinPath(folder_, uzName);
        std::string packageName = uzName.substr(0, uzName.size() - 3);
        const auto add = [&](FindingKind kind, std::string text) {
            findings.push_back(Finding(kind, uzName, packageName, std::move(text)));
        };
        platform::FileReader file;
        switch (file.Open(path)) {
        case platform::OpenOutcome::Opened:
            break;
        case platform::OpenOutcome::Missing:
            add(FindingKind::Unreadable, "it was removed while the check ran");
            return findings;
        case platform::OpenOutcome::NotRegularFile:
            add(FindingKind::Unreadable, "not a regular file");
            return findings;
        case platform::OpenOutcome::Failed:
            add(FindingKind::Unreadable, "it cannot be opened: " + file.LastError());
            return findings;
        }
        if (file.Size() == 0) {
            add(FindingKind::NotAUz, "it is empty");
            return findings;
        }
        std::vector<uint8_t> bytes;
        try {
            uz::Decoder decoder(
                [&](uint8_t* buffer, size_t n) -> size_t {
                    const int64_t got = file.Read(buffer, n);
                    if (got < 0) throw ReadFailure{file.LastError()};
                    return static_cast<size_t>(got);
                },
                static_cast<uint64_t>(file.Size()));
            const ProofResult name = CheckStoredName(decoder.StoredName(), uzName);
            if (!name.Proven()) add(FindingKind::WrongStoredName, ProofReason(name));
            decoder.Run([&](const uint8_t* data, size_t n) {
                if (n > kMaxDecodedBytes - bytes.size()) throw TooLarge{};
                bytes.insert(bytes.end(), data, data + n);
            });
        } catch (const ReadFailure& failure) {
            add(FindingKind::Unreadable, "it cannot be read: " + failure.error);
            return findings;
        } catch (const TooLarge&) {
            add(FindingKind::Damaged, "it decodes to more than 1 GiB, far more than any package of the game");
            return findings;
        } catch (const uz::SignatureError&) {
            add(FindingKind::NotAUz, "not a .uz (its first bytes are not a .uz signature)");
            return findings;
        } catch (const uz::TruncatedError&) {
            add(FindingKind::CutShort, "cut short: it ends before the data it announces");
            return findings;
        } catch (const uz::FormatError& error) {
            add(FindingKind::Damaged, std::string("damaged (") + error.what() + ")");
            return findings;
        } catch (const std::bad_alloc&) {
            add(FindingKind::Unreadable, "out of memory while decoding it");
            return findings;
        }
        const package::ReadResult decoded = package::ReadPackage(bytes);
        if (!decoded.ok) {
            add(FindingKind::NotAPackage, "it decodes whole, but not to a sound package: " + decoded.error);
            return findings;
        }
        if (install_) AgainstServer(uzName, bytes, decoded.info, findings);
        return findings;
    }

    void AgainstServer(const std::string& uzName, const std::vector<uint8_t>& bytes, const package::PackageInfo& info,
                       std::vector<CheckFinding>& findings) const {
        const PlannedPackage* planned = plan_.ByUzName(uzName);
        if (!planned) {
            const std::string fileName = uzName.substr(0, uzName.size() - 3);
            const size_t dot = fileName.rfind('.');
            const FoundPackage* found = install_->Find(dot == std::string::npos ? fileName : fileName.substr(0, dot));
            std::string why = "no map or server package of the server needs it";
            if (!found) {
                why = "the server has no package " + PrintableName(fileName);
            } else if (install_->KindOf(*found) != StockKind::Custom) {
                why = PrintableName(found->fileName) + " is a stock package, which clients have";
            }
            findings.push_back(Finding(FindingKind::NotNeeded, uzName, fileName, "not needed: " + why));
            return;
        }
        const auto add = [&](FindingKind kind, std::string text) {
            findings.push_back(Finding(kind, uzName, planned->fileName, std::move(text)));
            return &findings.back();
        };
        if (uzName != planned->fileName + ".uz")
            add(FindingKind::NameCase, "its name differs in case from the server's " + PrintableName(planned->fileName) +
                                           ", which a web server may not find under it");
        std::string error;
        if (SameBytes(planned->sourcePath, bytes, &error)) return;
        if (!error.empty()) {
            add(FindingKind::NotOnServer, "the server's " + PrintableName(planned->fileName) + " " + error);
            return;
        }
        const package::ReadResult server = ReadPackageFile(planned->sourcePath);
        const std::string serverGuid = server.ok ? server.info.guid.Text() : "unknown";
        const std::string redirectGuid = info.guid.Text();
        CheckFinding* finding;
        if (!server.ok || !(server.info.guid == info.guid)) {
            finding = add(FindingKind::Stale, "stale: the server's " + PrintableName(planned->fileName) + " has GUID " +
                                                  serverGuid + ", the redirect's " + redirectGuid);
        } else {
            finding = add(FindingKind::Differs, "differs: the server's " + PrintableName(planned->fileName) +
                                                    " has the same GUID " + serverGuid + " but other bytes");
        }
        finding->serverGuid = serverGuid;
        finding->redirectGuid = redirectGuid;
    }

    const std::string folder_;
    const ServerInstall* install_;
    RedirectPlan plan_;
};

}  // namespace

std::string CheckFinding::Line() const {
    const std::string& subject = file.empty() ? package : file;
    return PrintableName(subject) + ": " + text;
}

size_t CheckReport::Problems() const {
    return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                             [](const CheckFinding& f) { return f.problem; }));
}

CheckReport CheckRedirect(const std::string& redirectFolder, const ServerInstall* install, unsigned threads) {
    return Checker(redirectFolder, install).Run(threads);
}

std::string CheckSummary(const CheckReport& report) {
    const size_t problems = report.Problems();
    const size_t notes = report.findings.size() - problems;
    std::string text = "Checked " + std::to_string(report.uzFiles) + (report.uzFiles == 1 ? " .uz file" : " .uz files") +
                       " (" + std::to_string(report.uzBytes) + " bytes)";
    if (!report.gameFolder.empty())
        text += " against the " + std::to_string(report.needed) + (report.needed == 1 ? " package" : " packages") +
                " the server at " + PrintableName(report.gameFolder) + " needs";
    text += ": ";
    text += problems == 0 ? "all is well" : std::to_string(problems) + (problems == 1 ? " problem" : " problems");
    if (notes > 0) text += ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
    return text;
}

const char* FindingKindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::NotAUz: return "not-a-uz";
    case FindingKind::CutShort: return "cut-short";
    case FindingKind::Damaged: return "damaged";
    case FindingKind::WrongStoredName: return "wrong-stored-name";
    case FindingKind::NotAPackage: return "not-a-package";
    case FindingKind::Unreadable: return "unreadable";
    case FindingKind::Stale: return "stale";
    case FindingKind::Differs: return "differs";
    case FindingKind::NameCase: return "name-case";
    case FindingKind::Missing: return "missing";
    case FindingKind::NotOnServer: return "not-on-server";
    case FindingKind::NotNeeded: return "not-needed";
    case FindingKind::StrayFile: return "stray-file";
    }
    return "";
}

std::string CheckReportJson(const CheckReport& report) {
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const CheckFinding& f : report.findings) {
        nlohmann::ordered_json item = {{"kind", FindingKindName(f.kind)}, {"problem", f.problem}};
        if (!f.file.empty()) item["file"] = f.file;
        if (!f.package.empty()) item["package"] = f.package;
        item["message"] = f.text;
        if (!f.serverGuid.empty()) item["serverGuid"] = f.serverGuid;
        if (!f.redirectGuid.empty()) item["redirectGuid"] = f.redirectGuid;
        findings.push_back(std::move(item));
    }
    nlohmann::ordered_json document = {
        {"redirect", report.redirectFolder},
        {"game", report.gameFolder.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.gameFolder)},
        {"uzFiles", report.uzFiles},
        {"uzBytes", report.uzBytes},
        {"needed", report.gameFolder.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.needed)},
        {"problems", report.Problems()},
        {"ok", report.Ok()},
        {"findings", std::move(findings)},
    };
    // File names are bytes from the disk: any that are not UTF-8 are shown with
    // replacement characters rather than refused.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
