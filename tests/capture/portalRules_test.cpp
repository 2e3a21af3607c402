// Screen shots through the desktop portal, the rules on their own: which way a shot is taken,
// and which of the portal's files are read.
#include "capture/portalRules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kelpics {
namespace {

using camera::TShotPath;

// Per the cases, KELPICS_CAPTURE set to x11 or portal decides alone and any other value is
// ignored; otherwise a non-empty WAYLAND_DISPLAY or a "wayland" session type gives the portal, and
// anything else gives X11, even without DISPLAY.
TEST(PortalRules, TheSessionChoosesTheWayAndTheVariableForcesIt) {
    struct Case {
        std::map<std::string, std::string> env;
        TShotPath expected;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, TShotPath::X11},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, TShotPath::Portal},
        {{{"XDG_SESSION_TYPE", "wayland"}}, TShotPath::Portal},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", ""}}, TShotPath::X11},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"KELPICS_CAPTURE", "x11"}}, TShotPath::X11},
        {{{"DISPLAY", ":0"}, {"KELPICS_CAPTURE", "portal"}}, TShotPath::Portal},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"KELPICS_CAPTURE", "something"}}, TShotPath::Portal},
    };
    for (const auto& c : cases) {
        // Looks each name up in the case's map and answers nullptr for a name the map lacks, as
        // getenv does for an unset variable.
        const auto env = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(camera::ChooseShotPath(env), c.expected);
    }
}

// AcceptedPortalFile gives a path only for a file URI with no host or localhost that decodes, with
// no step up even when escaped, to a path under the given folders, and that names a file which
// exists and whose owner is id 1000.
TEST(PortalRules, OnlyAFileOfTheUsersOwnInTheirFoldersIsRead) {
    const camera::TUserFolders folders{1000, "/home/ann", "/run/user/1000", "/tmp"};
    const std::map<std::string, unsigned> files{{"/tmp/out.png", 1000},
                                                {"/home/ann/Pictures/s.png", 1000},
                                                {"/run/user/1000/shot.png", 1000},
                                                {"/tmp/other.png", 1001},
                                                {"/etc/passwd", 0},
                                                {"/home/ann/a b.png", 1000}};
    // The owner's id of each listed path, and nullopt for any other path, so an unlisted file
    // counts as missing.
    const auto owner = [&](const std::string& path) -> std::optional<unsigned> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    const struct {
        const char* uri;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"file:///tmp/out.png", "/tmp/out.png"},
        {"file://localhost/tmp/out.png", "/tmp/out.png"},
        {"file:///home/ann/Pictures/s.png", "/home/ann/Pictures/s.png"},
        {"file:///home/ann/a%20b.png", "/home/ann/a b.png"},
        {"file:///run/user/1000/shot.png", "/run/user/1000/shot.png"},
        {"file:///tmp/other.png", nullptr},          // another user's
        {"file:///etc/passwd", nullptr},             // outside the user's folders
        {"file:///tmp/../etc/passwd", nullptr},      // a step up
        {"file:///tmp/%2e%2e/etc/passwd", nullptr},  // an escaped step up
        {"file:///tmp/x%2f..%2fetc", nullptr},       // an escaped separator
        {"file:///tmp/missing.png", nullptr},        // no such file
        {"http://127.0.0.1/out.png", nullptr},       // not a file
        {"file://otherhost/tmp/out.png", nullptr},   // another machine's
        {"file:///tmp/out.png?x=1", nullptr},
        {"file:///tmp", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = camera::AcceptedPortalFile(c.uri, folders, owner);
        if (c.path) {
            ASSERT_TRUE(path) << c.uri;
            EXPECT_EQ(*path, c.path) << c.uri;
        } else {
            // value_or shows the path that was wrongly accepted in the failure message.
            EXPECT_FALSE(path) << c.uri << " gave " << path.value_or("");
        }
    }
    // PortalFileIsOurs accepts files under /tmp and the runtime folder, but not a file in the
    // user's Pictures.
    EXPECT_TRUE(camera::PortalFileIsOurs("/tmp/out.png", folders));
    // A temporary folder of the user's own elsewhere: the system's still holds the portal's file.
    const camera::TUserFolders ownTemp{1000, "/home/ann", "/run/user/1000", "/home/ann/tmp"};
    // With the temp folder set to /home/ann/tmp, a file in /tmp is still read and still counts as
    // ours.
    EXPECT_EQ(camera::AcceptedPortalFile("file:///tmp/out.png", ownTemp, owner).value_or(""), "/tmp/out.png");
    EXPECT_TRUE(camera::PortalFileIsOurs("/tmp/out.png", ownTemp));
    EXPECT_TRUE(camera::PortalFileIsOurs("/run/user/1000/shot.png", folders));
    EXPECT_FALSE(camera::PortalFileIsOurs("/home/ann/Pictures/s.png", folders)) << "the user's own screen shot stays";
}

}  // namespace
}  // namespace kelpics
