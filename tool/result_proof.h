// Proof of what the game's tool made or restored, by our own decoding of the .uz: whole, rightly named, byte for byte.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

enum class ProofVerdict {
    Proven,            // every check passed
    Missing,           // nothing at the path of the file the verdict is about
    NotRegularFile,    // a link, FIFO, folder or device at that path; it was never read
    Empty,             // the .uz has 0 bytes
    UnknownFormat,     // the .uz starts with another signature, or is too short to hold one
    CutShort,          // the .uz ends before the data it announces: a file cut short
    Damaged,           // any other fault in the .uz's format
    WrongStoredName,   // the .uz stores another name, or one that is not a bare file name
    DifferentContent,  // the .uz decodes whole, but to other bytes (or another length) than the package
    SourceUnreadable,  // the file the result is held against cannot be opened or read
    SourceChanged,     // that file changed while it was being read
    ReadError,         // the result itself could not be read
};

// What a proof found. The result of a compress is the .uz, its source the
// package; the result of a decompress is the package, its source the .uz.
// The format verdicts (Empty to Damaged) always speak of the .uz.
struct ProofResult {
    ProofVerdict verdict = ProofVerdict::Proven;
    std::string subject;       // path of the file the verdict speaks of
    std::string uzPath;
    std::string packagePath;
    std::string storedName;    // the name in the .uz's header, once it has been read
    std::string expectedName;  // the name the header had to hold
    // CheckStoredName accepted a name that differs from the expected one in
    // ASCII case only: the package goes by storedName.
    bool nameDiffersInCase = false;
    int64_t uzSize = -1;       // bytes; -1 until the file was opened
    int64_t packageSize = -1;
    std::string detail;        // one line on what was found, empty when there is nothing to add
    // The file the result was held against (the package of a compress, the
    // .uz of a decompress) as the proof read it: taken from the open file,
    // so it stamps exactly the bytes that were compared. Set when proven.
    platform::FileStamp sourceStamp;

    bool Proven() const { return verdict == ProofVerdict::Proven; }
    // For the warning that compressing made a package larger.
    bool UzLargerThanPackage() const { return uzSize >= 0 && packageSize >= 0 && uzSize > packageSize; }
};

// The .uz at uzPath decodes whole, stores exactly expectedStoredName (the
// package's own file name) and decodes to the bytes of sourcePath.
ProofResult ProveCompressed(const std::string& uzPath, const std::string& sourcePath,
                            const std::string& expectedStoredName);

// The same for a .uz held in memory (an entry of an archive); label names it
// in the verdict where a path would stand.
ProofResult ProveCompressedBytes(const std::vector<std::uint8_t>& uz, const std::string& label,
                                 const std::string& sourcePath, const std::string& expectedStoredName);

// The package at packagePath holds exactly what the .uz at uzPath decodes to.
// The stored name is not checked here (see CheckStoredName). When there is no
// package to read and the .uz does not decode, the verdict is about the .uz,
// the likelier cause.
ProofResult ProveRestored(const std::string& uzPath, const std::string& packagePath);

// The .uz at uzPath decodes whole and stores exactly expectedStoredName, with
// no package to hold it against (the only copy there is of one).
ProofResult ProveDecodesWhole(const std::string& uzPath, const std::string& expectedStoredName);

// Whether the file at path is still the one a proof read: same identity, size
// and times as stamp. A source is moved or deleted only while this holds.
bool StillTheFileProven(const std::string& path, const platform::FileStamp& stamp);

// Reads only the header of the .uz at uzPath. Proven: the header is whole and
// storedName holds the name in it.
ProofResult ReadStoredName(const std::string& uzPath);

// What keeps name from being stored in a .uz and restored under it: a path
// separator (either slash), ".", "..", a drive colon, a control character,
// or nothing at all; nullptr when it is a bare file name.
const char* StoredNameProblem(const std::string& name);

// Whether a stored name may be used for the .uz named uzFileName (a path is
// taken by its last part): it must be a bare file name (not empty, no path
// separator, not "." or "..", no drive colon, no control character) equal to
// the .uz's name less ".uz". A name that differs only in ASCII case is
// accepted with nameDiffersInCase set. Proven or WrongStoredName.
ProofResult CheckStoredName(const std::string& stored, const std::string& uzFileName);

// The reason the console gives for a verdict, one short line such as "the .uz
// is cut short"; file names appear without their folders.
std::string ProofReason(const ProofResult& result);
