// Publications with four uploads at once to the local WordPress (scripts/peers/wordpress.sh),
// over XML-RPC and over the REST API. Skipped when the peer's variables are not set, unless
// KELPICS_REQUIRE_PEERS is set: then they fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "model/kelPicsImages.h"
#include "platform/bitmap.h"
#include "platform/clock.h"
#include "platform/codecs.h"
#include "platform/http.h"
#include "publish/WordPressRestPublisher.h"
#include "render/xslPageBuilder.h"
#include "settings/publisherInfo.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

using kelpics::testutil::TempDir;

// Returns the variable's value, or an empty string when it is not set; a variable set to an empty
// value counts as unset too.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The seed shifts every channel, so each screen's PNG has different bytes and a mixed-up upload
// shows in the byte comparison at the end; seed 1 at (0,0) gives red 31, green 57, blue 0^0^1 = 1.
TBitmap32 Picture(int seed) {
    TBitmap32 b(64, 48);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.ScanLine(y)[x] = Color32(static_cast<uint8_t>((x * 7 + seed * 31) & 255),
                                       static_cast<uint8_t>((y * 3 + seed * 57) & 255),
                                       static_cast<uint8_t>((x ^ y ^ seed) & 255));
    return b;
}

// name becomes the suffix of the test's name; connection is the parameter the test runs with.
struct Way {
    const char* name;
    TBlogConnection connection;
};

class ParallelUploadsToTheBlog : public ::testing::TestWithParam<Way> {};

TEST_P(ParallelUploadsToTheBlog, EveryPictureGoesUpInScreenOrderAndThePostShowsThemAll) {
    // The REST run needs an application password variable instead of the account password, so the
    // third variable checked depends on this.
    const bool rest = GetParam().connection == TBlogConnection::Rest;
    for (const char* var : {"KELPICS_WP_URL", "KELPICS_WP_USER", rest ? "KELPICS_WP_APP_PASSWORD" : "KELPICS_WP_PASSWORD"})
        if (Env(var).empty()) {
            if (!Env("KELPICS_REQUIRE_PEERS").empty()) FAIL() << var << " is not set";
            GTEST_SKIP() << var << " is not set (start scripts/peers/wordpress.sh)";
        }
    // Twelve screens against four uploads at a time, so uploads overlap and the order checks below
    // mean something.
    constexpr int kScreens = 12;
    TempDir dir;
    TKelInstruction article;
    article.SetHeading("Twelve screens at once " + std::to_string(Now().ms));
    std::vector<std::string> bytes;
    for (int i = 1; i <= kScreens; ++i) {
        TKelScreen* s = article.Screens().Add();
        s->SetCaption("Step " + std::to_string(i));
        // The web image is named after the screen's id, and the file is written under that name
        // into dir, the folder given to the publisher.
        s->Pic().SetWebImage(s->Id() + ".png");
        // The encoded bytes are kept in screen order so each download can be compared with what
        // was written.
        bytes.push_back(codecs::EncodePng(Picture(i)));
        kelpics::testutil::WriteFile(dir / (s->Id() + ".png"), bytes.back());
    }
    auto info = CreatePublisherInfo(1, 3);
    auto* profile = dynamic_cast<TWordPressPublisherInfo*>(info.get());
    // The profile is used as a WordPress profile below; the assert stops the test before a null
    // pointer is used.
    ASSERT_NE(profile, nullptr);
    profile->SetHomePage(Env("KELPICS_WP_URL"));
    profile->Account().SetCredentials(Env("KELPICS_WP_USER"), Env("KELPICS_WP_PASSWORD"));
    profile->SetConnection(GetParam().connection);
    // Only the REST run gets the application password; the account credentials are set for both.
    if (rest) profile->SetAppPassword(Env("KELPICS_WP_APP_PASSWORD"));
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);

    TWordPressRestPublisher publisher(&article, dir.Path(), profile);
    EXPECT_EQ(publisher.ParallelUploads, 4);  // the profile's default
    publisher.SetLayoutItem(layouts.First());
    std::vector<std::string> progress;
    // The hook collects every progress text in the order the publisher reports it.
    publisher.ProgressHook = [&](TInternetTransfer*, const std::string& t) { progress.push_back(t); };
    publisher.DoPublish();
    EXPECT_EQ(publisher.UsedConnection(), rest ? "rest" : "xmlrpc");
    ASSERT_FALSE(publisher.GetResponse().PostId().empty());

    // "Uploading (i of n)" then "Uploaded as" for each screen, in screen order.
    std::vector<std::string> uploadLines;
    // rfind at position 0 keeps only lines starting with either prefix.
    for (const std::string& line : progress)
        if (line.rfind("Uploading image file", 0) == 0 || line.rfind("Uploaded as: ", 0) == 0) uploadLines.push_back(line);
    // Two lines per screen: 2 × 12 = 24.
    ASSERT_EQ(uploadLines.size(), 2u * kScreens);
    ASSERT_EQ(publisher.PublishedImages().size(), static_cast<size_t>(kScreens));
    for (int i = 0; i < kScreens; ++i) {
        // Each screen's "Uploading" line is followed directly by its own "Uploaded as" line; for i
        // = 2 the first reads "Uploading image file (3 of 12): step-3.png".
        EXPECT_EQ(uploadLines[2 * i],
                  "Uploading image file (" + std::to_string(i + 1) + " of 12): step-" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(uploadLines[2 * i + 1], "Uploaded as: " + publisher.PublishedImages()[i].Url);
    }
    // The post's page shows every screen's picture in screen order, each the uploaded bytes.
    http::Request page;
    page.url = publisher.GetResponse().PublishedUrl();
    const std::string html = http::Get(page).body;
    // Captures the src of each img tag whose address starts with http.
    const std::regex img("<img[^>]* src=\"(http[^\"]+)\"");
    int shown = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), img); it != std::sregex_iterator(); ++it) {
        // Stops after twelve matches, so images later in the page are not compared.
        if (shown == kScreens) break;
        const std::string src = (*it)[1].str();
        // Only pictures under /wp-content/uploads/ count; other images on the page are skipped
        // without advancing shown.
        if (src.find("/wp-content/uploads/") == std::string::npos) continue;
        EXPECT_EQ(src, publisher.PublishedImages()[shown].Url);
        http::Request get;
        get.url = src;
        // Each picture is downloaded and must equal the bytes encoded for the same screen.
        EXPECT_TRUE(http::Get(get).body == bytes[static_cast<size_t>(shown)]) << "screen " << shown + 1 << ": " << src;
        ++shown;
    }
    EXPECT_EQ(shown, kScreens);
}

// Two instances, named by Way::name, so results read as …/XmlRpc and …/Rest.
INSTANTIATE_TEST_SUITE_P(Peer, ParallelUploadsToTheBlog,
                         ::testing::Values(Way{"XmlRpc", TBlogConnection::XmlRpc}, Way{"Rest", TBlogConnection::Rest}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpics
