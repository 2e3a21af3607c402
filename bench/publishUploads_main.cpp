// A publication of many screens (default 100, web images of 20-60 KB) to the local test blog,
// as before (one picture after another, a new connection for every call) and as now (four
// pictures at once on kept-alive connections), in turns, three rounds each.
//   publishUploads [SCREENS] [xmlrpc|rest]   (rest takes the application password in
//   KELPICS_WP_APP_PASSWORD); bench/publishUploads.sh runs it against the peer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "model/kelPicsImages.h"
#include "platform/bitmap.h"
#include "platform/codecs.h"
#include "platform/folders.h"
#include "publish/WordPressRestPublisher.h"
#include "render/xslPageBuilder.h"
#include "settings/publisherInfo.h"

using namespace kelpics;

// Writes the screens' web images into a new temporary folder, builds one WordPress profile from
// the environment, then times DoPublish three rounds over, each round running the serial setup
// before the parallel one.
int main(int argc, char** argv) {
    const char* url = std::getenv("KELPICS_WP_URL");
    // A count that is not a number or is below one becomes one screen, e.g. "abc" gives atoi 0 and
    // std::max makes it 1.
    const int screens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const std::string connection = argc > 2 ? argv[2] : "xmlrpc";
    const char* appPassword = std::getenv("KELPICS_WP_APP_PASSWORD");
    // Only rest needs the application password; any connection other than "rest" is set up as
    // XML-RPC further down.
    if (!url || (connection == "rest" && !appPassword)) {
        std::fprintf(stderr, "usage: KELPICS_WP_URL=... publishUploads [SCREENS] [xmlrpc|rest]\n");
        return 2;
    }
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/kelpics-bench-XXXXXX";
    const std::string folder = folders::IncludeTrailingSeparator(mkdtemp(pattern));
    TKelInstruction article;
    article.SetHeading("Benchmark of uploads");
    // A fixed seed gives the same pictures, and so the same bytes to upload, on every run.
    std::mt19937 rng(7);
    size_t total = 0;
    for (int i = 0; i < screens; ++i) {
        TBitmap32 b(480, 320);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                // The noise modulus repeats every 20 screens, staying between 8 and 46 (e.g.
                // screen 23 uses 8 + 2 * 3 = 14), so the JPEG sizes stay in the same range for any
                // screen count.
                const int v = ((x / 40 + y / 30 + i) % 3) * 60 + static_cast<int>(rng() % (8 + 2 * (i % 20)));
                b.ScanLine(y)[x] = Color32(static_cast<uint8_t>(v), static_cast<uint8_t>(v + 20), 200);
            }
        TKelScreen* s = article.Screens().Add();
        s->SetCaption("Screen " + std::to_string(i + 1));
        s->Pic().SetWebImage(s->Id() + ".jpg");
        const std::string bytes = codecs::EncodeJpeg(b);
        total += bytes.size();
        // Each image lands directly in the temporary folder under the name set as the screen's web
        // image, which is where the publisher is given to look.
        FILE* f = std::fopen((folder + s->Pic().WebImage()).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::printf("%d images, %zu bytes in all, over %s\n", screens, total, connection.c_str());
    auto info = CreatePublisherInfo(1, 1);
    auto* profile = dynamic_cast<TWordPressPublisherInfo*>(info.get());
    profile->SetHomePage(url);
    profile->Account().SetCredentials(std::getenv("KELPICS_WP_USER"), std::getenv("KELPICS_WP_PASSWORD"));
    profile->SetConnection(connection == "rest" ? TBlogConnection::Rest : TBlogConnection::XmlRpc);
    if (connection == "rest") profile->SetAppPassword(appPassword);
    TLayoutCollection layouts;
    AddBuiltInLayouts(layouts);

    std::vector<double> before, now;
    for (int round = 0; round < 3; ++round)
        for (const bool parallel : {false, true}) {
            // A new publisher for every run, so nothing it keeps from one publication is reused by
            // the next.
            TWordPressRestPublisher publisher(&article, folder, profile);
            publisher.SetLayoutItem(layouts.First());
            // The serial setup is one upload at a time with no kept-alive connection; the parallel
            // one is four uploads at a time on kept-alive connections.
            publisher.ParallelUploads = parallel ? 4 : 1;
            publisher.KeepAlive = parallel;
            const auto start = std::chrono::steady_clock::now();
            try {
                publisher.DoPublish();
            } catch (const Exception& e) {
                std::fprintf(stderr, "failed: %s\n", e.what());
                return 1;
            }
            // Only DoPublish is timed; making the images and the profile is left out.
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (parallel ? now : before).push_back(ms);
            std::printf("round %d, %s: %.0f ms, %s\n", round + 1,
                        parallel ? "4 at once, kept alive" : "one after another, a connection each", ms,
                        publisher.GetResponse().PublishedUrl().c_str());
        }
    // With three runs per setup, index 1 of the sorted times is the median, e.g. 900, 850, 1000
    // sorts to 850, 900, 1000 and gives 900.
    std::sort(before.begin(), before.end());
    std::sort(now.begin(), now.end());
    std::printf("median: before %.0f ms, now %.0f ms, now / before = %.2f (goal at most 0.40)\n", before[1], now[1],
                now[1] / before[1]);
    std::filesystem::remove_all(folder);
    return 0;
}
