/*
 * Tests the picture-file helpers: picking a type from a file's extension, swapping an extension,
 * loading and saving files, and choosing and writing the smallest web format. LoadImageFile throws
 * for an unsupported type or an oversized picture. It gives an empty bitmap for a missing file and
 * nothing for bytes that do not decode. ChooseWebImageFormat is checked on its own, fed sizes and
 * a callback that reports a PNG size. SaveWebImage is then checked end to end, with a save dialog
 * passed per call or installed through SetFileDialogs.
 */
#include "model/kelPicsImages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codecs.h"
#include "platform/folders.h"
#include "tests/imageFixtures.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::ReadFile;
using kelpics::testutil::SharedImage;
using kelpics::testutil::TempDir;
using kelpics::testutil::WriteFile;

TEST(ImageType, ByExtensionWithoutRegardToCase) {
    const std::pair<const char*, TImageType> cases[] = {
        {"a.jpg", TImageType::Jpeg},
        {"/x/B.JPEG", TImageType::Jpeg},
        {"c.Gif", TImageType::Gif},
        {"d.png", TImageType::Png},
        {"e.BMP", TImageType::Bmp},
        {"f.tif", TImageType::Unsupported},
        {"g.jpg.txt", TImageType::Unsupported},
        {"dir.png/file", TImageType::Unsupported},
        {"noext", TImageType::Unsupported},
        {"", TImageType::Unsupported},
        {"h.jpe", TImageType::Unsupported},
    };
    // Only the last extension of the last path part counts, compared without case: "g.jpg.txt" is
    // unsupported, "dir.png/file" is unsupported because the dot sits in a folder name, and ".jpe"
    // is not an accepted spelling.
    for (const auto& [name, type] : cases) EXPECT_EQ(ImageTypeOfFile(name), type) << name;
}

TEST(ChangeFileExt, ReplacesOrAppends) {
    EXPECT_EQ(ChangeFileExt("/p/shot.bmp", ".gif"), "/p/shot.gif");
    EXPECT_EQ(ChangeFileExt("/p/shot", ".png"), "/p/shot.png");
    // A dot in a folder name is no extension, so ".jpg" is appended rather than replacing
    // "v2/shot".
    EXPECT_EQ(ChangeFileExt("/p.v2/shot", ".jpg"), "/p.v2/shot.jpg");
    // Only the part after the last dot is replaced, so "a.b" stays.
    EXPECT_EQ(ChangeFileExt("a.b.c", ".gif"), "a.b.gif");
}

// A 16 x 12 light grey picture crossed by one blue line on row 5, so it has two colours.
TBitmap32 SmallPicture() {
    TBitmap32 b(16, 12, Color32(240, 240, 240));
    for (int x = 2; x < 14; ++x) b.SetPixel(x, 5, Color32(20, 40, 200));
    return b;
}

TEST(LoadImageFile, MessagesAndResults) {
    TempDir dir;
    try {
        // The extension is checked before the file is looked for: "missing.tif" throws although
        // the file does not exist either.
        LoadImageFile(dir / "missing.tif");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "File type is not supported");
    }
    // No file: an empty bitmap, not none.
    const auto missing = LoadImageFile(dir / "missing.png");
    // A missing file and an undecodable one differ: the first gives a value that is an empty
    // bitmap, the second gives no value.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->Empty());
    // A file that does not decode: none, quietly; also a JPEG named as a PNG.
    WriteFile(dir / "text.png", "this is no picture");
    EXPECT_FALSE(LoadImageFile(dir / "text.png"));
    WriteFile(dir / "jpeg.png", codecs::EncodeJpeg(SmallPicture()));
    // The decoder is chosen by the extension, not the content, so JPEG bytes named ".png" give
    // nothing.
    EXPECT_FALSE(LoadImageFile(dir / "jpeg.png"));
    // Upper-case .JPEG loads as JPEG.
    WriteFile(dir / "photo.JPEG", codecs::EncodeJpeg(SmallPicture()));
    const auto jpeg = LoadImageFile(dir / "photo.JPEG");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->Width(), 16);
    EXPECT_EQ(jpeg->Height(), 12);
}

TEST(LoadImageFile, RefusesHugePicturesWithAClearMessage) {
    TempDir dir;
    // The header claims 100000 x 100000 RGB at 8 bits, with one row of three zero bytes; the size
    // check must throw before any rows are needed.
    testutil::PngFixture f{100000, 100000, 8, 2, false, {std::string(3, '\0')}, "", ""};
    WriteFile(dir / "huge.png", testutil::MakePng(f));
    try {
        LoadImageFile(dir / "huge.png");
        FAIL() << "no error";
    } catch (const EPictureTooLarge& e) {
        EXPECT_STREQ(
            e.what(),
            "The picture is too large (100000 x 100000 pixels); at most 16384 pixels a side and 64 megapixels are supported");
    }
}

