// The screenshots' PNG writer: what it writes reads back as the same pixels.
// SPDX-License-Identifier: MIT
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "platform/fs.h"
#include "png_file.h"
#include "support.h"

TEST(PngFile, ReadsBackAsTheSamePixels) {
#if !wxUSE_LIBPNG
    GTEST_SKIP() << "this toolkit build reads no PNG; the Linux run checks the writer";
#else
    // Odd sizes, so no row length is a multiple of four, and every byte value in use.
    for (const wxSize size : {wxSize(1, 1), wxSize(7, 5), wxSize(300, 3)}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        wxImage image(size);
        unsigned char* data = image.GetData();
        for (int i = 0; i < size.x * size.y * 3; ++i)
            data[i] = static_cast<unsigned char>(i * 37 + i / 256);
        testsupport::TempDir dir{"vx-png"};
        const std::string path = dir / "shot.png";
        ASSERT_TRUE(windowrig::WritePng(image, path));

        wxImage back;
        ASSERT_TRUE(back.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        ASSERT_EQ(back.GetSize(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), size.x * size.y * 3),
                  std::string(reinterpret_cast<const char*>(data), size.x * size.y * 3));
    }
#endif
}

TEST(PngFile, AFileThatCannotBeMadeIsAFailure) {
    testsupport::TempDir dir{"vx-png"};
    EXPECT_FALSE(windowrig::WritePng(wxImage(2, 2), platform::JoinPath(dir / "missing-folder", "shot.png")));
}
