// Files that must never be lost: damaged files kept aside, temporary files of killed saves,
// output into pipes and links, the data folder's lock and private folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/atomicFile.h"
#include "platform/dataLock.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/xml.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(LoadOrRecover, SaysWhatItFoundAndTakesWhatCanBeRead) {
    TempDir dir;
    xml::Document doc;
    EXPECT_EQ(doc.LoadOrRecover(dir / "missing.xml"), xml::LoadState::Missing);
    EXPECT_FALSE(doc.Root());

    WriteFile(dir / "good.xml", "<a X=\"1\"/>");
    EXPECT_EQ(doc.LoadOrRecover(dir / "good.xml"), xml::LoadState::Read);

    // One stray Latin-1 byte: the whole file is taken, the byte read as Latin-1.
    WriteFile(dir / "latin1.xml",
              "<a X=\"1\"><t>Gr\xFC\xDF"
              "e</t><u/></a>");
    EXPECT_EQ(doc.LoadOrRecover(dir / "latin1.xml"), xml::LoadState::Recovered);
    EXPECT_EQ(doc.Root().SelectSingle("t").Text(),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_TRUE(doc.Root().SelectSingle("u"));

    // Truncated: what comes before the cut.
    WriteFile(dir / "cut.xml", "<a X=\"1\"><b Y=\"2\"/><b Y=\"3\"/><b Y=");
    EXPECT_EQ(doc.LoadOrRecover(dir / "cut.xml"), xml::LoadState::Recovered);
    EXPECT_EQ(doc.Root().Attribute("X"), "1");
    EXPECT_GE(doc.Root().SelectChildren("b").size(), 2u);

    for (const std::string& junk : {std::string(""), std::string("\x01\x02\xFF garbage")}) {
        WriteFile(dir / "junk.xml", junk);
        EXPECT_EQ(doc.LoadOrRecover(dir / "junk.xml"), xml::LoadState::Unreadable) << junk;
        EXPECT_FALSE(doc.Root());
    }
    // Entity declarations stay refused, also when recovering.
    WriteFile(dir / "bomb.xml", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;<b");
    EXPECT_EQ(doc.LoadOrRecover(dir / "bomb.xml"), xml::LoadState::Unreadable);
    // A folder where the file should be.
    fs::create_directory(dir / "folder.xml");
    EXPECT_EQ(doc.LoadOrRecover(dir / "folder.xml"), xml::LoadState::Unreadable);
}

// Limits on what is built: an element with a child limit keeps its first children, what follows
// them inside it is never built, and the rest of the file is still read (and still has to be
// well-formed).
TEST(LoadOrRecover, ChildLimitsKeepTheFirstChildrenAndReadTheRest) {
    TempDir dir;
    std::string items;
    for (int i = 0; i < 1000; ++i) items += "<item N=\"" + std::to_string(i) + "\"><deep>t</deep></item>\n";
    const std::string text = "<root><list>\n" + items + "tail text<!-- comment --><?pi x?></list>\n<list>" + items +
                             "</list><other>" + items + "</other><after Z=\"1\"/></root>";
    WriteFile(dir / "list.xml", text);
    xml::ReadLimits limits;
    limits.childElements = {{"list", 3}};
    xml::Document doc;
    ASSERT_EQ(doc.LoadOrRecover(dir / "list.xml", limits), xml::LoadState::Read);
    const std::vector<xml::Element> lists = doc.Root().SelectChildren("list");
    ASSERT_EQ(lists.size(), 2u);
    for (const xml::Element& list : lists) {
        const std::vector<xml::Element> kept = list.SelectChildren("item");
        ASSERT_EQ(kept.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(kept[size_t(i)].Attribute("N"), std::to_string(i));
            EXPECT_EQ(kept[size_t(i)].SelectSingle("deep").Text(), "t");
        }
        // Nothing after the last one kept: no text, comment or instruction.
        EXPECT_EQ(list.ChildNodes().back().Raw(), kept.back().Raw());
    }
    EXPECT_EQ(doc.Root().SelectSingle("other").SelectChildren("item").size(), 1000u) << "other elements are whole";
    EXPECT_EQ(doc.Root().SelectSingle("after").Attribute("Z"), "1");
    // Without limits the same file is read whole.
    ASSERT_EQ(doc.LoadOrRecover(dir / "list.xml"), xml::LoadState::Read);
    EXPECT_EQ(doc.Root().SelectSingle("list").SelectChildren("item").size(), 1000u);

    // A fault inside what is left out still makes the file damaged.
    std::string broken = text;
    broken.replace(broken.find("<item N=\"500\">"), 14, "<item N=\"500\" N=\"5\">");
    WriteFile(dir / "broken.xml", broken);
    EXPECT_EQ(doc.LoadOrRecover(dir / "broken.xml", limits), xml::LoadState::Recovered);
}

TEST(LoadOrRecover, ADocumentTypeIsRefusedWhenNoneIsAllowed) {
    TempDir dir;
    WriteFile(dir / "doctype.xml", "<!DOCTYPE a [<!ELEMENT a (b)*><!ATTLIST a X CDATA \"1\">]><a><b/></a>");
    WriteFile(dir / "system.xml", "<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>");
    xml::ReadLimits limits;
    limits.allowDocumentType = false;
    xml::Document doc;
    for (const char* name : {"doctype.xml", "system.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(doc.LoadOrRecover(dir / name, limits), xml::LoadState::Unreadable);
        EXPECT_FALSE(doc.Root());
        EXPECT_EQ(doc.LoadOrRecover(dir / name), xml::LoadState::Read);
        EXPECT_TRUE(doc.Root().SelectSingle("b"));
    }
}

// A document larger than the memory limit: reading stops there, and the document holds what
// came before it, in order, as a damaged file's.
TEST(LoadOrRecover, AMemoryLimitStopsReadingWithWhatCameBefore) {
    TempDir dir;
    std::string items;
    for (int i = 0; i < 20000; ++i) items += "<item N=\"" + std::to_string(i) + "\">some text</item>\n";
    WriteFile(dir / "big.xml", "<root>\n" + items + "</root>\n");
    xml::ReadLimits limits;
    limits.maxDocumentMemory = 1 << 20;
    xml::Document doc;
    ASSERT_EQ(doc.LoadOrRecover(dir / "big.xml", limits), xml::LoadState::Recovered);
    const std::vector<xml::Element> read = doc.Root().SelectChildren("item");
    ASSERT_GT(read.size(), 100u);
    EXPECT_LT(read.size(), 20000u);
    for (size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i].Attribute("N"), std::to_string(i));
    limits.maxDocumentMemory = 64 << 20;
    EXPECT_EQ(doc.LoadOrRecover(dir / "big.xml", limits), xml::LoadState::Read);
    EXPECT_EQ(doc.Root().SelectChildren("item").size(), 20000u);
}

// The file is read in pieces: a character cut by the end of a piece is read whole, and a stray
// byte still reads as Latin-1, wherever they lie.
TEST(LoadOrRecover, CharactersAcrossThePiecesOfTheFileReadWhole) {
    TempDir dir;
    const std::string characters = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € and a face
    xml::Document doc;
    // Each cut inside each of the characters: the characters around 256 KiB, where the first
    // piece ends.
    for (size_t shift = 0; shift < characters.size(); ++shift) {
        SCOPED_TRACE(shift);
        std::string body(size_t(256 << 10) - 3 - 9 - shift, 'x');
        for (int i = 0; i < 3; ++i) body += characters;
        body += "z";
        WriteFile(dir / "pieces.xml", "<a>" + body + "</a>");
        ASSERT_EQ(doc.LoadOrRecover(dir / "pieces.xml"), xml::LoadState::Read);
        EXPECT_EQ(doc.Root().RawText(), body);
        // One stray byte at the end: the characters stay, the byte is read as Latin-1.
        WriteFile(dir / "stray.xml", "<a>" + body + "\xFC</a>");
        ASSERT_EQ(doc.LoadOrRecover(dir / "stray.xml"), xml::LoadState::Recovered);
        EXPECT_EQ(doc.Root().RawText(), body + "\xC3\xBC");
    }
}

TEST(DamageGuard, KeepsTheDamagedFileAsideOnceBeforeItIsWrittenOver) {
    TempDir dir;
    std::vector<std::string> notices;
    files::SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
    const std::string path = dir / "index.xml";
    const std::string damaged = "<project Title=\"T\"><kel_instruction>\xE4</kel_instruction>";
    WriteFile(path, damaged);

    files::DamageGuard guard;
    xml::Document doc;
    const xml::LoadState state = doc.LoadOrRecover(path);
    guard.Loaded(path, xml::IsDamaged(doc, state, "project"));
    ASSERT_TRUE(guard.IsDamaged(path));
    guard.BeforeSave(path);
    files::WriteFileAtomically(path, "<project/>\n");
    guard.BeforeSave(path);  // the second save writes over our own file
    files::WriteFileAtomically(path, "<project/>\n");
    files::SetNoticeSink(nullptr);

    const auto names = Names(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "index.xml");
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(index\.xml\.damaged-\d{8}-\d{6})"))) << names[1];
    EXPECT_EQ(ReadFile(dir / names[1]), damaged);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(names[1]), std::string::npos) << notices[0];

    // A file read whole is not kept aside; the same stamp twice gets a number.
    files::DamageGuard clean;
    const xml::LoadState again = doc.LoadOrRecover(path);
    clean.Loaded(path, xml::IsDamaged(doc, again, "project"));
    EXPECT_FALSE(clean.IsDamaged(path));
    WriteFile(dir / "x", "1");
    const std::string first = files::KeepAside(dir / "x");
    WriteFile(dir / "x", "2");
    const std::string second = files::KeepAside(dir / "x");
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadFile(first), "1");
    EXPECT_EQ(ReadFile(second), "2");
}