TEST(SaveBitmapFile, FullSizeBmpLoadsBackWithItsAlpha) {
    TempDir dir;
    TBitmap32 b = SmallPicture();
    // A fully transparent pixel that still has a colour; whole-bitmap equality after the round
    // trip shows the ".bmp" keeps both alpha and colour.
    b.SetPixel(0, 0, Color32(1, 2, 3, 0));
    SaveBitmapFile(b, dir / "ID.bmp");
    const auto back = LoadImageFile(dir / "ID.bmp");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, b);
    // A folder that does not exist makes the save throw rather than return quietly.
    EXPECT_THROW(SaveBitmapFile(b, dir / "no/such/folder/ID.bmp"), Exception);
}

// ---------------------------------------------------------------- the choice

struct ChoiceCase {
    // Byte sizes of the JPEG and GIF encodings, 0 meaning none was made.
    size_t jpeg, gif, png;
    // The PNG size the callback returns, and the format expected to win.
    TWebImageFormat expected;
    // Whether the PNG callback is expected to be called at all.
    bool pngTried;
};

TEST(ChooseWebImageFormat, FollowsTheSizesAndThe40000ByteRule) {
    using F = TWebImageFormat;
    // The cases pin these rules: the best starts as JPEG at 100,000,000, a zero size counts as
    // 100,000,000, a later format wins ties, and PNG is tried only when the JPEG is below 40,000
    // or the GIF wins. For example {90000, 30000, 29999}: GIF beats 90000, so PNG is tried and its
    // 29999 beats 30000.
    const ChoiceCase cases[] = {
        {50000, 60000, 1, F::Jpeg, false},    // a large JPEG wins without PNG
        {40000, 90000, 1, F::Jpeg, false},    // 40,000 is not below 40,000
        {39999, 90000, 39999, F::Png, true},  // small JPEG: PNG tried, a tie goes to PNG
        {39999, 90000, 40000, F::Jpeg, true},
        {50000, 50000, 50000, F::Png, true},  // GIF ties JPEG and wins; PNG ties GIF and wins
        {50000, 50001, 1, F::Jpeg, false},
        {90000, 30000, 30001, F::Gif, true},
        {90000, 30000, 29999, F::Png, true},
        {0, 0, 0, F::Png, true},  // nothing encoded: every size counts 100,000,000
        {0, 5, 0, F::Gif, true},
        {7, 0, 0, F::Jpeg, true},
        {100000001, 100000001, 0, F::Jpeg, false},  // above the start: nothing beats it
    };
    for (const ChoiceCase& c : cases) {
        bool tried = false;
        const F got = ChooseWebImageFormat(c.jpeg, c.gif, [&](size_t sizeToBeat) {
            tried = true;
            // The size PNG has to meet is the smaller of the JPEG and GIF sizes, each zero counted
            // as 100,000,000 and the whole capped there.
            EXPECT_EQ(sizeToBeat, std::min<size_t>({c.jpeg ? c.jpeg : 100000000, c.gif ? c.gif : 100000000, 100000000}));
            return c.png;
        });
        EXPECT_EQ(got, c.expected) << c.jpeg << " " << c.gif << " " << c.png;
        EXPECT_EQ(tried, c.pngTried) << c.jpeg << " " << c.gif << " " << c.png;
    }
}

// ---------------------------------------------------------------- SaveWebImage

std::string Magic(const std::string& path) { return ReadFile(path).substr(0, 3); }

// The first three bytes of each format's signature; anything other than ".gif" or ".png" is taken
// as JPEG.
std::string MagicOf(const std::string& ext) {
    if (ext == ".gif") return "GIF";
    if (ext == ".png") return "\x89PN";
    return "\xFF\xD8\xFF";
}

TEST(SaveWebImage, PathsWithoutAsking) {
    TempDir dir;
    const TBitmap32 b = SmallPicture();
    const std::string written = SaveWebImage(b, dir / "shot.bmp", false);
    // The chooser decides the format, so the test reads the extension back from the returned path
    // and checks that the file's bytes match it; the ".bmp" given is replaced.
    const std::string ext = written.substr(written.size() - 4);
    EXPECT_EQ(written, dir / ("shot" + ext));
    EXPECT_EQ(Magic(written), MagicOf(ext));
    const auto back = LoadImageFile(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 16);
    EXPECT_EQ(back->Height(), 12);
    EXPECT_EQ(SaveWebImage(b, dir / "noext", false), dir / ("noext" + ext));
    // An empty path or an empty bitmap gives "" and writes no file.
    EXPECT_EQ(SaveWebImage(b, "", false), "");
    EXPECT_EQ(SaveWebImage(TBitmap32(), dir / "empty", false), "");
    EXPECT_FALSE(folders::FileExists(dir / ("empty" + ext)));
    EXPECT_THROW(SaveWebImage(b, dir / "no/such/folder/shot", false), Exception);
}

