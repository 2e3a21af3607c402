// The preview page of a long article: 200 screens, each with a caption, an image and a few
// lines of annotation with some HTML. Our whole build (source document, sanitizing, layout
// transform, preview transform, insertion) side by side with a single transform of the same
// source document by the same layout stylesheet: by the xsltproc program, as a user would run
// it, and by libxslt in process (parse, compile, transform, serialize).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "render/xslPageBuilder.h"

// environ is handed to posix_spawn, so xsltproc runs with this process's environment.
extern char** environ;

namespace {

constexpr int kScreens = 200;

// Built once on first call and shared by every benchmark, so its construction is never timed. Each
// annotation mixes allowed tags, a link, a script element, a bare & and <, and CR LF line breaks.
// Every third screen's picture is 200 wide and the others 640. Odd i give ".png" and even i give
// ".jpg".
const kelpics::TKelInstruction& Article() {
    static const kelpics::TKelInstruction article = [] {
        kelpics::TKelInstruction a;
        a.SetHeading("Configuring the mail client & calendar, step by step");
        a.SetTags("mail, calendar, howto");
        for (int i = 0; i < kScreens; ++i) {
            kelpics::TKelScreen* s = a.Screens().Add();
            s->SetCaption("Step " + std::to_string(i + 1) + ": open the \"Accounts\" page");
            s->SetAnnotation(
                "Click <b>Add account</b> and type the server name, e.g. <code>mail.example.org</code>.\r\n"
                "Then press <i>Next</i> & wait until the <a href=\"http://127.0.0.1/help\">check</a> "
                "is done. Ignore <script>alert(1)</script> warnings.\r\nNote: port 993 < 995.");
            s->Pic().SetWidth(i % 3 == 0 ? 200 : 640);
            s->Pic().SetHeight(400);
            s->Pic().SetWebImage(s->Id() + (i % 2 ? ".png" : ".jpg"));
        }
        return a;
    }();
    return article;
}

// The built-in layouts, built once. The benchmark arguments index into this collection.
const kelpics::TLayoutCollection& Layouts() {
    static const kelpics::TLayoutCollection layouts = [] {
        kelpics::TLayoutCollection l;
        kelpics::AddBuiltInLayouts(l);
        return l;
    }();
    return layouts;
}

void GiveFileAddresses(kelpics::TXslInstructionPageBuilder& b) {
    b.SetOnImageSource([](kelpics::TXslInstructionPageBuilder&, const std::string& file) {
        return "file:///home/user/.local/share/KelPics/Project12/" + file;
    });
}

// The source document and the layout stylesheet, as files, for the other two.
struct Files {
    // dir ends with '/', and source and layout are file paths inside it. sourceText and layoutText
    // hold the same contents in memory for the in-process transform.
    std::string dir, source, sourceText, layout, layoutText;
};

// Removed with everything in them when the program ends.
struct AllFiles {
    // One slot per layout argument, 0 to 2. As a function-local static, it is destroyed at program
    // exit and removes each folder that was made.
    Files files[3];
    ~AllFiles() {
        std::error_code ec;
        for (const Files& f : files)
            if (!f.dir.empty()) std::filesystem::remove_all(f.dir, ec);
    }
};

// On first use for a layout, a preview builder builds the page in a fresh temporary folder. Its
// source document is kept as text together with the layout's stylesheet, and both are written as
// files. Later calls return the same entry. This build sets no maximum width.
const Files& SourceFiles(int layout) {
    static AllFiles all;
    Files& f = all.files[layout];
    if (f.dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelpics-bench-XXXXXX").string();
        f.dir = std::string(mkdtemp(tmpl.data())) + "/";
        kelpics::TXslPreviewPageBuilder b(Article());
        GiveFileAddresses(b);
        b.SetLayout(Layouts()[layout]);
        b.BuildPage();
        f.sourceText = b.SourceDocument().ToString();
        f.layoutText = Layouts()[layout]->Xsl();
        f.source = f.dir + "source.xml";
        f.layout = f.dir + "layout.xsl";
        std::ofstream(f.source, std::ios::binary) << f.sourceText;
        std::ofstream(f.layout, std::ios::binary) << f.layoutText;
    }
    return f;
}

// Builds the whole preview page afresh in each iteration, with a maximum width of 480. The label
// shows the layout's id and the size of the last page built.
void BM_PreviewPage_Ours(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        kelpics::TXslPreviewPageBuilder b(Article());
        GiveFileAddresses(b);
        b.SetMaxWidth(480);
        b.SetLayout(Layouts()[layout]);
        const std::string page = b.BuildPage();
        bytes = page.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(Layouts()[layout]->Id() + ", " + std::to_string(bytes) + " bytes");
}

// Each iteration parses the stylesheet and source from memory with network access off, then
// compiles, applies and serializes to a string. Everything is freed inside the loop, so each
// iteration starts from nothing.
void BM_SingleTransform_LibxsltInProcess(benchmark::State& state) {
    const Files& f = SourceFiles(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        xmlDocPtr styleDoc = xmlReadMemory(f.layoutText.data(), static_cast<int>(f.layoutText.size()), nullptr, nullptr,
                                           XML_PARSE_NONET);
        xsltStylesheetPtr sheet = xsltParseStylesheetDoc(styleDoc);
        xmlDocPtr source = xmlReadMemory(f.sourceText.data(), static_cast<int>(f.sourceText.size()), nullptr, nullptr,
                                         XML_PARSE_NONET);
        xmlDocPtr result = xsltApplyStylesheet(sheet, source, nullptr);
        xmlChar* out = nullptr;
        int len = 0;
        xsltSaveResultToString(&out, &len, result, sheet);
        bytes = static_cast<size_t>(len);
        xmlFree(out);
        xmlFreeDoc(result);
        xmlFreeDoc(source);
        xsltFreeStylesheet(sheet);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(Layouts()[state.range(0)]->Id() + ", " + std::to_string(bytes) + " bytes");
}

// Runs xsltproc as a new process per iteration, with --nonet, writing out.html into the layout's
// folder. The arguments live in local strings so that their buffers stay writable for the char*
// array. A failed start or a nonzero exit ends the benchmark with an error.
void BM_SingleTransform_XsltprocProcess(benchmark::State& state) {
    const Files& f = SourceFiles(static_cast<int>(state.range(0)));
    const std::string out = f.dir + "out.html";
    std::string prog = "/usr/bin/xsltproc";
    std::string nonet = "--nonet", dashO = "-o", layout = f.layout, source = f.source, output = out;
    char* argv[] = {prog.data(), nonet.data(), dashO.data(), output.data(), layout.data(), source.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("xsltproc cannot be started");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xsltproc failed");
            return;
        }
    }
    // The label reports the size of the output file written by the last run.
    state.SetLabel(Layouts()[state.range(0)]->Id() + ", " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}

// A very long article: 5,000 screens (goal: the whole preview page in under 0.5 s). Before
// the layouts read the article's width once, each screen searched the whole document for it.
const kelpics::TKelInstruction& LongArticle() {
    // 5,000 screens with plain captions and one short annotation each, and no tags. Picture widths
    // and image names follow the same pattern as Article.
    static const kelpics::TKelInstruction article = [] {
        kelpics::TKelInstruction a;
        a.SetHeading("A very long how-to");
        for (int i = 0; i < 5000; ++i) {
            kelpics::TKelScreen* s = a.Screens().Add();
            s->SetCaption("Step " + std::to_string(i + 1));
            s->SetAnnotation("Click <b>Next</b> and wait.");
            s->Pic().SetWidth(i % 3 == 0 ? 200 : 640);
            s->Pic().SetHeight(400);
            s->Pic().SetWebImage(s->Id() + ".png");
        }
        return a;
    }();
    return article;
}

// Like BM_PreviewPage_Ours but on the long article, and without a maximum width.
void BM_PreviewPage_5000Screens(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        kelpics::TXslPreviewPageBuilder b(LongArticle());
        GiveFileAddresses(b);
        b.SetLayout(Layouts()[layout]);
        bytes = b.BuildPage().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(Layouts()[layout]->Id() + ", " + std::to_string(bytes) + " bytes");
}
// Arguments 0 to 2 run three layouts, each for at least 2 s.
BENCHMARK(BM_PreviewPage_5000Screens)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);

// 0: "default", 1: "article-left".
BENCHMARK(BM_PreviewPage_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Both single transforms read the source document and stylesheet that SourceFiles made for the
// same layout.
BENCHMARK(BM_SingleTransform_LibxsltInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleTransform_XsltprocProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