TEST(AtomicWrite, RemovesOnlyOurStaleTemporaryFiles) {
    TempDir dir;
    const std::string folder = dir / "Project1";
    fs::create_directory(folder);
    const std::string id(40, 'A');
    // Left by saves that were killed before this process started.
    const std::vector<std::string> stale = {".index.xml.tmp-kelpics-a1B2c3", "." + id + ".bmp.tmp-kelpics-zzzzzz",
                                            ".projects.xml.Ab12Cd", "." + id + ".png.x9Y8z7"};
    // Not ours, or not a leftover.
    const std::vector<std::string> kept = {".index.xml.tmp-kelpics-short",
                                           ".notes.txt.abcdef",
                                           "index.xml.tmp-kelpics-abcdef",
                                           ".hidden",
                                           "notes.txt",
                                           ".config.Ab12Cd"};
    for (const auto& n : stale) WriteFile(folder + "/" + n, "x");
    for (const auto& n : kept) WriteFile(folder + "/" + n, "x");
    fs::create_directory(folder + "/.index.xml.tmp-kelpics-dir123");
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::directory_iterator(folder)) fs::last_write_time(e.path(), past);
    // One of another process that is writing right now.
    WriteFile(folder + "/.settings.xml.tmp-kelpics-new123", "x");

    files::WriteFileAtomically(folder + "/index.xml", "<project/>\n");
    std::vector<std::string> want = kept;
    want.push_back(".index.xml.tmp-kelpics-dir123");
    want.push_back(".settings.xml.tmp-kelpics-new123");
    want.push_back("index.xml");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(folder), want);
}

