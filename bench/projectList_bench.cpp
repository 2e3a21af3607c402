// The project list of a heavy user: 5,000 projects. Our Load + RecentHtml + Save, side by side
// with a plain libxml2 parse-and-walk of the same file.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "projects/projects.h"
#include "platform/folders.h"

namespace {

constexpr int kProjects = 5000;

// Made once and shared by every benchmark. If KELPICS_BENCH_DIR holds a projects.xml, that folder
// is used as it stands. Otherwise the 5,000 projects are written there when the variable is set,
// or to a fresh temporary folder when it is not.
const std::string& DataFolder() {
    static const std::string folder = [] {
        // KELPICS_BENCH_DIR keeps the made-up data between runs (for profiling).
        if (const char* keep = getenv("KELPICS_BENCH_DIR")) {
            std::string dir = std::string(keep) + "/";
            if (kelpics::folders::FileExists(dir + "projects.xml")) return dir;
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelpics-bench-XXXXXX").string();
        std::string dir = std::string(mkdtemp(tmpl.data())) + "/";
        if (const char* keep = getenv("KELPICS_BENCH_DIR")) {
            dir = std::string(keep) + "/";
            kelpics::folders::ForceDirectories(dir);
        }
        kelpics::TKelPicsProjectList list(dir);
        // Project i gets i % 7 screens (0 to 6) before its Save. Every third project then gets
        // post details with a published address, after that Save and before the list's Save.
        for (int i = 0; i < kProjects; ++i) {
            kelpics::TKelPicsProject* p = list.NewProject();
            p->SetTitle("How to configure feature number " + std::to_string(i) + " & friends");
            for (int s = 0; s < i % 7; ++s) p->Instruction().Screens().Add();
            p->Save();
            if (i % 3 == 0) {
                p->PostDetails().Title = p->Title();
                p->PostDetails().HomePage = "http://127.0.0.1/";
                p->PostDetails().PublishedUrl = "http://127.0.0.1/?p=" + std::to_string(i);
            }
        }
        list.Save();
        return dir;
    }();
    return folder;
}

// Each iteration uses a new list object on the same folder to load, build the recent HTML and
// save. The counter reports the size of the last HTML.
void BM_ProjectList_LoadRecentHtmlSave(benchmark::State& state) {
    const std::string& dir = DataFolder();
    size_t bytes = 0;
    for (auto _ : state) {
        kelpics::TKelPicsProjectList list(dir);
        list.Load();
        const std::string html = list.RecentHtml();
        list.Save();
        bytes = html.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ProjectList_LoadRecentHtmlSave)->Unit(benchmark::kMillisecond);

void BM_ProjectList_LoadOnly(benchmark::State& state) {
    const std::string& dir = DataFolder();
    for (auto _ : state) {
        kelpics::TKelPicsProjectList list(dir);
        list.Load();
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_ProjectList_LoadOnly)->Unit(benchmark::kMillisecond);

// The list is loaded once outside the loop, so only RecentHtml is timed.
void BM_ProjectList_RecentHtmlOnly(benchmark::State& state) {
    kelpics::TKelPicsProjectList list(DataFolder());
    list.Load();
    for (auto _ : state) benchmark::DoNotOptimize(list.RecentHtml().size());
}
BENCHMARK(BM_ProjectList_RecentHtmlOnly)->Unit(benchmark::kMillisecond);

void BM_ProjectList_SaveOnly(benchmark::State& state) {
    kelpics::TKelPicsProjectList list(DataFolder());
    list.Load();
    for (auto _ : state) list.Save();
}
BENCHMARK(BM_ProjectList_SaveOnly)->Unit(benchmark::kMillisecond);

// Recurses over siblings and children and reads every element's attribute values. This gives a
// baseline of a parse that touches each value once.
void Walk(xmlNodePtr node, size_t& count) {
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            count += v ? 1 : 0;
            xmlFree(v);
        }
        Walk(n->children, count);
    }
}

void BM_Libxml2_ParseAndWalk(benchmark::State& state) {
    const std::string file = DataFolder() + "projects.xml";
    for (auto _ : state) {
        // XML_PARSE_NONET, as in the libxslt benchmark, keeps the parse off the network.
        xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
        size_t count = 0;
        Walk(xmlDocGetRootElement(doc), count);
        xmlFreeDoc(doc);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_Libxml2_ParseAndWalk)->Unit(benchmark::kMillisecond);

}  // namespace

// A custom main so the data can be removed after all runs. It stays when KELPICS_BENCH_DIR is set.
// If no benchmark ran, the DataFolder call builds the data first.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!getenv("KELPICS_BENCH_DIR")) std::filesystem::remove_all(DataFolder());
    return 0;
}
