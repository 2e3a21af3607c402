// Text recognition and the private-data rules, measured.
//
//   textRecognition_bench [IMAGES_DIR]
//
// 1. Reading a 1920 x 1080 screen shot (tests/data/images/desktop-wallpaper-apps-1920x1080.png)
//    on one core: our reader (one pass, small lines again at 3x) next to one pass of the
//    `tesseract` command on the same picture (OMP_THREAD_LIMIT=1), median of 5 rounds each.
// 2. Finding: the planted pictures of tests/data/images/planted/ (planted.txt gives each
//    item's kind and box); recall = planted items found (kind right, box covering the text),
//    precision = proposals that lie on a planted item. Misses and false proposals are listed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "editor/privateData.h"
#include "editor/textRecognition.h"
#include "model/kelPicsImages.h"

using namespace kelpics;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TPlanted {
    std::string image, kind, text;
    int x = 0, y = 0, w = 0, h = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // One core: Tesseract's OpenMP threads are capped when libgomp loads, so the benchmark
    // starts itself again with the cap in its environment (the command inherits it).
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    const std::string images = argc > 1 ? argv[1] : std::string(KELPICS_SOURCE_DIR) + "/tests/data/images";
    TTextReader reader;
    if (!reader.Available()) {
        std::fprintf(stderr, "%s\n", kNoTextRecognition);
        return 1;
    }

    // 1. Speed.
    const std::string shot = images + "/desktop-wallpaper-apps-1920x1080.png";
    const auto picture = LoadImageFile(shot);
    if (!picture) return 1;
    constexpr int kRounds = 5;
    std::vector<double> ours, oursCpu, command;
    size_t words = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto t = std::chrono::steady_clock::now();
        const double cpu0 = CpuSeconds();
        const auto text = reader.Read(*picture);
        ours.push_back(Seconds(t));
        oursCpu.push_back(CpuSeconds() - cpu0);
        words = 0;
        for (const auto& l : text->Lines) words += l.Words.size();
        t = std::chrono::steady_clock::now();
        const std::string cmd = "tesseract '" + shot + "' stdout >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "the tesseract command failed (install tesseract-ocr)\n");
            return 1;
        }
        command.push_back(Seconds(t));
    }
    std::printf("1920x1080 shot, one core, median of %d: ours %.2f s (%zu words), tesseract command %.2f s, ratio %.2f\n",
                kRounds, Median(ours), words, Median(command), Median(ours) / Median(command));
    std::printf("  ours: processor time %.2f s (one core: about the wall time)\n", Median(oursCpu));
    std::printf("  ours: best %.2f worst %.2f; command: best %.2f worst %.2f\n", *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), *std::min_element(command.begin(), command.end()),
                *std::max_element(command.begin(), command.end()));

    // 2. Finding.
    std::map<std::string, std::vector<TPlanted>> planted;
    std::ifstream in(images + "/planted/planted.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TPlanted p;
        std::string box;
        std::getline(s, p.image, '\t'), std::getline(s, p.kind, '\t'), std::getline(s, box, '\t'), std::getline(s, p.text);
        if (std::sscanf(box.c_str(), "%d,%d,%d,%d", &p.x, &p.y, &p.w, &p.h) == 4) planted[p.image].push_back(p);
    }
    const TOwnAccount nobody{"nobody-here", "/home/nobody-here", "no-such-host"};
    int items = 0, found = 0, proposals = 0, onPlanted = 0;
    for (const auto& [image, list] : planted) {
        const auto pic = LoadImageFile(images + "/planted/" + image);
        const auto text = reader.Read(*pic);
        const auto findings = FindPrivateData(*text, nobody);
        for (const TPlanted& p : list) {
            ++items;
            bool hit = false;
            for (const auto& f : findings)
                hit = hit || (PrivateKindName(f.Kind) == p.kind && f.X <= p.x && f.Y <= p.y && f.X + f.W >= p.x + p.w &&
                              f.Y + f.H >= p.y + p.h);
            if (hit)
                ++found;
            else
                std::printf("  missed: %s: %s \"%s\"\n", image.c_str(), p.kind.c_str(), p.text.c_str());
        }
        for (const auto& f : findings) {
            ++proposals;
            bool on = false;
            for (const TPlanted& p : list)
                on = on || (f.X < p.x + p.w && p.x < f.X + f.W && f.Y < p.y + p.h && p.y < f.Y + f.H);
            if (on)
                ++onPlanted;
            else
                std::printf("  not planted: %s: %s \"%s\"\n", image.c_str(), PrivateKindName(f.Kind), f.Text.c_str());
        }
    }
    std::printf("planted set: %d pictures, %d items: recall %d/%d = %.1f %%, precision %d/%d = %.1f %%\n",
                int(planted.size()), items, found, items, 100.0 * found / std::max(1, items), onPlanted, proposals,
                100.0 * onPlanted / std::max(1, proposals));
    return 0;
}
