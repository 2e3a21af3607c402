// Publishes an article of 20 screens (web images of 20-60 KB) to the local test blog and
// prints the time; run it under /usr/bin/time -v for the peak memory. bench/publish.sh runs
// it next to bench/publish_python.py, which makes the same calls.
//   publishArticle FOLDER [xmlrpc|rest]   (the images are written there too, for the Python
//   script; rest takes the application password in KELPICS_WP_APP_PASSWORD)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "projects/projects.h"
#include "platform/bitmap.h"
#include "platform/codecs.h"
#include "platform/folders.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"

using namespace kelpics;

int main(int argc, char** argv) {
    const char* url = std::getenv("KELPICS_WP_URL");
    if (argc < 2 || !url) {
        std::fprintf(stderr, "usage: KELPICS_WP_URL=... publishArticle FOLDER\n");
        return 2;
    }
    const std::string folder = folders::IncludeTrailingSeparator(argv[1]);
    const std::string connection = argc > 2 ? argv[2] : "xmlrpc";
    const char* appPassword = std::getenv("KELPICS_WP_APP_PASSWORD");
    if (connection == "rest" && !appPassword) {
        std::fprintf(stderr, "rest needs KELPICS_WP_APP_PASSWORD\n");
        return 2;
    }
    folders::ForceDirectories(folder);
    TKelPicsSettings settings(folder);
    settings.Load();
    auto p = settings.Publishers().NewProfile(1);
    p->SetTitle("bench");
    p->SetHomePage(url);
    p->Account().SetCredentials(std::getenv("KELPICS_WP_USER"), std::getenv("KELPICS_WP_PASSWORD"));
    TPublisherInfo* profile = settings.Publishers().Add(std::move(p));
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile)) {
        blog->SetConnection(connection == "rest" ? TBlogConnection::Rest : TBlogConnection::XmlRpc);
        if (connection == "rest") blog->SetAppPassword(appPassword);
    }
    TKelPicsProjectList list(folder);
    TKelPicsProject* project = list.NewProject();
    project->SetTitle("Benchmark article");
    project->Settings().SetPubInfo(profile->Id());
    project->Save();
    std::mt19937 rng(7);
    size_t total = 0;
    for (int i = 0; i < 20; ++i) {
        // A screen-shot-like picture: flat areas with some noise, 20-60 KB as JPEG.
        TBitmap32 b(480, 320);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const int v = ((x / 40 + y / 30 + i) % 3) * 60 + static_cast<int>(rng() % (8 + 2 * i));
                b.ScanLine(y)[x] = Color32(static_cast<uint8_t>(v), static_cast<uint8_t>(v + 20), 200);
            }
        TKelScreen* s = project->Instruction().Screens().Add();
        s->SetCaption("Screen " + std::to_string(i + 1));
        s->Pic().SetWebImage(s->Id() + ".jpg");
        const std::string bytes = codecs::EncodeJpeg(b);
        total += bytes.size();
        FILE* f = std::fopen(project->PathInFolder(s->Pic().WebImage()).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    project->Save();
    std::printf("images: %zu bytes in all, in %s\n", total, project->Folder().c_str());

    TMainThreadQueue main;
    bool finished = false;
    std::string error;
    project->OnError = [&](const std::string& t) { error = t; };
    project->OnFinished = [&] { finished = true; };
    const auto start = std::chrono::steady_clock::now();
    project->Publish(settings, false, main);
    main.PumpUntil([&] { return finished; }, 600000);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!error.empty()) {
        std::fprintf(stderr, "failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("ours (%s): 20 images, %.1f ms, %s\n", connection.c_str(), ms, project->PublishedUrl().c_str());

    // The same article again after one caption changed: the post is updated, no image is
    // uploaded again.
    project->Instruction().Screens()[7]->SetCaption("Screen 8, reworded");
    finished = false;
    const auto again = std::chrono::steady_clock::now();
    project->Publish(settings, false, main);
    main.PumpUntil([&] { return finished; }, 600000);
    const double updateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - again).count();
    auto* blog = dynamic_cast<TWordPressPublisher*>(project->Publisher());
    if (!error.empty() || !blog || !blog->GetResponse().Updated()) {
        std::fprintf(stderr, "the update failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("ours (%s): update after one caption changed, %.1f ms (%.2f x the first publication), %s\n",
                connection.c_str(), updateMs, updateMs / ms, project->PublishedUrl().c_str());
    return 0;
}
