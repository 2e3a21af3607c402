/*
 * Implements each kelpics command as a handler that takes the session, the parsed arguments, the
 * input stream and the output and error streams, and returns an exit code. RunCli removes
 * --data-dir, answers --version and help, finds the command and parses its arguments. It then
 * opens a TSession on the data folder and runs the handler, turning a UsageError into the
 * command's help and any other exception into its message. Editing commands open an article
 * through the session, store changed screens through StoreScreen or RenderMarkedScreen, then save
 * through the session. The categories and publish commands pump a main-thread queue under
 * TInterruptWatch, which turns Ctrl+C into a cancelled transfer.
 */
#include "cli/commands.h"

#include "kelpics_version.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "cli/cli.h"
#include "cli/cliArgs.h"
#include "cli/dataFolder.h"
#include "editor/recordedSteps.h"
#include "editor/screenScan.h"
#include "editor/toolImgView32.h"
#include "model/kelPicsImages.h"
#include "model/markDrawing.h"
#include "platform/atomicFile.h"
#include "projects/articleExport.h"
#include "projects/projects.h"
#include "projects/screenStore.h"
#include "platform/dataLock.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/mainThread.h"
#include "platform/text.h"
#include "publish/WordPressPublisher.h"
#include "publish/internetTransfer.h"
#include "settings/publisherInfo.h"
#include "render/xslPageBuilder.h"
#include "settings/settings.h"

namespace kelpics {
namespace cli {
namespace {

// The account gets the login of --user and --password-stdin when it has none.
void EnsureLogin(TPublisherInfo& profile, const TArgs& args, std::istream& in) {
    // Whenever --password-stdin is given, the stored credentials are replaced, even if the account
    // already has some. The user name falls back to the account's current one when --user is
    // absent.
    if (args.Has("--password-stdin")) {
        const std::string password = ReadPassword(in);
        const std::string user = args.Value("--user").value_or(profile.Account().UserName());
        profile.Account().SetCredentials(user, password);
    }
    // Checked after the optional replacement, so a login kept in the profile is enough without
    // options, and the command stops before any transfer starts.
    if (profile.Account().IsEmpty())
        throw Exception("The site profile \"" + profile.Title() + "\" keeps no login: give --user and --password-stdin");
}

// Ctrl+C while a transfer runs: the transfer is cancelled at once and the command ends with
// its failure, having written nothing. A second Ctrl+C ends the program as it always did.
volatile std::sig_atomic_t g_interrupted = 0;
// The handler only sets the flag. A volatile sig_atomic_t is the one kind of variable a signal
// handler may write that the interrupted loop can then read reliably.
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Scoped SIGINT handling: construction installs OnInterrupt and destruction puts back the handler
// that was in force before. Copying is deleted because two copies would each restore the old
// handler.
class TInterruptWatch {
public:
    TInterruptWatch() {
        // Cleared first, so an interruption seen by an earlier watch in the same process does not
        // count for this one.
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND sets SIGINT back to its default action once the handler has run, so a
        // second Ctrl+C gets the default behaviour and ends the program.
        action.sa_flags = SA_RESETHAND;
        // previous_ receives the disposition being replaced. If sigaction fails, installed_ stays
        // false, the destructor restores nothing, and Interrupted keeps reporting false.
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~TInterruptWatch() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
    }
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    bool Interrupted() const { return g_interrupted != 0; }