// The mode of the file written: owner-only when asked; else that of the file it replaces, unless
// the mode of a new file is asked for; else 0666 less the umask.
TEST(AtomicWrite, TheModeOfTheFileWritten) {
    const struct {
        mode_t before;  // 0: no file before
        mode_t mask;
        files::SaveOptions options;
        mode_t after;
    } cases[] = {
        {0, 022, {}, 0644},
        {0, 027, {}, 0640},
        {0600, 022, {}, 0600},
        {0640, 077, {}, 0640},
        {0600, 022, {.modeOfNewFile = true}, 0644},
        {0644, 027, {.modeOfNewFile = true}, 0640},
        {0, 002, {.modeOfNewFile = true}, 0664},
        {0644, 022, {.ownerOnly = true}, 0600},
        {0644, 022, {.ownerOnly = true, .modeOfNewFile = true}, 0600},
    };
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "image.png";
        if (c.before) {
            WriteFile(path, "before");
            ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        }
        umask(c.mask);
        files::WriteFileAtomically(path, "after", c.options);
        umask(022);
        EXPECT_EQ(ModeOf(path), c.after) << std::oct << "before " << c.before << ", umask " << c.mask << ", ownerOnly "
                                         << c.options.ownerOnly << ", modeOfNewFile " << c.options.modeOfNewFile;
        EXPECT_EQ(ReadFile(path), "after");
    }
    umask(saved);
}

