/*
 * Checks the table of environment variables and the rules for reading them. Each entry must be
 * unique, described and reachable by its id and its name. `Value`, `WebAddress` and `Raw` must
 * read one variable as the cases below expect, and `ByName` must answer only for names in the
 * table. The source folders are also scanned for direct environment reads, and the developers'
 * guide must list every name. `ScopedEnv` sets or unsets a variable for its own scope, so the
 * cases do not leak into each other.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace kelpics::environment {
namespace {

using kelpics::testutil::ReadFile;
using kelpics::testutil::ScopedEnv;

// Two folder levels above the test data folder. The scan and the guide lookup below resolve every
// path from here.
const std::filesystem::path kSourceDir = std::filesystem::path(KELPICS_TEST_DATA_DIR).parent_path().parent_path();

TEST(Environment, TableNamesEachVariableOnceWithItsMeaning) {
    std::set<std::string> names;
    for (const TVariableInfo& v : Variables()) {
        EXPECT_TRUE(names.insert(v.Name).second) << v.Name << " is in the table twice";
        EXPECT_GT(std::strlen(v.Meaning), 10u) << v.Name << " has no meaning written";
        // Compared by address, so `Info` and `Find` must hand back the table entry itself.
        EXPECT_EQ(&Info(v.Id), &v) << v.Name;
        EXPECT_EQ(Find(v.Name), &v) << v.Name;
    }
    EXPECT_EQ(Find("KELPICS_NOT_A_VARIABLE"), nullptr);
    EXPECT_EQ(Find(nullptr), nullptr);
}

TEST(Environment, ValuesAreReadAsTheirTypeSays) {
    struct Case {
        const char* set;  // nullptr: unset
        std::optional<std::string> value;
        std::optional<std::string> webAddress;
    };
    // An empty value reads as unset for `Value`, yet `Raw` still reports it set. `WebAddress`
    // trims surrounding blanks and takes http or https in any case, but only with something after
    // the scheme.
    const std::vector<Case> cases = {
        {nullptr, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/srv/kelpics", "/srv/kelpics", std::nullopt},
        {"https://example.org/a/", "https://example.org/a/", "https://example.org/a/"},
        {"  http://127.0.0.1:8080/ \n", "  http://127.0.0.1:8080/ \n", "http://127.0.0.1:8080/"},
        {"HTTPS://Example.org", "HTTPS://Example.org", "HTTPS://Example.org"},
        {"https://", "https://", std::nullopt},
        {"http://", "http://", std::nullopt},
        {"ftp://example.org/", "ftp://example.org/", std::nullopt},
        {"javascript:alert(1)", "javascript:alert(1)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set ? c.set : "(unset)");
        ScopedEnv env("KELPICS_TUTORIAL_URL", c.set);
        EXPECT_EQ(Value(TVariable::TutorialUrl), c.value);
        EXPECT_EQ(WebAddress(TVariable::TutorialUrl), c.webAddress);
        EXPECT_EQ(Raw(TVariable::TutorialUrl) != nullptr, c.set != nullptr);
    }
}

TEST(Environment, LookUpByNameAnswersOnlyForTheTablesNames) {
    ScopedEnv inTable("KELPICS_CAPTURE", "portal");
    ScopedEnv notInTable("KELPICS_ENVIRONMENT_TEST_OTHER", "x11");
    ASSERT_NE(ByName("KELPICS_CAPTURE"), nullptr);
    EXPECT_STREQ(ByName("KELPICS_CAPTURE"), "portal");
    EXPECT_EQ(ByName("KELPICS_ENVIRONMENT_TEST_OTHER"), nullptr);
    EXPECT_EQ(ByName(nullptr), nullptr);
    // Declared last, so it is undone first and the variable is back to "portal" before `inTable`
    // restores it.
    ScopedEnv unset("KELPICS_CAPTURE", nullptr);
    EXPECT_EQ(ByName("KELPICS_CAPTURE"), nullptr);
}

// The programs read the environment through the table alone: a getenv anywhere else would
// be a variable nobody documents.
TEST(Environment, OnlyTheTableReadsTheEnvironment) {
    // Matches getenv, std::getenv, secure_getenv, qgetenv, any qEnvironmentVariable call and the
    // word environ.
    const std::regex read(R"(\b(std::)?(secure_)?getenv\s*\(|\bqgetenv\s*\(|\bqEnvironmentVariable\w*\s*\(|\benviron\b)");
    std::vector<std::string> readers;
    size_t files = 0;
    for (const char* folder : {"app", "capture", "cli", "dialogs", "editor", "gui", "model", "platform", "projects",
                               "publish", "recorder", "render", "settings"}) {
        const std::filesystem::path dir = kSourceDir / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            // Still counted in `files`; only the table's own source may read the environment.
            if (entry.path() == kSourceDir / "platform" / "environment.cpp") continue;
            // The pattern is tried only on the lines that hold one of its words.
            std::istringstream lines(ReadFile(entry.path().string()));
            for (std::string line; std::getline(lines, line);) {
                // Every alternative of the pattern contains "env" or "Env", so this prefilter
                // drops no match.
                if (line.find("env") == std::string::npos && line.find("Env") == std::string::npos) continue;
                if (std::regex_search(line, read)) {
                    readers.push_back(entry.path().lexically_relative(kSourceDir).string());
                    // One match is enough to list the file, and it is listed once.
                    break;
                }
            }
        }
    }
    // Guards against a wrong `kSourceDir`, where an empty scan would otherwise pass.
    EXPECT_GT(files, 100u) << "the sources were not found under " << kSourceDir;
    EXPECT_EQ(readers, std::vector<std::string>{}) << "read the environment through platform/environment.h";
}

TEST(Environment, DevelopersGuideListsEveryVariable) {
    const std::string guide = ReadFile((kSourceDir / "docs" / "HACKING.md").string());
    ASSERT_FALSE(guide.empty());
    // The name must appear in backticks, so a mention in running prose does not count.
    for (const TVariableInfo& v : Variables())
        EXPECT_NE(guide.find("`" + std::string(v.Name) + "`"), std::string::npos) << v.Name << " is not in docs/HACKING.md";
}

}  // namespace
}  // namespace kelpics::environment
