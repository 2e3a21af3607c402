// Scanning an article for private data with the command-line tool: the findings listed with
// their places and masked text, the exit status, --redact, and a machine without the data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/markDrawing.h"
#include "platform/folders.h"
#include "projects/projects.h"
#include "tests/support/cliRunner.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::CliResult;
using testutil::RunKelpics;
using testutil::TempDir;

const std::string kImages = std::string(KELPICS_TEST_DATA_DIR) + "/images/";

struct TBox {
    std::string kind, text;
    int x = 0, y = 0, w = 0, h = 0;
};

// planted.txt's items of one picture.
std::vector<TBox> Planted(const std::string& image) {
    std::vector<TBox> items;
    std::ifstream in(kImages + "planted/planted.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name, box;
        TBox b;
        std::getline(s, name, '\t'), std::getline(s, b.kind, '\t'), std::getline(s, box, '\t'), std::getline(s, b.text);
        if (name == image && std::sscanf(box.c_str(), "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h) == 4) items.push_back(b);
    }
    return items;
}

// The tool's finding lines: "Screen N<TAB>kind<TAB>x,y,w,h<TAB>masked".
std::vector<std::pair<int, TBox>> Findings(const std::string& out) {
    std::vector<std::pair<int, TBox>> found;
    std::istringstream s(out);
    std::string line;
    while (std::getline(s, line)) {
        int screen = 0;
        TBox b;
        char kind[64] = {};
        if (std::sscanf(line.c_str(), "Screen %d\t%63[^\t]\t%d,%d,%d,%d\t", &screen, kind, &b.x, &b.y, &b.w, &b.h) == 6) {
            b.kind = kind;
            b.text = line.substr(line.rfind('\t') + 1);
            found.push_back({screen, b});
        }
    }
    return found;
}

class CliScan : public ::testing::Test {
protected:
    TempDir data;
    std::string project;

    void SetUp() override {
        REQUIRE_KELPICS_BINARY();
        const CliResult made = Run({"new", "Settings"});
        ASSERT_EQ(made.status, 0) << made.err;
        project = made.out.substr(0, made.out.find('\n'));
        for (const char* image : {"planted/planted-form-1024x640.png", "planted/planted-small-print-800x240.png",
                                  "ui-gnome-calculator-800x600.png"}) {
            const CliResult added = Run({"add-screen", project, kImages + image});
            ASSERT_EQ(added.status, 0) << added.err;
        }
    }
    CliResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", data.Path()});
        return RunKelpics(args, "");
    }
    TScreenMarks Marks(int screen) {
        TKelPicsProjectList list(data.Path());
        list.Load();
        TKelPicsProject* p = list.OpenProject(project);
        return p ? MarksOfPic(p->Instruction().Screens()[screen]->Pic()) : TScreenMarks{};
    }
};

TEST_F(CliScan, FindingsAreListedWithBoxesCoveringThePlantedTextAndTheirMiddleMasked) {
    const CliResult scan = Run({"scan", project});
    EXPECT_EQ(scan.status, 3) << scan.err;
    const auto found = Findings(scan.out);
    const std::pair<int, std::string> screens[] = {{1, "planted-form-1024x640.png"}, {2, "planted-small-print-800x240.png"}};
    size_t planted = 0;
    for (const auto& [number, image] : screens) {
        for (const TBox& p : Planted(image)) {
            ++planted;
            bool hit = false;
            for (const auto& [n, f] : found)
                if (n == number && f.kind == p.kind && f.x <= p.x && f.y <= p.y && f.x + f.w >= p.x + p.w &&
                    f.y + f.h >= p.y + p.h)
                    hit = true;
            EXPECT_TRUE(hit) << "screen " << number << ": " << p.kind << " " << p.text << "\n" << scan.out;
            // The text itself is never printed whole.
            EXPECT_EQ(scan.out.find(p.text), std::string::npos) << p.text;
        }
    }
    EXPECT_EQ(found.size(), planted) << scan.out;
    for (const auto& [n, f] : found) {
        EXPECT_NE(n, 3) << "the calculator shows nothing private";
        EXPECT_NE(f.text.find('*'), std::string::npos) << f.text;
    }
    // One screen alone, and one with nothing private in it.
    const CliResult one = Run({"scan", project, "2"});
    EXPECT_EQ(one.status, 3);
    for (const auto& [n, f] : Findings(one.out)) EXPECT_EQ(n, 2);
    EXPECT_EQ(Findings(one.out).size(), Planted("planted-small-print-800x240.png").size()) << one.out;
    const CliResult none = Run({"scan", project, "3"});
    EXPECT_EQ(none.status, 0) << none.out << none.err;
    EXPECT_EQ(none.out, "");
}

TEST_F(CliScan, RedactMakesEachFindingARedactionAreaAndTheNextScanFindsNothing) {
    const CliResult first = Run({"scan", project, "--redact"});
    ASSERT_EQ(first.status, 3) << first.err;
    const auto found = Findings(first.out);
    EXPECT_NE(first.out.find("Redacted screen 1\t"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Redacted screen 2\t"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("Redacted screen 3"), std::string::npos) << first.out;
    const auto redactions = [&] {
        int n = 0;
        for (int screen = 0; screen < 3; ++screen) {
            const TScreenMarks marks = Marks(screen);
            for (const TMark& m : marks.Others.Items()) n += m.Kind == TMarkKind::Redact;
        }
        return n;
    };
    const int areas = redactions();
    EXPECT_EQ(size_t(areas), found.size());
    // Covered now: nothing left to propose, and the areas are not added twice.
    const CliResult again = Run({"scan", project, "--redact"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(redactions(), areas);
}

TEST_F(CliScan, WithoutTheLanguageDataTheScanFailsAndSaysWhy) {
    TempDir empty;
    setenv("TESSDATA_PREFIX", empty.Path().c_str(), 1);
    const CliResult scan = Run({"scan", project});
    unsetenv("TESSDATA_PREFIX");
    EXPECT_EQ(scan.status, 1);
    EXPECT_NE(scan.err.find("tesseract-ocr-eng"), std::string::npos) << scan.err;
    EXPECT_EQ(Run({"scan", project, "4"}).status, 1);
    EXPECT_EQ(Run({"scan", project, "x"}).status, 2);
}

}  // namespace
}  // namespace kelpics
