// The program's settings: the sections and keys of Velmorantix.ini, typed, with
// their defaults.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kSettingsFileName = "Velmorantix.ini";

// The per-file timeout of compress runs until the user sets another.
inline constexpr int32_t kDefaultTimeoutSeconds = 180;

// Full path of the settings file: Velmorantix.ini in $XDG_CONFIG_HOME, else
// ~/.config. Empty when the user has no home folder to be found; loads and
// saves of an empty name fail, so no file lands in the current folder.
std::string SettingsFileName();

std::string DefaultUccPath();        // ~/UnrealTournament/System/UCC.exe
std::string DefaultWorkingFolder();  // ~/UnrealTournament/Velmorantix
std::string DefaultGameFolder();     // ~/UnrealTournament

// Section Compress, plus the timeout of section CompressTimer.
struct CompressSettings {
    std::string uccPath = DefaultUccPath();
    std::string workingFolder = DefaultWorkingFolder();
    int deleteFiles = 0;
    int openFolder = 0;
    int exitApp = 0;
    int updateOnly = 0;  // key Update_Only: compress only what has no proven result yet
    int jobs = 0;        // key Jobs: tool calls at once; 0 for one per core the program may use
    int keepSources = 0; // key Keep_Sources: every compressed source stays where it is
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;  // section CompressTimer, key Seconds
    bool operator==(const CompressSettings&) const = default;
};

// A path or the timeout keeps its value where its key is absent (or holds the
// text "<ERROR>"); an option always reads with Atoi, so an absent one is 0.
// A path is loaded absolute: a relative one counts from the current folder.
// Saves change only their own keys and keep every other line of the file; a
// path whose stored text still names it (a relative text the user wrote, say)
// keeps that text.
// A load returns false, leaving values as they were, when something stands at
// file that is no regular file of at most 1 MB, or when file is empty; a
// missing file is no failure. A save returns false when the file was not written.
bool LoadCompressSettings(const std::string& file, CompressSettings& values);
bool SaveCompressSettings(const std::string& file, const CompressSettings& values);

// Section Decompress.
struct DecompressSettings {
    std::string decompressFolder = DefaultWorkingFolder();
    int deleteFiles = 0;
    int openFolder = 0;
    int exitApp = 0;
    int exitWindow = 0;
};

bool LoadDecompressSettings(const std::string& file, DecompressSettings& values);
bool SaveDecompressSettings(const std::string& file, const DecompressSettings& values);

// Section Redirect: the paths of the Build Redirect window. An empty path
// stays empty, both ways.
struct RedirectSettings {
    std::string gamePath = DefaultGameFolder();  // key Game_Path: the server's install, the folder that holds System
    std::string redirectPath;                    // key Redirect_Path: none until one is chosen
    bool operator==(const RedirectSettings&) const = default;
};

bool LoadRedirectSettings(const std::string& file, RedirectSettings& values);
bool SaveRedirectSettings(const std::string& file, const RedirectSettings& values);

// The warning boxes' texts when a load or a save failed; both name the file,
// or say why there is none.
std::string SettingsLoadFailedText(const std::string& file);
std::string SettingsSaveFailedText(const std::string& file);

// A line end cannot be kept in a line of the file. For a picked value that
// holds one, the text of the box that refuses it; empty for a value that can
// be stored whole.
std::string UnstorableValueText(const std::string& value);

// atoi as C defines it, without undefined behaviour on overflow (it saturates).
int32_t Atoi(const std::string& text);
