// The program's settings: the sections and keys of Velmorantix.ini, typed, with
// their defaults.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kSettingsFileName = "Velmorantix.ini";

// The per-file timeout of compress runs until the user sets another.
inline constexpr int32_t kDefaultTimeoutSeconds = 180;

// Full path of the settings file: Velmorantix.ini in $XDG_CONFIG_HOME, else ~/.config.
std::string SettingsFileName();

std::string DefaultUccPath();        // ~/UnrealTournament/System/UCC.exe
std::string DefaultWorkingFolder();  // ~/UnrealTournament/Velmorantix

// Section Compress, plus the timeout of section CompressTimer.
struct CompressSettings {
    std::string uccPath = DefaultUccPath();
    std::string workingFolder = DefaultWorkingFolder();
    int deleteFiles = 0;
    int openFolder = 0;
    int exitApp = 0;
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;  // section CompressTimer, key Seconds
};

// A path or the timeout keeps its value where its key is absent (or holds the
// text "<ERROR>"); an option always reads with Atoi, so an absent one is 0.
// Saves change only their own keys and keep every other line of the file.
void LoadCompressSettings(const std::string& file, CompressSettings& values);
bool SaveCompressSettings(const std::string& file, const CompressSettings& values);

// Section Decompress.
struct DecompressSettings {
    std::string decompressFolder = DefaultWorkingFolder();
    int deleteFiles = 0;
    int openFolder = 0;
    int exitApp = 0;
    int exitWindow = 0;
};

void LoadDecompressSettings(const std::string& file, DecompressSettings& values);
bool SaveDecompressSettings(const std::string& file, const DecompressSettings& values);

// atoi as C defines it, without undefined behaviour on overflow (it saturates).
int32_t Atoi(const std::string& text);
