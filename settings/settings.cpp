// The sections and keys of Velmorantix.ini, read into and written from typed settings.
// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/fs.h"
#include "settings/profile.h"

namespace {

// Moves settings between typed structs and an INI profile held in memory, and builds the texts
// shown when that fails. A load reads the file once, gives up before touching the caller's struct
// if the file cannot be used, then takes paths through ReadPath and options through ReadOption. A
// save reads the current file again, changes its own keys in memory and writes in its last step,
// so lines it does not own survive. An absent key comes back as this marker, which ReadPath
// compares against and Atoi turns into 0.
constexpr const char* kAbsent = "<ERROR>";

constexpr const char* kCompress = "Compress";
constexpr const char* kCompressTimer = "CompressTimer";
constexpr const char* kDecompress = "Decompress";
constexpr const char* kRedirect = "Redirect";

// A path key replaces the default only when it was found; the comparison with
// the marker text is exact, as the original program's was. A relative path
// counts from the current folder, and is made absolute here: the game's tool
// would take it from its own folder.
void ReadPath(const ProfileFile& file, const char* section, const char* key, std::string& path) {
    const std::string text = file.GetString(section, key, kAbsent);
    if (text != kAbsent) path = platform::AbsolutePath(text);
}

// A path is written as it is, unless the file holds a text for it already
// that names the same path once it is made absolute: that text, relative
// perhaps, is what the user wrote, and it stays.
void WritePath(ProfileFile& file, const char* section, const char* key, const std::string& path) {
    const std::string text = file.GetString(section, key, kAbsent);
    if (text != kAbsent && text != path && platform::AbsolutePath(text) == path) return;
    file.SetString(section, key, path);
}

int ReadOption(const ProfileFile& file, const char* section, const char* key) {
    // The marker starts with '<', which is no digit, so an absent key overwrites the option with 0
    // instead of keeping its old value.
    return Atoi(file.GetString(section, key, kAbsent));
}

std::string Number(int value) {
    // The longest value, -2147483648, needs 11 characters and the closing NUL, so 16 bytes are
    // enough.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

}  // namespace

std::string SettingsFileName() { return platform::SettingsFilePath(kSettingsFileName); }

std::string SettingsLoadFailedText(const std::string& file) {
    if (file.empty()) {
        std::string why;
        // Called again only for the reason; the path is already known to be empty.
        platform::SettingsFilePath(kSettingsFileName, &why);
        return "There is no place for the settings file: " + why +
               ".\nThe default settings are used, and nothing will be saved.";
    }
    return "The settings file\n" + file +
           "\nwas not read: only a regular file of at most 1 MB is read.\n"
           "The default settings are used, and the file is left as it is.";
}

std::string SettingsSaveFailedText(const std::string& file) {
    // Without a file name the load text serves a save too, as it already says that nothing will be
    // saved.
    if (file.empty()) return SettingsLoadFailedText(file);
    return "The settings could not be saved to\n" + file + "\nThe file is left as it was.";
}

std::string UnstorableValueText(const std::string& value) {
    if (value.find_first_of("\r\n") == std::string::npos) return {};
    return "The chosen path has a line break in its name:\n" + value +
           "\nThe settings file cannot keep it, so it was not taken.";
}

#ifdef _WIN32
std::string DefaultUccPath() { return "C:\\UnrealTournament\\System\\UCC.exe"; }

std::string DefaultWorkingFolder() { return "C:\\UnrealTournament\\Velmorantix"; }

std::string DefaultGameFolder() { return "C:\\UnrealTournament"; }
#else
std::string DefaultUccPath() {
    return platform::JoinPath(platform::HomeFolder(), "UnrealTournament/System/UCC.exe");
}

std::string DefaultWorkingFolder() {
    return platform::JoinPath(platform::HomeFolder(), "UnrealTournament/Velmorantix");
}

std::string DefaultGameFolder() { return platform::JoinPath(platform::HomeFolder(), "UnrealTournament"); }
#endif

bool LoadCompressSettings(const std::string& file, CompressSettings& values) {
    if (file.empty()) return false;
    const ProfileFile profile(file);
    if (profile.Unreadable()) return false;
    ReadPath(profile, kCompress, "UCC_Path", values.uccPath);
    ReadPath(profile, kCompress, "Compress_Path", values.workingFolder);
    values.deleteFiles = ReadOption(profile, kCompress, "Delete_Files");
    values.openFolder = ReadOption(profile, kCompress, "Open_Folder");
    values.exitApp = ReadOption(profile, kCompress, "Exit_App");
    values.updateOnly = ReadOption(profile, kCompress, "Update_Only");
    values.jobs = std::max(0, ReadOption(profile, kCompress, "Jobs"));
    values.keepSources = ReadOption(profile, kCompress, "Keep_Sources");
    std::string seconds = profile.GetString(kCompressTimer, "Seconds", kAbsent);
    if (seconds != kAbsent) values.timeoutSeconds = Atoi(seconds);
    return true;
}

bool SaveCompressSettings(const std::string& file, const CompressSettings& values) {
    if (file.empty()) return false;
    ProfileFile profile(file);
    WritePath(profile, kCompress, "UCC_Path", values.uccPath);
    WritePath(profile, kCompress, "Compress_Path", values.workingFolder);
    profile.SetString(kCompress, "Delete_Files", Number(values.deleteFiles));
    profile.SetString(kCompress, "Open_Folder", Number(values.openFolder));
    profile.SetString(kCompress, "Exit_App", Number(values.exitApp));
    // A key newer than the others is written once it matters, so a settings
    // file of a user who never used it keeps the lines it always had.
    if (values.updateOnly != 0 || profile.GetString(kCompress, "Update_Only", kAbsent) != kAbsent)
        profile.SetString(kCompress, "Update_Only", Number(values.updateOnly));
    if (values.jobs != 0 || profile.GetString(kCompress, "Jobs", kAbsent) != kAbsent)
        profile.SetString(kCompress, "Jobs", Number(values.jobs));
    if (values.keepSources != 0 || profile.GetString(kCompress, "Keep_Sources", kAbsent) != kAbsent)
        profile.SetString(kCompress, "Keep_Sources", Number(values.keepSources));
    profile.SetString(kCompressTimer, "Seconds", Number(values.timeoutSeconds));
    return profile.Save();
}

bool LoadDecompressSettings(const std::string& file, DecompressSettings& values) {
    if (file.empty()) return false;
    const ProfileFile profile(file);
    if (profile.Unreadable()) return false;
    ReadPath(profile, kDecompress, "Decompress_Path", values.decompressFolder);
    values.deleteFiles = ReadOption(profile, kDecompress, "Delete_Files");
    values.openFolder = ReadOption(profile, kDecompress, "Open_Folder");
    values.exitApp = ReadOption(profile, kDecompress, "Exit_App");
    values.exitWindow = ReadOption(profile, kDecompress, "Exit_Window");
    return true;
}

bool SaveDecompressSettings(const std::string& file, const DecompressSettings& values) {
    if (file.empty()) return false;
    ProfileFile profile(file);
    WritePath(profile, kDecompress, "Decompress_Path", values.decompressFolder);
    profile.SetString(kDecompress, "Delete_Files", Number(values.deleteFiles));
    profile.SetString(kDecompress, "Open_Folder", Number(values.openFolder));
    profile.SetString(kDecompress, "Exit_App", Number(values.exitApp));
    profile.SetString(kDecompress, "Exit_Window", Number(values.exitWindow));
    return profile.Save();
}

bool LoadRedirectSettings(const std::string& file, RedirectSettings& values) {
    if (file.empty()) return false;
    const ProfileFile profile(file);
    if (profile.Unreadable()) return false;
    ReadPath(profile, kRedirect, "Game_Path", values.gamePath);
    ReadPath(profile, kRedirect, "Redirect_Path", values.redirectPath);
    return true;
}

bool SaveRedirectSettings(const std::string& file, const RedirectSettings& values) {
    if (file.empty()) return false;
    ProfileFile profile(file);
    WritePath(profile, kRedirect, "Game_Path", values.gamePath);
    WritePath(profile, kRedirect, "Redirect_Path", values.redirectPath);
    return profile.Save();
}

int32_t Atoi(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // At most one sign is taken; in "+-5" the '-' then ends the number before any digit, and the
    // result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Past the largest magnitude either sign can hold the value saturates, so
    // the remaining digits need not be read.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Before this step magnitude is at most 2147483648, so ten times that plus 9 fits easily
        // in 64 bits.
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kMax + 1) break;
    }
    // The negative side reaches one further than the positive: "-2147483648" is kept exactly,
    // while "2147483648" becomes 2147483647.
    if (negative) return static_cast<int32_t>(-(magnitude > kMax + 1 ? kMax + 1 : magnitude));
    return static_cast<int32_t>(magnitude > kMax ? kMax : magnitude);
}
