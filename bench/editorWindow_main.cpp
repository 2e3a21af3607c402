// The editor window's speed and memory, measured on the real window under the present display
// (scripts/with-display.sh provides one):
//  - start: from the program's start to both views having painted the start page, and the
//    memory of the whole program (this process and the web engine's processes) then;
//  - "Next screen >>" on 1920 x 1080 and 3840 x 2160 screen shots shown at 480 wide (store + show
//    the next), and in articles of 10, 1,000 and 10,000 screens;
//  - one repaint of the image view at 480 x 800 while its corner is dragged, and while typing
//    in the caption.
// Not a test: it prints its figures.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "gui/htmlView.h"
#include "gui/mainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional milliseconds, so 1,500,000 ns gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the event loop for about ms milliseconds with no pause between passes, so the paints,
// timers and web engine messages queued by the previous step are handled before the next measure.
// Each pass spends at most 5 ms on events.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Polls done between short event-loop passes with a 200 µs sleep. Returns true as soon as done
// holds, and false once more than ms milliseconds have passed. The condition is checked before the
// time, so one that already holds costs no pass.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Resident set size in kB, taken from the VmRSS line of /proc/<pid>/status. A process that has
// ended, or a status without that line (such as a kernel thread's), gives 0 and so adds nothing to
// the total.
long RssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Parent process id from /proc/<pid>/stat. The command name in parentheses may itself hold spaces
// or ')', so the fields are read after the last ')'. For example, "1234 (web proc) S 1200 ..."
// leaves "S 1200 ...", which gives the state and then the parent. An unreadable file gives -1.
int ParentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    // The +2 skips the ')' and the single space after it.
    std::istringstream rest(all.substr(close + 2));
    std::string state;
    int parent = -1;
    rest >> state >> parent;
    return parent;
}

// This process and every process below it (the web engine's).
long TreeRssKb() {
    const int me = getpid();
    std::vector<int> pids;
    // Only entries of /proc whose names start with digits are processes. Names such as "self" or
    // "cpuinfo" give 0 from atoi and are left out.
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d))
            if (const int pid = std::atoi(e->d_name); pid > 0) pids.push_back(pid);
        closedir(d);
    }
    long total = 0;
    for (const int pid : pids) {
        // Climbs each process's parent chain until it meets this process, which counts that
        // process once, or reaches init (1). A -1 from an unreadable entry also ends the climb.
        // This process counts itself, since the first p is its own pid.
        for (int p = pid; p > 1; p = ParentOf(p)) {
            if (p == me) {
                total += RssKb(pid);
                break;
            }
        }
    }
    return total;
}