    // Pumps until the condition holds; an interruption cancels the transfer (once).
    void PumpUntil(TMainThreadQueue& queue, const std::function<bool()>& done, TInternetTransfer* transfer) {
        // Each queue round returns true once the condition holds. Between rounds an interruption
        // cancels the transfer, and the Cancelled check makes Cancel happen at most once. With a
        // null transfer the loop simply keeps waiting.
        while (!queue.PumpUntil(done, 50)) {
            if (Interrupted() && transfer && !transfer->Cancelled()) transfer->Cancel();
        }
    }

private:
    // The SIGINT disposition captured at construction, restored by the destructor.
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace

// ---- Commands ----------------------------------------------------------------------------

int CmdList(TSession& s, const TArgs&, std::istream&, std::ostream& out, std::ostream&) {
    // One tab-separated line per project: project file, title, screen count and address. The count
    // reads "1 screen" but "2 screens" or "0 screens".
    for (int i = 0; i < s.list.Count(); ++i) {
        const TKelPicsProject& p = *s.list[i];
        std::string address = p.PostDetails().Address();
        // The post details' address is preferred; the published URL is used only when the details
        // have none.
        if (address.empty()) address = p.PublishedUrl();
        out << p.ProjectFile() << "\t" << p.Title() << "\t" << p.ScreenCount() << " screen"
            << (p.ScreenCount() == 1 ? "" : "s") << "\t" << address << "\n";
    }
    return kCliOk;
}

// positional[0] is the title, and a title of only whitespace is rejected before anything is
// created.
int CmdNew(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    const std::string& title = args.positional[0];
    if (text::Trim(title).empty()) throw Exception("Please, enter the title.");
    // The current profile is used unless --profile names another. It may be null, which the
    // WordPress check below allows for.
    TPublisherInfo* profile = s.settings.Publishers().GetCurrent();
    if (auto id = args.Value("--profile")) profile = &s.ProfileById(*id);
    // The layout is looked up as the profile's default, or the first layout, and --layout must
    // name an existing one. It is stored only for WordPress profiles.
    TXslLayout* layout = s.settings.Layouts().FindOrFirst(ProfileDefaultLayout(profile));
    if (auto id = args.Value("--layout")) {
        layout = s.settings.Layouts().FindById(*id);
        if (!layout) throw Exception("There is no layout with the id " + *id);
    }
    TKelPicsProject& project = *s.list.NewProject();
    project.Settings().SetProfile(profile);
    project.SetTitle(title);
    if (profile && profile->Type() == kWordPressType) project.Settings().SetLayout(layout);
    // The new project file path is printed after saving, so a script can pass it to later
    // commands.
    s.SaveAll(project);
    out << project.ProjectFile() << "\n";
    return kCliOk;
}

namespace {

// The display size for --width: W wide within 16 and the maximum width, the aspect kept, then
// within the limits of the view.
TSize DisplaySizeForWidth(int width, const TBitmap32& image, int maxWidth) {
    // Example: for a 1000 x 600 image, width 500 and maximum 800, the height is 500 * 600 / 1000 =
    // 300. A width of 2000 becomes 800, giving a height of 480. For a height of 333 and width 500,
    // 166.5 rounds half-even to 166.
    width = std::max(kMinResizeSide, std::min(width, maxWidth));
    const int height = static_cast<int>(
        std::max<int64_t>(1, RoundHalfEven(static_cast<double>(width) * image.Height() / image.Width())));
    // FitSize then applies the view's own limits to the scaled size.
    return FitSize(width, height, maxWidth);
}

}  // namespace

int CmdAddScreen(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    // All option checks run before the article is opened, so a usage error leaves the project
    // untouched.
    if (args.Has("--annotation") && args.Has("--annotation-file"))
        throw UsageError{"--annotation and --annotation-file exclude each other"};
    std::optional<int> width;
    if (auto w = args.Value("--width")) width = ParseNumber("--width", *w);
    std::string annotation = args.Value("--annotation").value_or("");
    if (auto file = args.Value("--annotation-file")) {
        // ReadFileBytes is only called for an existing file. A missing or unreadable file gives
        // the same "Cannot load file" error.
        const auto text = folders::FileExists(*file) ? folders::ReadFileBytes(*file) : std::nullopt;
        if (!text) throw Exception(FormatMessage("Cannot load file \"%s\"", *file));
        annotation = *text;
    }

    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    const std::string& imagePath = args.positional[1];
    std::optional<TBitmap32> image = LoadImageFile(imagePath);
    if (!image || image->Empty()) throw Exception(FormatMessage("Cannot load file \"%s\"", imagePath));

    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    // The view's maximum width comes from the article's profile, or from the settings when the
    // article has none.
    TScreenShotView view(profile ? profile->MaxWidth() : s.settings.MaxWidth());
    // Without --width, ShowImage chooses the display size itself.
    if (width) {
        const TSize size = DisplaySizeForWidth(*width, *image, view.MaxWidth());
        view.ShowImageAtSize(*image, size.Width, size.Height);
    } else {
        view.ShowImage(*image);
    }

    // Stored as the editor stores the current screen with its image.
    TKelScreen& screen = *project.Instruction().Screens().Add();
    TScreenStore store;
    TStoredPicture& picture = store.Picture.emplace();
    // Capture points at the local image, and WriteWebImage captures the local view by reference,
    // so both are valid only during the StoreScreen call below.
    picture.Capture = &*image;
    picture.Display = view.DisplaySize();
    picture.WriteWebImage = [&](const std::string& path) { return view.RenderDisplay(path, false); };
    store.Annotation = annotation;
    store.Caption = args.Value("--caption").value_or("");
    StoreScreen(project, s.list, s.settings, screen, store);

    // The screen count printed here includes the newly added screen.
    out << project.Instruction().Screens().Count() << "\t" << screen.Pic().Width() << " x " << screen.Pic().Height() << "\t"
        << screen.Pic().WebImage() << "\n";
    return kCliOk;
}

namespace {

std::string ProfileText(const TPublisherInfo* profile) {
    // For example, profile 3 titled "Blog" gives "3 (Blog)".
    return profile ? std::to_string(profile->Id()) + " (" + profile->Title() + ")" : "none";
}

std::string Percent(double ratio) {
    char buf[32];
    // One decimal place: a ratio of 0.125 prints "12.5%".
    std::snprintf(buf, sizeof buf, "%.1f%%", ratio * 100);
    return buf;
}

// The marks of a screen, a line each, positions and sizes in percent of the picture.
void PrintMarks(const TKelPic& pic, std::ostream& out) {
    // Place marks come first, numbered from 1, then the other marks in their stored order.
    const TScreenMarks marks = MarksOfPic(pic);
    for (size_t i = 0; i < marks.Places.size(); ++i)
        out << "\tplace " << i + 1 << "\t" << Percent(marks.Places[i].X) << " " << Percent(marks.Places[i].Y) << "\n";
    for (const TMark& m : marks.Others.Items()) {
        switch (m.Kind) {
            case TMarkKind::Box: out << "\tbox"; break;
            case TMarkKind::Arrow: out << "\tarrow"; break;
            case TMarkKind::Note: out << "\tnote"; break;
            case TMarkKind::Redact: out << "\tredact"; break;
        }
        out << "\t" << Percent(m.X) << " " << Percent(m.Y);
        // Arrows print their end point, boxes and redactions their size, and notes neither.
        if (m.Kind == TMarkKind::Arrow)
            out << " to " << Percent(m.X2) << " " << Percent(m.Y2);
        else if (m.Kind != TMarkKind::Note)
            out << " size " << Percent(m.W) << " x " << Percent(m.H);
        // Redactions skip the general colour column. Their colour is printed below only when it
        // differs from black.
        if (m.Kind != TMarkKind::Redact) out << "\t" << MarkColourName(m.Colour);
        // A redaction area's colour and style when they are not the usual solid black.
        if (m.Kind == TMarkKind::Redact && m.Style == TRedactStyle::Pixelate)
            out << "\tpixelate";
        else if (m.Kind == TMarkKind::Redact && m.Colour != TMarkColour::Black)
            out << "\t" << MarkColourName(m.Colour);
        if (m.Kind == TMarkKind::Note) {
            // One line: the text as it is kept, its line feeds as spaces.
            std::string text = CleanNoteText(m.Text);
            std::replace(text.begin(), text.end(), '\n', ' ');
            out << "\t" << text;
        }
        out << "\n";
    }
}

// "X,Y,..." as `count` numbers (pixels; decimals with "."); with `rest` the text after the
// numbers' commas, which may hold commas itself. A missing or extra number is wrong usage.
std::vector<double> ParseCoordinates(const std::string& option, const std::string& text, size_t count,
                                     std::string* rest = nullptr) {
    // Without rest, the first count-1 parts end at commas and the last part takes all remaining
    // text. Extra numbers therefore stay in the last part and are caught by the comma test below.
    // With rest, all count parts need a trailing comma. Example: "10,20,Save here, then" with
    // count 2 and rest gives 10, 20 and the rest "Save here, then".
    std::vector<std::string> parts;
    size_t start = 0;
    bool complete = true;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        // This is the last number when no rest is wanted: it takes the remaining text, commas
        // included.
        if (i + 1 == count && !rest) {
            parts.push_back(text.substr(start));
            break;
        }
        // Too few commas leaves parts short. complete=false skips parsing, so the size check below
        // throws.
        if (comma == std::string::npos) {
            complete = false;
            break;
        }
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<double> values;
    // Parsing stops at the first bad part, so any failure makes values shorter than count.
    // Example: "10,20,30" with count 2 gives the parts "10" and "20,30"; only 10 is accepted, and
    // the usage error follows.
    for (size_t i = 0; complete && i < parts.size(); ++i) {
        const std::string part = text::Trim(parts[i]);
        // A comma left in a part is a number too many.
        const auto v = part.find(',') == std::string::npos ? text::ParseDecimal(part) : std::nullopt;
        // Infinite and NaN values are rejected like text that does not parse.
        if (!v || !std::isfinite(*v)) break;
        // Adding +0.0 turns -0.0 into +0.0 under IEEE rounding, while every other value stays the
        // same.
        values.push_back(*v + 0.0);  // never -0
    }
    if (values.size() != count)
        throw UsageError{option + " takes " + std::to_string(count) + " numbers separated by commas" +
                         (rest ? " and a text" : "") + ", not \"" + text + "\""};
    // start sits just past the last comma consumed, so the rest keeps its own commas.
    if (rest) *rest = text.substr(start);
    return values;
}

// Stored as the editor stores a screen whose marks changed: the web image made again (the
// project is saved by the caller).
void RenderMarkedScreen(TSession& s, TKelPicsProject& project, TKelScreen& screen, const TBitmap32& image,
                        const TScreenMarks& marks, int number) {
    // The screen is rendered again at its stored size with the given marks. The new web image is
    // written from the stored image file path minus its last four characters, and the picture's
    // size, web image name, marks and origin record are updated. Nothing on the picture changes if
    // writing fails.
    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    TScreenShotView view(profile ? profile->MaxWidth() : s.settings.MaxWidth());
    view.ShowImageAtSize(image, screen.Pic().Width(), screen.Pic().Height(), marks);
    const std::string webPath = project.PathInFolder(screen.Pic().ImageFileName());
    const std::string written = view.RenderDisplay(webPath.substr(0, webPath.size() - 4), false);
    if (written.empty()) throw Exception("Cannot write the web image of screen " + std::to_string(number));
    // The size, web image and marks are taken back from the view rather than reused from the
    // inputs.
    screen.Pic().SetWidth(view.DisplaySize().Width);
    screen.Pic().SetHeight(view.DisplaySize().Height);
    screen.Pic().SetWebImage(folders::ExtractFileName(written));
    SetMarksOfPic(screen.Pic(), view.Marks());
    RecordWebImageOrigin(screen.Pic(), webPath, written);
}

}  // namespace

int CmdMark(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    // All option parsing happens before the article is opened, so usage errors change nothing.
    const int number = ParseNumber("screen number", args.positional[1]);
    TMarkColour colour = TMarkColour::Red;
    if (auto name = args.Value("--colour")) {
        bool known = false;
        for (int i = 0; i < kMarkColours; ++i)
            if (*name == MarkColourName(TMarkColour(i))) colour = TMarkColour(i), known = true;
        if (!known) throw UsageError{"--colour takes red, yellow, green, blue, black or white, not \"" + *name + "\""};
    }
    // A redaction area is black unless a colour is chosen.
    const TMarkColour redactColour = args.Has("--colour") ? colour : TMarkColour::Black;
    TRedactStyle redactStyle = TRedactStyle::Solid;
    if (auto name = args.Value("--redact-style")) {
        if (*name == "pixelate")
            redactStyle = TRedactStyle::Pixelate;
        else if (*name != "solid")
            throw UsageError{"--redact-style takes solid or pixelate, not \"" + *name + "\""};
    }
    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    TKelScreens& screens = project.Instruction().Screens();
    // Screen numbers are 1-based: an article with 3 screens accepts 1 to 3.
    if (number < 1 || number > screens.Count())
        throw Exception("The article has no screen " + std::to_string(number) + " (it has " +
                        std::to_string(screens.Count()) + ")");
    TKelScreen& screen = *screens[number - 1];
    const std::string bmpPath = ExistingScreenFile(project.Folder(), screen.Pic().ImageFileName());
    std::optional<TBitmap32> image = bmpPath.empty() ? std::nullopt : LoadImageFile(bmpPath);
    if (!image || image->Empty()) throw Exception("Screen " + std::to_string(number) + " has no picture to mark");
    // The picture's pixel size, used to check coordinates and to turn them into fractions.
    const double w = image->Width(), h = image->Height();

    // Without --clear, the new marks are appended to the screen's existing ones.
    TScreenMarks marks = args.Has("--clear") ? TScreenMarks{} : MarksOfPic(screen.Pic());
    const auto inside = [&](const std::string& option, const std::string& text, double x, double y) {
        // Points on the edge are accepted: x may equal the width.
        if (x < 0 || y < 0 || x > w || y > h)
            throw UsageError{option + " " + text + " lies outside the picture (" + std::to_string(int(w)) + " x " +
                             std::to_string(int(h)) + ")"};
    };
    // For boxes and redactions the four numbers are x, y, width and height; width and height must
    // be above 0 and the far corner must lie inside. For arrows they are the start and end points.
    // Example: on a 1000 x 500 picture, "--box 100,50,200,100" stores X 0.1, Y 0.1, W 0.2, H 0.2.
    const auto area = [&](const std::string& option, TMarkKind kind) {
        for (const std::string& text : args.Values(option)) {
            const auto v = ParseCoordinates(option, text, 4);
            inside(option, text, v[0], v[1]);
            if (kind == TMarkKind::Arrow) {
                inside(option, text, v[2], v[3]);
            } else {
                if (v[2] <= 0 || v[3] <= 0) throw UsageError{option + " " + text + " needs a width and a height above 0"};
                inside(option, text, v[0] + v[2], v[1] + v[3]);
            }
            TMark m;
            m.Kind = kind;
            m.Colour = kind == TMarkKind::Redact ? redactColour : colour;
            if (kind == TMarkKind::Redact) m.Style = redactStyle;
            m.X = v[0] / w, m.Y = v[1] / h;
            if (kind == TMarkKind::Arrow)
                m.X2 = v[2] / w, m.Y2 = v[3] / h;
            else
                m.W = v[2] / w, m.H = v[3] / h;
            marks.Others.Add(m);
        }
    };
    for (const std::string& text : args.Values("--place")) {
        const auto v = ParseCoordinates("--place", text, 2);
        inside("--place", text, v[0], v[1]);
        // The limit is checked before each place mark is added, existing ones included.
        if (int(marks.Places.size()) >= kMaxPlaceMarks) throw Exception(kTooManyPlaceMarks);
        marks.Places.push_back({v[0] / w, v[1] / h});
    }
    // New marks are appended in the order boxes, arrows, notes, redactions, and PrintMarks lists
    // them in that order.
    area("--box", TMarkKind::Box);
    area("--arrow", TMarkKind::Arrow);
    for (const std::string& text : args.Values("--note")) {
        std::string note;
        // "--note 10,20,Some text" takes the point 10,20 and the text after it, commas included.
        const auto v = ParseCoordinates("--note", text, 2, &note);
        inside("--note", text, v[0], v[1]);
        // A note that is empty or only whitespace after cleaning is a usage error. The cleaned
        // text is what gets stored.
        if (text::Trim(CleanNoteText(note)).empty()) throw UsageError{"--note " + text + " has no text"};
        TMark m;
        m.Kind = TMarkKind::Note;
        m.Colour = colour;
        m.X = v[0] / w, m.Y = v[1] / h;
        m.Text = CleanNoteText(note);
        marks.Others.Add(m);
    }
    area("--redact", TMarkKind::Redact);
    // The limit is checked once all marks are added, existing ones included, and before anything
    // is rendered or saved.
    if (marks.Others.Count() > kMaxMarks)
        throw Exception("A screen has at most " + std::to_string(kMaxMarks) + " marks besides its place marks.");

    // Stored as the editor stores a screen whose marks changed: the web image made again.
    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    TScreenShotView view(profile ? profile->MaxWidth() : s.settings.MaxWidth());
    // The screen is rendered at its stored size, and no Capture is set on the picture. The
    // callback throws when RenderDisplay writes nothing, so StoreScreen gets an exception rather
    // than an empty name.
    view.ShowImageAtSize(*image, screen.Pic().Width(), screen.Pic().Height(), marks);
    TScreenStore store;
    TStoredPicture& picture = store.Picture.emplace();
    picture.Display = view.DisplaySize();
    picture.Marks = view.Marks();
    picture.WriteWebImage = [&](const std::string& path) {
        const std::string written = view.RenderDisplay(path, false);
        if (written.empty()) throw Exception("Cannot write the web image of screen " + std::to_string(number));
        return written;
    };
    StoreScreen(project, s.list, s.settings, screen, store);
    out << "Screen " << number << "\t" << screen.Pic().WebImage() << "\n";
    PrintMarks(screen.Pic(), out);
    return kCliOk;
}

int CmdScan(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    TKelScreens& screens = project.Instruction().Screens();
    int first = 1, last = screens.Count();
    if (args.positional.size() > 1) {
        // With a screen number only that screen is scanned; otherwise every screen is. An article
        // with no screens loops zero times.
        first = last = ParseNumber("screen number", args.positional[1]);
        if (first < 1 || first > screens.Count())
            throw Exception("The article has no screen " + std::to_string(first) + " (it has " +
                            std::to_string(screens.Count()) + ")");
    }
    TTextReader reader;
    // Text recognition is checked once, before any screen is read.
    if (!reader.Available()) throw Exception(kNoTextRecognition);
    const TOwnAccount own = TOwnAccount::FromSystem();
    const bool redact = args.Has("--redact");
    bool found = false;
    std::vector<TKelScreen*> redacted;
    for (int number = first; number <= last; ++number) {
        TKelScreen& screen = *screens[number - 1];
        const std::string bmpPath = ExistingScreenFile(project.Folder(), screen.Pic().ImageFileName());
        std::optional<TBitmap32> image = bmpPath.empty() ? std::nullopt : LoadImageFile(bmpPath);
        // Screens without a picture are skipped silently.
        if (!image || image->Empty()) continue;  // a screen without a picture shows nothing
        TScreenMarks marks = MarksOfPic(screen.Pic());
        const auto proposals = ScreenProposals(project.Folder(), screen.Pic().Id(), *image, marks.Others, reader, own);
        // A null or empty result means this screen has nothing to report.
        if (!proposals || proposals->empty()) continue;
        found = true;
        // Findings are printed whether or not --redact is given.
        for (const TPrivateFinding& f : *proposals) out << "Screen " << number << "\t" << DescribeFinding(f) << "\n";
        if (!redact) continue;
        // Each finding becomes a redaction mark, scaled to the picture's pixel size.
        for (const TPrivateFinding& f : *proposals) marks.Others.Add(RedactionOf(f, image->Width(), image->Height()));
        // Checked before rendering, so a screen over the limit is not written.
        if (marks.Others.Count() > kMaxMarks)
            throw Exception("A screen has at most " + std::to_string(kMaxMarks) + " marks besides its place marks.");
        RenderMarkedScreen(s, project, screen, *image, marks, number);
        redacted.push_back(&screen);
    }
    // The project is saved once, after every redacted screen has been rendered. Other web images
    // of each screen are deleted only after that save, once the saved project names the new
    // images.
    if (!redacted.empty()) {
        s.SaveAll(project);
        for (TKelScreen* screen : redacted) {
            DeleteOtherWebImages(project.Folder(), screen->Pic().Id(), screen->Pic().WebImage());
            // IndexOf plus 1 turns the screen's position into its 1-based number.
            out << "Redacted screen " << screens.IndexOf(screen) + 1 << "\t" << screen->Pic().WebImage() << "\n";
        }
    }
    // The result is kCliFoundPrivateData whenever anything was found, even if it was redacted in
    // this run.
    return found ? kCliFoundPrivateData : kCliOk;
}

int CmdShow(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    auto* layout = project.Settings().LayoutAs<TXslLayout>();
    out << "Title: " << project.Title() << "\n"
        << "Tags: " << project.GetTags() << "\n"
        << "Profile: " << ProfileText(profile) << "\n"
        << "Layout: " << (layout ? layout->Id() : std::string("none")) << "\n";
    const TKelScreens& screens = project.Instruction().Screens();
    for (int i = 0; i < screens.Count(); ++i) {
        const TKelScreen& screen = *screens[i];
        out << "Screen " << i + 1 << "\t" << screen.Caption() << "\t" << screen.Pic().WebImageFileName() << "\t"
            << screen.Pic().Width() << " x " << screen.Pic().Height() << "\n";
        if (screen.NeedsReview()) out << "  " << kReviewText << "\n";
        PrintMarks(screen.Pic(), out);
    }
    return kCliOk;
}

namespace {

void WriteTextFile(const std::string& path, const std::string& text) {
    try {
        // A failure reported by the library as Exception is reported again with the path named.
        // Other exception types pass through unchanged.
        files::WriteOutputFile(path, text);
    } catch (const Exception&) {
        throw Exception(FormatMessage("Cannot create file \"%s\"", path));
    }
}

}  // namespace

int CmdPreview(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    const std::string page = s.OpenArticle(args.positional[0]).BuildPreview();
    // With -o the page goes to that file; otherwise it is written to standard output.
    if (auto file = args.Value("-o"))
        WriteTextFile(*file, page);
    else
        out << page;
    return kCliOk;
}

int CmdExport(TSession& s, const TArgs& args, std::istream&, std::ostream& out, std::ostream&) {
    // The format defaults to html. An unknown name is a usage error, raised before the article is
    // opened.
    const std::string formatName = args.Value("--format").value_or("html");
    const std::optional<TExportFormat> format = ExportFormatByName(formatName);
    if (!format) throw UsageError{"--format takes html or markdown, not \"" + formatName + "\""};
    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    // positional[1] is passed to ExportArticle, and the value it returns is printed.
    out << ExportArticle(project, args.positional[1], *format) << "\n";
    return kCliOk;
}

int CmdLayouts(TSession& s, const TArgs&, std::istream&, std::ostream& out, std::ostream&) {
    const TLayoutCollection& layouts = s.settings.Layouts();
    // The star marks the layout that new articles get, found by the same lookup that CmdNew uses.
    const TXslLayout* chosen = layouts.FindOrFirst(ProfileDefaultLayout(s.settings.Publishers().GetCurrent()));
    for (int i = 0; i < layouts.Count(); ++i)
        out << (layouts[i] == chosen ? "*" : " ") << "\t" << layouts[i]->Id() << "\t" << layouts[i]->Name() << "\n";
    return kCliOk;
}

int CmdProfiles(TSession& s, const TArgs&, std::istream&, std::ostream& out, std::ostream&) {
    TPublisherLibrary& publishers = s.settings.Publishers();
    const TPublisherInfo* current = publishers.GetCurrent();
    for (int i = 0; i < publishers.Count(); ++i) {
        const TPublisherInfo& p = *publishers.Items(i);
        // The star marks the current profile. The columns are id, type, title, home page, publish
        // URL, maximum width and user name.
        out << (&p == current ? "*" : " ") << "\t" << p.Id() << "\t" << p.TypeTitle() << "\t" << p.Title() << "\t"
            << p.HomePage() << "\t" << p.PublishUrl() << "\t" << p.MaxWidth() << "\t" << p.Account().UserName() << "\n";
    }
    return kCliOk;
}

int CmdProfileAdd(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream&) {
    // The profile stays unregistered until Add. If any check below throws, it is dropped and the
    // settings are untouched.
    auto profile = s.settings.Publishers().NewUnsavedProfile(kWordPressType);
    // The dialog's check, then its apply.
    const std::string title = text::Trim(args.Value("--title").value_or(""));
    const std::string home = text::Trim(args.Value("--home").value_or(""));
    if (title.empty()) throw Exception("Please specify the site profile title");
    if (home.empty()) throw Exception("Please specify home page");
    int maxWidth = profile->MaxWidth();
    // --max-width is clamped: 1200 becomes 800 and 5 becomes 16.
    if (auto w = args.Value("--max-width")) maxWidth = std::max(16, std::min(800, ParseNumber("--max-width", *w)));
    profile->SetTitle(title);
    profile->SetHomePage(home);
    profile->SetPublishUrl(text::Trim(args.Value("--endpoint").value_or("")));
    profile->SetMaxWidth(maxWidth);
    // The account password is read first and the application password second, both from the same
    // input stream.
    const std::string password = args.Has("--password-stdin") ? ReadPassword(in) : std::string();
    profile->Account().SetCredentials(args.Value("--user").value_or(""), password);
    profile->SetSaveUserData(!args.Has("--no-save-login"));
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile.get())) {
        blog->SetCaFile(args.Value("--ca-file").value_or(""));
        if (args.Has("--app-password-stdin")) blog->SetAppPassword(ReadPassword(in));
        if (auto c = args.Value("--connection")) {
            const std::string name = text::Trim(*c);
            // The connection name is matched without regard to ASCII case, and any other name is
            // rejected.
            if (!text::EqualsIgnoreAsciiCase(name, "automatic") && !text::EqualsIgnoreAsciiCase(name, "rest") &&
                !text::EqualsIgnoreAsciiCase(name, "xmlrpc"))
                throw Exception("--connection is automatic, rest or xmlrpc, not \"" + name + "\"");
            blog->SetConnection(BlogConnectionFromName(name));
        }
        if (auto n = args.Value("--parallel-uploads")) {
            const auto count = text::ParseInt32(text::Trim(*n));
            // A value that does not parse counts as outside the range.
            if (!count || *count < 1 || *count > TWordPressPublisherInfo::kMaxParallelUploads)
                throw Exception("--parallel-uploads is a number from 1 to " +
                                std::to_string(TWordPressPublisherInfo::kMaxParallelUploads) + ", not \"" + *n + "\"");
            blog->SetParallelUploads(*count);
        }
    }
    TPublisherInfo* added = s.settings.Publishers().Add(std::move(profile));
    // A null result from Add is an error, and the settings are then not saved.
    if (!added) throw Exception("The site profile was not added");
    s.settings.Save();
    out << added->Id() << "\n";
    return kCliOk;
}

int CmdCategories(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
    // The profile must be a WordPress blog. A login is ensured before any thread starts.
    auto* blog = dynamic_cast<TWordPressPublisherInfo*>(&s.ProfileById(args.positional[0]));
    if (!blog) throw Exception("The site profile " + args.positional[0] + " is not a WordPress blog");
    EnsureLogin(*blog, args, in);

    TMainThreadQueue queue;
    TWordPressTransfer transfer(blog);
    transfer.AssignProxy(&s.settings.Proxy());
    bool done = false, failed = false;
    auto thread = std::make_unique<TTransferThread>(&transfer, queue);
    // The callbacks capture local variables by reference. WaitForAll below waits for transfer
    // threads before the function returns.
    thread->OnError = [&](TTransferThread*, const std::string& text) {
        failed = true;
        err << text << std::endl;
    };
    thread->OnProgress = [&](TTransferThread*, const std::string& text) { err << text << std::endl; };
    thread->OnDone = [&](TTransferThread*) {
        // Categories are added to the blog only after a successful response. They are saved with
        // the settings further down.
        if (!transfer.GetResponse().Failed())
            for (const auto& name : transfer.Categories()) blog->Categories().Add(name);
        done = true;
    };
    TInterruptWatch watch;
    // Start takes ownership of the thread.
    TTransferThread::Start(std::move(thread));
    watch.PumpUntil(
        queue, [&] { return done; }, &transfer);
    TTransferThread::WaitForAll(10000);
    // A thread error, a failed response or a Ctrl+C returns failure without saving the settings.
    if (failed || transfer.GetResponse().Failed() || watch.Interrupted()) return kCliFailed;
    s.settings.Save();
    for (const auto& name : blog->Categories()) out << name << "\n";
    return kCliOk;
}

int CmdPublish(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
    TKelPicsProject& project = s.OpenArticle(args.positional[0]);
    // Unless --checked is given, the first screen still marked for review stops publishing before
    // anything changes.
    if (!args.Has("--checked")) {
        const TKelScreens& screens = project.Instruction().Screens();
        for (int i = 0; i < screens.Count(); ++i)
            if (screens[i]->NeedsReview())
                throw Exception("Screen " + std::to_string(i + 1) + " is marked \"" + kReviewText +
                                "\": check it (and redact what it shows) before publishing, then publish with --checked");
    }
    // --profile changes the article's profile, and that change is saved with the article below.
    if (auto id = args.Value("--profile")) project.Settings().SetProfile(&s.ProfileById(*id));
    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    if (!profile) throw Exception("Destination site is not specified");
    if (auto tags = args.Value("--tags")) project.SetTags(*tags);
    // Categories are cleared, then rebuilt from --category, or from the post being updated.
    project.Categories().Clear();
    // The post is updated only without --new, and only when the article's record allows updating
    // on this profile.
    const bool update = !args.Has("--new") && project.UpdatesPostOn(*profile);
    // A record that may not update its post (made in another folder): a new post, and why.
    if (!args.Has("--new") && project.PublishedPost().IsOn(*profile) && !update)
        err << project.PostRecordNote(*profile) << std::endl;
    if (auto* blog = dynamic_cast<TWordPressPublisherInfo*>(profile)) {
        for (const auto& name : args.Values("--category")) {
            const int i = blog->Categories().IndexOf(name);
            // A name known to the blog is taken from the blog's list; an unknown name is passed as
            // given.
            project.Categories().Add(i >= 0 ? blog->Categories()[i] : name);
        }
        // An update keeps the post's categories unless others are given.
        if (update && !args.Has("--category"))
            for (const auto& name : project.PublishedPost().Categories) project.Categories().Add(name);
    }
    try {
        // Only a missing login is tolerated here; EnsureLogin handles it next. Every other
        // validation error ends the command.
        profile->Validate();
    } catch (const ELoginRequired&) {
        // The login is asked for below.
    }
    EnsureLogin(*profile, args, in);

    TMainThreadQueue queue;
    bool finished = false;
    bool reported = false;
    project.OnError = [&](const std::string& text) {
        reported = true;
        err << text << std::endl;
    };
    project.OnProgress = [&](const std::string& text) { err << text << std::endl; };
    project.OnFinished = [&] { finished = true; };
    TInterruptWatch watch;
    project.Publish(s.settings, args.Has("--draft"), queue, args.Has("--new"));
    watch.PumpUntil(
        queue, [&] { return finished; }, project.Publisher());
    TTransferThread::WaitForAll(10000);
    // The callbacks capture locals, so they are cleared before the project outlives this call.
    project.OnError = nullptr;
    project.OnProgress = nullptr;
    project.OnFinished = nullptr;

    // A missing publisher counts as a failure.
    const bool failed = !project.Publisher() || project.Publisher()->GetResponse().Failed();
    // Cancelled: the project file, the list and the settings stay as they were. A publication
    // that ended before the cancellation reached it is recorded as usual.
    if (watch.Interrupted() && failed) return kCliFailed;
    // A failure that was not caused by the cancellation is saved too, so the article keeps
    // whatever the attempt recorded.
    s.SaveAll(project);
    if (failed) {
        // A service that refuses the article answers without a transfer error: say so.
        if (!reported) {
            const std::string message = project.Publisher() ? project.Publisher()->GetResponse().Message() : "";
            err << (message.empty() ? std::string("The site did not accept the article") : message) << std::endl;
        }
        return kCliFailed;
    }
    std::string address = project.PublishedUrl();
    // For profiles with drafts, the printed address is the draft or published URL, falling back to
    // the home page when it is empty.
    if (profile->SupportsDraft()) {
        const TPostDetails& details = project.PostDetails();
        address = project.Publisher()->IsDraft() ? details.DraftUrl : details.PublishedUrl;
        if (address.empty()) address = details.HomePage;
    }
    out << PrintableAddress(address) << "\n";
    // This runs only for WordPress responses, and only when an existing post was updated.
    if (const auto* blog = dynamic_cast<const TWordPressResponse*>(&project.Publisher()->GetResponse());
        blog && blog->Updated())
        out << "updated post " << blog->PostId() << "\n";
    return kCliOk;
}

}  // namespace cli

int RunCli(const std::vector<std::string>& argsIn, std::istream& in, std::ostream& out, std::ostream& err) {
    using namespace cli;
    std::vector<std::string> args;
    std::string dataDir;
    // --data-dir is removed wherever it appears, and the last value wins. A trailing --data-dir
    // without a value is a usage error.
    for (size_t i = 0; i < argsIn.size(); ++i) {
        if (argsIn[i] == "--data-dir") {
            if (i + 1 >= argsIn.size()) {
                err << "kelpics: option --data-dir needs a value\n";
                return kCliUsage;
            }
            dataDir = argsIn[++i];
        } else {
            args.push_back(argsIn[i]);
        }
    }
    // --version counts only as the first remaining argument.
    if (!args.empty() && args[0] == "--version") {
        out << "kelpics " << KELPICS_VERSION << "\n";
        return kCliOk;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Without any arguments the help goes to standard error with the usage code. An explicit
        // help request goes to standard output and succeeds.
        PrintMainHelp(args.empty() ? err : out);
        return args.empty() ? kCliUsage : kCliOk;
    }
    const TCommandInfo* command = FindCommand(args[0]);
    if (!command) {
        err << "kelpics: unknown command \"" << args[0] << "\"\n\n";
        PrintMainHelp(err);
        return kCliUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // A --help or -h anywhere after the command shows the command's help before parsing, even when
    // other arguments are wrong.
    for (const auto& a : rest)
        if (a == "--help" || a == "-h") {
            PrintCommandHelp(*command, out);
            return kCliOk;
        }
    try {
        const TArgs parsed = ParseArgs(*command, rest);
        // A given data folder is made absolute and ends with a separator.
        const std::string folder = dataDir.empty()
                                       ? folders::DataFolder()
                                       : folders::IncludeTrailingSeparator(std::filesystem::absolute(dataDir).string());
        // A damaged file kept aside is reported on standard error, once.
        files::SetNoticeSink([&err](const std::string& text) { err << text << std::endl; });
        // The destructor removes the sink however the handler ends, so no notice is written to err
        // after RunCli returns.
        struct ResetSink {
            ~ResetSink() { files::SetNoticeSink(nullptr); }
        } resetSink;
        TSession session(folder, command->access);
        return command->handler(session, parsed, in, out, err);
    } catch (const UsageError& e) {
        err << "kelpics " << command->name << ": " << e.message << "\n\n";
        PrintCommandHelp(*command, err);
        return kCliUsage;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return kCliFailed;
    }
}

}  // namespace kelpics
