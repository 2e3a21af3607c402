// The files a stored screen leaves are the same bytes whatever the speed work below them does:
// the ".bmp", the picture reduced to its fit size and the web image, for every shared test
// picture and a 4K one, pinned to the digests of the files as the program has written them
// since their formats were settled. A change here changes what users' projects hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "platform/codecs.h"
#include "platform/crypto.h"
#include "platform/resample.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

std::string PixelsDigest(const TBitmap32& b) {
    return crypto::Sha256Hex(std::string_view(reinterpret_cast<const char*>(b.Bits()),
                                              size_t(b.Width()) * size_t(b.Height()) * sizeof(TColor32)));
}

struct Pinned {
    const char* picture;  // a file of tests/data/images, or "4k" (the wallpaper made 3840 x 2160)
    const char* bmp;      // digest of the ".bmp" file
    const char* reduced;  // digest of the reduced picture's pixels (fit to 480 wide)
    const char* web;      // digest of the web image's file, and its extension
    const char* webExt;
};

const Pinned kPinned[] = {
#include "tests/model/storedBytes.inc"
};

TEST(StoredScreenFiles, AreTheSameBytesAsTheyHaveAlwaysBeen) {
    testutil::TempDir dir;
    for (const Pinned& p : kPinned) {
        SCOPED_TRACE(p.picture);
        const std::string name = p.picture;
        std::optional<TBitmap32> full = LoadImageFile(std::string(KELPICS_TEST_DATA_DIR) + "/images/" +
                                                      (name == "4k" ? "desktop-wallpaper-apps-1920x1080.png" : name));
        ASSERT_TRUE(full);
        if (name == "4k") full = ResampleLanczos3(*full, 3840, 2160);

        const std::string bmpPath = dir / "full.bmp";
        SaveBitmapFile(*full, bmpPath);
        const std::string bmp = testutil::ReadFile(bmpPath);
        // Read back, the ".bmp" is the picture itself.
        const std::optional<TBitmap32> back = codecs::DecodeBmp(bmp);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == *full);

        const TSize fit = FitSize(full->Width(), full->Height(), 480);
        const TBitmap32 reduced = ResampleLanczos3(*back, fit.Width, fit.Height);
        const std::string web = SaveWebImage(reduced, dir / "web", false);
        ASSERT_FALSE(web.empty());
        const std::string got[] = {crypto::Sha256Hex(bmp), PixelsDigest(reduced), crypto::Sha256Hex(testutil::ReadFile(web)),
                                   web.substr(web.rfind('.'))};
        if (std::getenv("KELPICS_PRINT_PINNED"))
            std::printf("    {\"%s\",\n     \"%s\",\n     \"%s\",\n     \"%s\", \"%s\"},\n", p.picture, got[0].c_str(),
                        got[1].c_str(), got[2].c_str(), got[3].c_str());
        EXPECT_EQ(got[0], p.bmp);
        EXPECT_EQ(got[1], p.reduced);
        EXPECT_EQ(got[2], p.web);
        EXPECT_EQ(got[3], p.webExt);
    }
}

}  // namespace
}  // namespace kelpics