TEST(SaveWebImage, AskingOffersOnlyTheChosenFormat) {
    TempDir dir;
    std::string filter, defaultExt;
    // Records the filter and default extension it was offered and answers with a path in the temp
    // folder carrying that extension.
    const TFileDialog choose = [&](const std::string& f, const std::string& e) {
        filter = f, defaultExt = e;
        return dir / ("chosen." + e);
    };
    // When asking, the path argument is not used; the dialog's answer is.
    const std::string written = SaveWebImage(SmallPicture(), dir / "unused", true, choose);
    EXPECT_EQ(written, dir / ("chosen." + defaultExt));
    const std::pair<const char*, const char*> filters[] = {{"jpg", "JPEG files (.jpg)|*.jpg"},
                                                           {"gif", "GIF files (.gif)|*.gif"},
                                                           {"png", "PNG files (.png)|*.png"}};
    bool known = false;
    for (const auto& [e, f] : filters) {
        if (defaultExt != e) continue;
        known = true;
        EXPECT_EQ(filter, f);
    }
    EXPECT_TRUE(known) << defaultExt;
    EXPECT_EQ(Magic(written), MagicOf("." + defaultExt));
    // Only the dialog's file exists, so nothing was written at the given path.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "the given path is not used";

    // Cancelled: nothing written.
    EXPECT_EQ(SaveWebImage(SmallPicture(), dir / "unused", true,
                           [](const std::string&, const std::string&) { return std::string(); }),
              "");
    // A dialog answering "" counts as cancelled: the folder still holds just the one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SaveWebImage, InstalledDialogsAreUsed) {
    TempDir dir;
    int opened = 0;
    // The open dialog echoes its arguments joined by "|" so the call can be seen to pass them
    // through; the save dialog answers with a path in the temp folder.
    SetFileDialogs([&](const std::string& f, const std::string& e) { return ++opened, f + "|" + e; },
                   [&](const std::string&, const std::string& e) { return dir / ("saved." + e); });
    EXPECT_EQ(AskOpenFileName("Any|*.*", ""), "Any|*.*|");
    EXPECT_EQ(opened, 1);
    const std::string written = SaveWebImage(SmallPicture(), "", true);
    EXPECT_EQ(written.substr(0, dir.Path().size() + 6), dir / "saved.");
    EXPECT_TRUE(folders::FileExists(written));
    // With both dialogs cleared, opening answers "" and a save that asks behaves as if cancelled.
    SetFileDialogs(nullptr, nullptr);
    EXPECT_EQ(AskOpenFileName("Any|*.*", ""), "");
    EXPECT_EQ(SaveWebImage(SmallPicture(), "", true), "") << "no dialog: as if cancelled";
}

// Copies a w x h rectangle starting at (left, top); the caller keeps it inside b.
TBitmap32 Crop(const TBitmap32& b, int left, int top, int w, int h) {
    TBitmap32 out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.SetPixel(x, y, b.Pixel(left + x, top + y));
    return out;
}

TEST(SaveWebImage, FlatScreenShotIsGifOrPngAndPhotoIsJpeg) {
    TempDir dir;
    // A dialog box at its own size (not reduced: its colours are few and flat).
    const auto dialog = LoadImageFile(SharedImage("ui-zenity-checklist-480x800.png"));
    ASSERT_TRUE(dialog);
    // Which of GIF and PNG is smaller is left to the sizes, so either is accepted for the flat
    // dialog.
    const std::string flat = SaveWebImage(Crop(*dialog, 0, 0, 480, 400), dir / "dialog", false);
    EXPECT_TRUE(flat == dir / "dialog.gif" || flat == dir / "dialog.png") << flat;
    const auto photo = LoadImageFile(SharedImage("photo-like-plasma-640x480.png"));
    ASSERT_TRUE(photo);
    // The many-coloured photo-like crop must come out as JPEG.
    EXPECT_EQ(SaveWebImage(Crop(*photo, 100, 100, 320, 240), dir / "photo", false), dir / "photo.jpg");
}

}  // namespace
}  // namespace kelpics
