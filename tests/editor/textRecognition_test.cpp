/*
 * Tests the screen text reader and the search for private data against real screenshots in which
 * known items were planted, each listed in planted.txt with its kind, box and text. Every planted
 * item has to be found with its kind and covered by a finding's box, and every finding has to lie
 * over some planted item. Other tests cover a reader with no language data, which reads nothing
 * and gives its notice only once, and words stored in the project, which are reused only while the
 * picture's digest matches. The last test covers the background recognizer, which hands its result
 * to a main-thread queue and delivers nothing once it is destroyed.
 */
#include "editor/textRecognition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "model/kelPicsImages.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

// Folder holding the planted screenshots and planted.txt, under the test-data directory set at
// build time.
const std::string kPlanted = std::string(KELPICS_TEST_DATA_DIR) + "/images/planted/";

// One entry of planted.txt: the picture's file name, the kind as PrivateKindName spells it, the
// planted text, and its box in picture pixels.
struct TPlantedItem {
    std::string image, kind, text;
    int x, y, w, h;
};

// Each line is split on tabs into picture, kind, box and then the rest as text. A missing file
// gives an empty list, which the size check in the first test then rejects.
std::vector<TPlantedItem> PlantedItems() {
    std::vector<TPlantedItem> items;
    std::ifstream in(kPlanted + "planted.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TPlantedItem item;
        std::string box;
        std::getline(s, item.image, '\t');
        std::getline(s, item.kind, '\t');
        std::getline(s, box, '\t');
        std::getline(s, item.text);
        // sscanf reports how many numbers it read, so a line whose box is not four comma-separated
        // integers is dropped. For example "10,20,120,14" gives x 10, y 20, w 120, h 14.
        if (std::sscanf(box.c_str(), "%d,%d,%d,%d", &item.x, &item.y, &item.w, &item.h) == 4) items.push_back(item);
    }
    return items;
}

// An account that none of the pictures shows.
const TOwnAccount kNobody{"nobody-here", "/home/nobody-here", "no-such-host"};

// True when the finding's box holds the planted box whole, edges included. For example a finding
// at 8,18 sized 130 x 20 covers 10,20 sized 120 x 14, since 8 <= 10, 18 <= 20, 138 >= 130 and 38
// >= 34.
bool Covers(const TPrivateFinding& f, const TPlantedItem& p) {
    return f.X <= p.x && f.Y <= p.y && f.X + f.W >= p.x + p.w && f.Y + f.H >= p.y + p.h;
}

// Needs at least 20 planted items. Each picture is read once, and its findings are checked against
// that picture's items in both directions.
TEST(TextRecognition, PlantedDataInRealScreenShotsIsFoundAndCovered) {
    TTextReader reader;
    ASSERT_TRUE(reader.Available()) << "tesseract-ocr-eng is needed (scripts/install-deps.sh)";
    const auto planted = PlantedItems();
    ASSERT_GE(planted.size(), 20u);
    // Grouping by file name means each picture is loaded and read only once.
    std::map<std::string, std::vector<TPlantedItem>> byImage;
    for (const auto& p : planted) byImage[p.image].push_back(p);
    for (const auto& [image, items] : byImage) {
        SCOPED_TRACE(image);
        const auto picture = LoadImageFile(kPlanted + image);
        ASSERT_TRUE(picture);
        const auto text = reader.Read(*picture);
        ASSERT_TRUE(text);
        // The read text carries the picture's own width, so its word boxes are in picture pixels
        // and can be compared with the planted boxes.
        EXPECT_EQ(text->Width, picture->Width());
        // An account that no picture shows, so no finding can come from the user's own names.
        const auto found = FindPrivateData(*text, kNobody);
        for (const auto& p : items) {
            bool hit = false;
            for (const auto& f : found)
                if (PrivateKindName(f.Kind) == p.kind && Covers(f, p)) hit = true;
            EXPECT_TRUE(hit) << "not found or not covered: " << p.kind << " \"" << p.text << "\" at " << p.x << "," << p.y
                             << "\n"
                             << text->PlainText();
        }
        // Nothing is proposed that was not planted.
        for (const auto& f : found) {
            bool planted = false;
            for (const auto& p : items)
                if (f.X < p.x + p.w && p.x < f.X + f.W && f.Y < p.y + p.h && p.y < f.Y + f.H) planted = true;
            EXPECT_TRUE(planted) << "proposed but not planted: " << PrivateKindName(f.Kind) << " \"" << f.Text << "\"";
        }
    }
}