// Collects timings in ms. Text sorts the samples in place and takes v[size / 2] as the median, so
// for 12 samples it is v[6], the upper of the two middle values.
struct Stats {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    std::string Text() {
        std::sort(v.begin(), v.end());
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
        char buf[160];
        std::snprintf(buf, sizeof buf, "median %.1f ms, mean %.1f, max %.1f (n=%zu)", v[v.size() / 2], mean, v.back(),
                      v.size());
        return buf;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The clock starts before the web engine and QApplication are set up, so the start figure
    // includes their cost.
    const auto start = Clock::now();
    kelpics::PrepareWebEngine();
    kelpics::RegisterHtmlViewSchemes();
    QApplication app(argc, argv);
    // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into folder, whose
    // buffer it may write. The editor then works in a fresh, empty data folder instead of the
    // user's.
    const std::string data = QDir::temp().filePath("kelpics-bench-XXXXXX").toStdString();
    std::string folder = data;
    if (!mkdtemp(folder.data())) return 1;
    folder += "/";
    int result = 0;
    {
        // The settings, the project list and the window live in this block, so they are destroyed
        // before the temporary folder is removed at the end of main.
        kelpics::TKelPicsSettings settings(folder);
        kelpics::TKelPicsProjectList projects(folder);
        settings.Load();
        projects.Load();
        kelpics::TfrmEditor window(settings, projects);
        bool pageReady = false, headerReady = false;
        // Both views signal PageReady. The start figure is taken when both have loaded, or after
        // WaitFor's 30 s limit, whichever comes first.
        QObject::connect(window.PageView(), &kelpics::THtmlView::PageReady, [&] { pageReady = true; });
        QObject::connect(window.HeaderView(), &kelpics::THtmlView::PageReady, [&] { headerReady = true; });
        window.Start();
        WaitFor([&] { return pageReady && headerReady; }, 30000);
        const double started = Ms(Clock::now() - start);
        // Another 1.5 s of events lets the web engine's processes settle before their memory is
        // read.
        Pump(1500);
        std::printf("start to start page painted (both views loaded): %.0f ms\n", started);
        std::printf("memory with the start page shown (program and web engine processes, RSS): %.0f MB\n",
                    double(TreeRssKb()) / 1024.0);

        // An article of 1920 x 1080 screens shown at 480 wide.
        kelpics::TEditor& editor = window.Editor();
        editor.NewArticle();
        // The article form is submitted as a query carrying the title and the Next button, parsed
        // by the same ParseQuery the editor uses.
        editor.SubmitArticleForm([] {
            kelpics::TCommandQuery q;
            kelpics::ParseQuery("?edTitle=Bench&btnSubmit=Next", q);
            return q;
        }());
        // One image of the panel's size is reused by every render, so its allocation stays out of
        // the timings.
        QImage shown(window.Panel()->size(), QImage::Format_ARGB32_Premultiplied);
        // Each shot is filled with a pattern that varies with both x and y, so the stored and
        // resized picture is not a plain colour.
        for (const auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
            kelpics::TBitmap32 shot(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    shot.SetPixel(x, y, kelpics::Color32(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3)));
            Stats next;
            // Caption, image and event pumping stay outside the timed part. Only GoNextScreen plus
            // one render of the panel is measured, 12 times per size.
            for (int i = 0; i < 12; ++i) {
                window.SetCaption("Screen " + std::to_string(i));
                editor.SetScreenImage(shot);
                Pump(20);
                const auto t0 = Clock::now();
                editor.GoNextScreen();
                window.Panel()->render(&shown);
                next.Add(Ms(Clock::now() - t0));
            }
            std::printf("\"Next screen >>\" on a %d x %d shot shown at 480 wide (store + show): %s\n", w, h,
                        next.Text().c_str());
        }

        // Long articles: moves between screens with captions only, at 10, 1,000 and 10,000 screens.
        for (const int count : {10, 1000, 10000}) {
            // Each length starts from a new article. Screens are added straight to the article's
            // list with captions only, then the editor returns to screen 0 and makes 9 timed moves
            // forward.
            editor.NewArticle();
            editor.SubmitArticleForm([count] {
                kelpics::TCommandQuery q;
                kelpics::ParseQuery("?edTitle=Long" + std::to_string(count) + "&btnSubmit=Next", q);
                return q;
            }());
            kelpics::TKelScreens& screens = editor.Project()->Instruction().Screens();
            while (screens.Count() < count) screens.Add()->SetCaption("Screen " + std::to_string(screens.Count()));
            editor.GoToScreen(0);
            Pump(50);
            Stats moves;
            for (int i = 0; i < 9; ++i) {
                const auto t0 = Clock::now();
                editor.GoNextScreen();
                window.Panel()->render(&shown);
                moves.Add(Ms(Clock::now() - t0));
            }
            std::printf("\"Next screen >>\" in an article of %d screens (caption only): %s\n", count, moves.Text().c_str());
        }

        // Dragging the corner of a 480 x 800 image, and typing in the caption.
        kelpics::TBitmap32 tall(960, 1600, kelpics::Color32(30, 120, 200));
        // A 960 x 1600 picture. The window is made 900 x 1000, and 200 ms of events let the layout
        // follow before the view is used.
        editor.SetScreenImage(tall);
        window.resize(900, 1000);
        Pump(200);
        kelpics::TImageView* view = window.Panel()->ivScreenshot;
        // A click on the image comes first, then the press lands on the centre of the bottom-right
        // size handle.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ImageRect().center());
        const QPoint corner = view->HandleRect(kelpics::TDragState::SizeBR).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        Stats drag;
        // Each paint is timed by rendering the view into an image of its size.
        QImage target(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        // Each of the 60 moves steps 3 px left and 5 px up from the corner, ending 177 x 295 px
        // in. The event is sent straight to the viewport and then rendered, so one move plus one
        // paint is timed without the window system.
        for (int i = 0; i < 60; ++i) {
            const QPoint at = corner - QPoint(i * 3, i * 5);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            const auto t0 = Clock::now();
            QApplication::sendEvent(view->viewport(), &move);
            view->viewport()->render(&target);
            drag.Add(Ms(Clock::now() - t0));
        }
        // The release comes at 180 x 300 from the corner, one step past the last move.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, corner - QPoint(180, 300));
        // The first render after the release is timed on its own.
        const auto r0 = Clock::now();
        view->viewport()->render(&target);
        const double settle = Ms(Clock::now() - r0);
        // The display size and frame state are read from the editor's view after the release and
        // printed with the drag times.
        const kelpics::TSize after = editor.View().DisplaySize();
        std::printf("repaint while dragging the corner at up to 480 x 800 (frame shown: %s, %d x %d at the end): %s\n",
                    editor.View().FrameVisible() ? "yes" : "no", after.Width, after.Height, drag.Text().c_str());
        std::printf("first repaint after the release (exact Lanczos picture at the new size): %.1f ms\n", settle);
        // The same view with 9 place marks and 20 other marks (boxes, arrows, notes) at 480 x 800.
        editor.SetScreenImage(tall);
        Pump(100);
        kelpics::TScreenMarks marks;
        // Marks are placed in fractions of the picture. Place i sits at (0.08 + 0.1 i, 0.05 + 0.1
        // i), so the ninth is at (0.88, 0.85). The 8 boxes, 6 arrows and 6 notes make the 20 other
        // marks.
        for (int i = 0; i < 9; ++i) marks.Places.push_back({0.08 + 0.1 * i, 0.05 + 0.1 * i});
        for (int i = 0; i < 8; ++i)
            marks.Others.Add(kelpics::TMark::Area(kelpics::TMarkKind::Box, 0.05 + 0.1 * i, 0.1 + 0.08 * i, 0.2, 0.1));
        for (int i = 0; i < 6; ++i) marks.Others.Add(kelpics::TMark::ArrowFrom(0.9, 0.1 + 0.12 * i, 0.5, 0.15 + 0.12 * i));
        for (int i = 0; i < 6; ++i)
            marks.Others.Add(kelpics::TMark::NoteAt(0.05, 0.2 + 0.12 * i, "Step " + std::to_string(i + 1) + ": press"));
        editor.View().SetMarks(marks);
        // The view is told of the change after the marks are set and before the 60 repaints are
        // timed.
        view->ImageChanged();
        Stats marked;
        QImage markedTarget(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 60; ++i) {
            const auto t0 = Clock::now();
            view->viewport()->render(&markedTarget);
            marked.Add(Ms(Clock::now() - t0));
        }
        // The last marked render is saved as a PNG in the temporary directory, to be looked at by
        // eye.
        markedTarget.save(QDir::tempPath() + "/kelpics-bench-marked-view.png");
        std::printf("one repaint of the 480 x 800 image view with 9 place marks and 20 other marks: %s\n",
                    marked.Text().c_str());
        Stats typing;
        QImage panelTarget(window.Panel()->size(), QImage::Format_ARGB32_Premultiplied);
        QLineEdit* caption = window.Panel()->edScreenHeader;
        // The caption gets the focus so the key clicks reach it. Key_A + i % 26 types a to z in
        // turn.
        caption->setFocus();
        for (int i = 0; i < 60; ++i) {
            const auto t0 = Clock::now();
            QTest::keyClick(caption, Qt::Key(Qt::Key_A + i % 26));
            window.Panel()->render(&panelTarget);
            typing.Add(Ms(Clock::now() - t0));
        }
        std::printf("one key typed in the caption with the 480 x 800 image shown (key + repaint): %s\n",
                    typing.Text().c_str());
        window.close();
    }
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing.
    std::filesystem::remove_all(folder, ec);
    return result;
}