TEST(OutputFile, WritesIntoPipesDevicesAndLinksAndReplacesRegularFiles) {
    TempDir dir;
    // A regular file is replaced whole.
    WriteFile(dir / "page.html", "old and longer");
    files::WriteOutputFile(dir / "page.html", "new");
    EXPECT_EQ(ReadFile(dir / "page.html"), "new");
    // A link stays a link; its target gets the text.
    WriteFile(dir / "target.html", "old and longer");
    fs::create_symlink(dir / "target.html", dir / "link.html");
    files::WriteOutputFile(dir / "link.html", "via link");
    EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
    EXPECT_EQ(ReadFile(dir / "target.html"), "via link");
    // A named pipe is written into, not replaced.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(dir / "fifo"); });
    files::WriteOutputFile(dir / "fifo", "through the pipe");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    // A device.
    EXPECT_NO_THROW(files::WriteOutputFile("/dev/null", "gone"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Nothing but the files named.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"fifo", "link.html", "page.html", "target.html"}));
}

TEST(PrivateFolders, AreTheOwnersAloneWhateverTheUmask) {
    TempDir dir;
    const mode_t old = umask(0);
    const bool made = folders::ForcePrivateDirectory(dir / "data/KelPics");
    const bool second = folders::MakePrivateDirectory(dir / "data/KelPics/Project1");
    umask(0777);
    const bool third = folders::MakePrivateDirectory(dir / "data/KelPics/Project2");
    umask(old);
    ASSERT_TRUE(made && second && third);
    EXPECT_EQ(ModeOf(dir / "data/KelPics"), 0700u);
    EXPECT_EQ(ModeOf(dir / "data/KelPics/Project1"), 0700u);
    EXPECT_EQ(ModeOf(dir / "data/KelPics/Project2"), 0700u);
    EXPECT_FALSE(folders::MakePrivateDirectory(dir / "data/KelPics/Project1"));  // exclusive
}

TEST(DataFolderLock, OneHolderAtATimeNamedToTheOthers) {
    TempDir dir;
    const std::string data = dir / "KelPics";
    TDataFolderLock first;
    first.Acquire(data, "kelpics-editor", 0);
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(TDataFolderLock::HolderOf(data), "kelpics-editor (process " + std::to_string(getpid()) + ")");

    TDataFolderLock second;
    try {
        second.Acquire(data, "kelpics", 200);
        FAIL() << "a second holder";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The data folder \"" + data + "\" is in use by kelpics-editor (process " +
                                             std::to_string(getpid()) + "); try again when it has finished");
    }
    EXPECT_FALSE(second.Held());

    // A holder that lets go within the wait hands over.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.Release();
    });
    second.Acquire(data, "kelpics", 5000);
    release.join();
    EXPECT_TRUE(second.Held());
}

TEST(DataFolderLock, ALockOfAKilledProcessNeverBlocks) {
    TempDir dir;
    const std::string data = dir / "KelPics";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            TDataFolderLock lock;
            lock.Acquire(data, "kelpics", 0);
            if (write(ready[1], "1", 1) != 1) _exit(2);
            pause();
        } catch (...) {
        }
        _exit(1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(TDataFolderLock::HolderOf(data), "kelpics (process " + std::to_string(child) + ")");
    TDataFolderLock blocked;
    EXPECT_THROW(blocked.Acquire(data, "kelpics", 0), Exception);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TDataFolderLock after;
    EXPECT_NO_THROW(after.Acquire(data, "kelpics", 0));
    EXPECT_TRUE(after.Held());
}

}  // namespace
}  // namespace kelpics