TEST(TextRecognition, WordBoxesAreInPicturePixels) {
    // The same page at 100 % and at 200 %: the e-mail's box doubles with the picture.
    TTextReader reader;
    ASSERT_TRUE(reader.Available());
    const auto find = [&](const char* image) {
        const auto text = reader.Read(*LoadImageFile(kPlanted + image));
        for (const auto& f : FindPrivateData(*text, kNobody))
            if (f.Kind == TPrivateKind::EmailAddress) return f;
        return TPrivateFinding{TPrivateKind::HostName, 0, 0, 0, 0, {}};
    };
    const auto small = find("planted-form-1024x640.png");
    const auto large = find("planted-form-200-2048x1280.png");
    ASSERT_EQ(small.Kind, TPrivateKind::EmailAddress);
    ASSERT_EQ(large.Kind, TPrivateKind::EmailAddress);
    // Horizontally (the recogniser's heights vary more): within a few pixels of twice.
    EXPECT_NEAR(large.X, small.X * 2, 12);
    EXPECT_NEAR(large.X + large.W, (small.X + small.W) * 2, 16);
    EXPECT_GT(large.Y, small.Y * 3 / 2);
}

// A reader built on an empty folder finds no language data, so Read gives nothing.
TEST(TextRecognition, WithoutLanguageDataNothingIsReadAndThatIsSaidOnce) {
    testutil::TempDir empty;
    TTextReader reader(empty.Path());
    EXPECT_FALSE(reader.Available());
    EXPECT_FALSE(reader.Read(*LoadImageFile(kPlanted + "planted-small-print-800x240.png")));
    // The notice can be taken at most once in a run; every later call gives an empty string.
    const std::string first = TakeNoTextRecognitionNotice();
    const std::string second = TakeNoTextRecognitionNotice();
    // The notice may have been taken by an earlier test of this run; never twice.
    EXPECT_TRUE(first == kNoTextRecognition || first.empty());
    EXPECT_EQ(second, "");
}

TEST(TextRecognition, StoredWordsAreUsedUntilThePictureChanges) {
    testutil::TempDir project;
    const auto picture = LoadImageFile(kPlanted + "planted-small-print-800x240.png");
    ASSERT_TRUE(picture);
    TTextReader reader;
    ASSERT_TRUE(reader.Available());
    // The first call reads the picture and writes the words to WordsFileName("ABC123") in the
    // project folder.
    const auto read = ScreenWords(project.Path(), "ABC123", *picture, reader);
    ASSERT_TRUE(read);
    ASSERT_FALSE(read->Lines.empty());
    const std::string file = project / WordsFileName("ABC123");
    ASSERT_TRUE(std::filesystem::exists(file));
    // A reader without data reads nothing: the words now come from the file alone.
    testutil::TempDir empty;
    TTextReader none(empty.Path());
    // The reader without data can read nothing, so equal words here show that they were loaded
    // from the stored file.
    const auto stored = ScreenWords(project.Path(), "ABC123", *picture, none);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *read);
    // Another picture (one pixel changed) is not answered from the file.
    TBitmap32 changed = *picture;
    // The XOR flips the lowest bit of the three low bytes of pixel (0, 0), which is enough to
    // change the digest.
    changed.SetPixel(0, 0, changed.Pixel(0, 0) ^ 0x00010101);
    EXPECT_NE(PictureDigest(changed), PictureDigest(*picture));
    // The stored file names the old digest, so it is not used, and the reader without data adds
    // nothing.
    EXPECT_FALSE(ScreenWords(project.Path(), "ABC123", changed, none));
    // A damaged file is read again, never trusted.
    testutil::WriteFile(file, "<screen_words digest=\"" + PictureDigest(*picture) + "\"><line><w x=\"-3\"");
    EXPECT_FALSE(ReadWordsFile(file, PictureDigest(*picture)));
}

// The recognizer reads on a worker and posts the callback to mainThread. The callback gets the
// picture's digest and the text.
TEST(TextRecognition, TheWorkerHandsItsResultToTheMainThread) {
    const auto picture = LoadImageFile(kPlanted + "planted-small-print-800x240.png");
    TMainThreadQueue mainThread;
    std::optional<TOcrText> got;
    std::string digest;
    int calls = 0;
    {
        TTextRecognizer recognizer(mainThread);
        recognizer.Start(*picture,
                         [&](const std::string& d, std::optional<TOcrText> t) { ++calls, digest = d, got = std::move(t); });
        EXPECT_TRUE(recognizer.Running());
        // Runs queued main-thread work until the callback has run, giving up at the 60000 limit.
        ASSERT_TRUE(mainThread.PumpUntil([&] { return calls > 0; }, 60000));
        EXPECT_FALSE(recognizer.Running());
    }
    // Leaving the block destroys the recognizer; exactly one callback must have been delivered.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(digest, PictureDigest(*picture));
    ASSERT_TRUE(got);
    TTextReader reader;
    // The worker's result equals a direct read of the same picture.
    EXPECT_EQ(*got, *reader.Read(*picture));
    // Started again and dropped at once: the result never arrives and nothing hangs.
    {
        TTextRecognizer recognizer(mainThread);
        recognizer.Start(*picture, [&](const std::string&, const std::optional<TOcrText>&) { ++calls; });
        // Two starts, then the recognizer is destroyed at once. Pumping afterwards must bring
        // neither callback, so calls stays at 1.
        recognizer.Start(*picture, [&](const std::string&, const std::optional<TOcrText>&) { ++calls; });
    }
    mainThread.Pump(200);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kelpics
