// The layer check (scripts/check-layers.sh) run on small trees of its own: an include that runs
// upward between the folders, and Qt in a part that builds without it, are found; what the
// layers allow passes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil.h"

namespace kelpics {
namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

const std::string kScript = std::string(KELPICS_TEST_DATA_DIR) + "/../../scripts/check-layers.sh";

struct TCheck {
    int status = -1;
    std::string output;
};

// Runs the check on a tree of the files given (path, text) beside a copy of the script.
TCheck RunOn(const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir dir;
    fs::create_directories(dir / "scripts");
    fs::copy_file(kScript, dir / "scripts/check-layers.sh");
    fs::permissions(dir / "scripts/check-layers.sh", fs::perms::owner_all);
    for (const auto& [path, text] : files) {
        fs::create_directories(fs::path(dir / path).parent_path());
        WriteFile(dir / path, text);
    }
    TCheck check;
    FILE* pipe = popen(("'" + dir / "scripts/check-layers.sh" + "' 2>&1").c_str(), "r");
    if (!pipe) return check;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) check.output.append(buffer, n);
    const int status = pclose(pipe);
    check.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return check;
}

TEST(LayerCheck, FindsUpwardIncludesAndQtWhereNoneMayBe) {
    // A tree the layers allow: the recorder over the capture, the window over both, Qt in the
    // windows and the forms.
    const std::vector<std::pair<std::string, std::string>> allowed = {
        {"platform/text.h", "#include <string>\n"},
        {"capture/cameraRules.h", "#include \"platform/text.h\"\n"},
        {"capture/screenGrab.h", "#include <QImage>\n#include \"capture/cameraRules.h\"\n"},
        {"recorder/clickListener.h", "#include <QObject>\n#include \"capture/screenGrab.h\"\n"},
        {"dialogs/loginDialog.h", "#include \"platform/text.h\"\n"},
        {"dialogs/loginForm.h", "#include <QDialog>\n#include \"dialogs/loginDialog.h\"\n"},
        {"gui/mainWindow.h", "#include <QWidget>\n#include \"recorder/clickListener.h\"\n"},
    };
    const TCheck clean = RunOn(allowed);
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(clean.output.find("upward include:"), std::string::npos) << clean.output;
    EXPECT_EQ(clean.output.find("Qt below the window:"), std::string::npos) << clean.output;

    const struct {
        const char* what;
        std::pair<std::string, std::string> file;  // added to the allowed tree
        const char* found;
    } faults[] = {
        {"the recorder uses the window",
         {"recorder/stepRecorder.h", "#include \"gui/mainWindow.h\"\n"},
         "upward include: recorder/stepRecorder.h:#include \"gui/mainWindow.h\""},
        {"the capture uses the recorder",
         {"capture/frozenCamera.h", "#include \"recorder/clickListener.h\"\n"},
         "upward include: capture/frozenCamera.h:#include \"recorder/clickListener.h\""},
        {"the core uses the recorder",
         {"editor/steps.h", "#include \"recorder/clickListener.h\"\n"},
         "upward include: editor/steps.h:#include \"recorder/clickListener.h\""},
        {"Qt in the capture's rules",
         {"capture/portalRules.h", "#include <QString>\n"},
         "Qt below the window: capture/portalRules.h:#include <QString>"},
        {"Qt in a dialog's rules",
         {"dialogs/newCategory.cpp", "#include <QString>\n"},
         "Qt below the window: dialogs/newCategory.cpp:#include <QString>"},
        {"Qt in the core", {"model/marks.h", "#include <QRect>\n"}, "Qt below the window: model/marks.h:#include <QRect>"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        std::vector<std::pair<std::string, std::string>> tree = allowed;
        tree.push_back(f.file);
        const TCheck check = RunOn(tree);
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_NE(check.output.find(f.found), std::string::npos) << check.output;
    }
}

}  // namespace
}  // namespace kelpics
