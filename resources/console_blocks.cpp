// The console's status blocks: status word, its colour and the detail line.
// SPDX-License-Identifier: MIT
#include "resources/console_blocks.h"

#include <array>

namespace res {

namespace {

// Keeps the colour and wording of each console block in one constant table, which BlockText
// indexes directly with the enum value. A row's position is therefore its only link to its Block,
// and a new enumerator needs its row at the same place.
constexpr uint16_t kStatus = 13;   // bright magenta
constexpr uint16_t kFailure = 14;  // bright yellow

// In the order of Block.
constexpr std::array<BlockRow, 30> kRows{{
    {kStatus, "COMPRESS SUCCESSFUL>", "[{}] {}\n"},
    {kFailure, "COMPRESSION FAILED!!!!!>", "[{}] {}\n"},
    {kStatus, "DE-COMPRESS SUCCESSFUL>", "[{}] {}\n"},
    {kFailure, "DE-COMPRESSION FAILED!!!!!>", "[{}] {}\n"},
    {0, "", "    ({})\n"},
    {kStatus, "NOTE: ", "{} already exists in System Folder!\n"},
    {kStatus, "NOTE: ", "{} will be Copied to Decompress Directory!\n"},
    {kStatus, "NEW DIRECTORY CREATED >", "{}\n"},
    {kFailure, "NEW DIRECTORY CREATED >", "{}\n"},
    {kStatus, "<ERROR>CREATING DIRECTORY >", " {}\n"},
    {kFailure, "<ERROR>CREATING DIRECTORY >", " {}\n"},
    {0, "", "<ERROR> CREATING DIRECTORY > {}\n"},
    {kFailure, "<ERROR> {} >", " {}\n"},
    {kStatus, "COMPRESSED ZIP FOLDER CREATED >>", "{}\n"},
    {kFailure, "<ERROR> ZIP FOLDER NOT CREATED >>", " {} ({})\n"},
    {kFailure, "RESULTS KEPT IN >>", " {}\n"},
    {0, "", "KEPT BESIDE AN EARLIER FILE > {}\n"},
    {kFailure, "<WARNING> NAMES DIFFER ONLY IN CASE >", " {} / {}\n"},
    {kFailure, "<WARNING> >", " {}\n"},
    {kFailure, "<ERROR> DISK FULL >", " {}: the run stopped after this file; the files after it were left as they are\n"},
    {kStatus, "ALREADY UP TO DATE >", "[{}] {}\n"},
    {kStatus, "RUN COMPLETE >", " {}\n"},
    {kFailure, "RUN STOPPED >", " {}\n"},
    {kStatus, "SOURCES STAY >", " {}: {}; every source stays where it is\n"},
    {kStatus, "RECOVERED >", " {}\n"},
    {kStatus, "ADDED TO THE REDIRECT >", "[{}] {} ({})\n"},
    {kStatus, "UPDATED ON THE REDIRECT >", "[{}] {} ({})\n"},
    {kFailure, "<ERROR> MISSING >", " {}\n"},
    {kFailure, "<WARNING> NO LONGER NEEDED >", " {}\n"},
    {kStatus, "MOVED INTO Removed >", " {}\n"},
}};

static_assert(kRows.size() == static_cast<size_t>(Block::MovedToRemoved) + 1);

}  // namespace

// The value must be a real enumerator, since it is used as an index unchecked. The reference
// points into the constant table and stays valid.
const BlockRow& BlockText(Block block) { return kRows[static_cast<size_t>(block)]; }

}  // namespace res
