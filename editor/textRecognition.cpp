/*
 * Turns a screen's picture into words with boxes through Tesseract and keeps the result on disk.
 * Read makes one pass over the whole picture, reads each line lower than kSmallTextHeight again as
 * a single line at three times its size, and then MergeRows joins the pieces of one row.
 * ScreenWords first tries the words file, whose digest must match PictureDigest of the pixels, and
 * otherwise reads the picture and writes the file. TTextRecognizer runs a TTextReader on its own
 * thread; the cancel flag in the shared TState, checked by Tesseract's monitor and again before
 * and during delivery, lets Start, Cancel and the destructor drop a result still on its way.
 */
#include "editor/textRecognition.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "model/kelPicsImages.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/resample.h"
#include "platform/text.h"
#include "platform/xml.h"

namespace kelpics {
namespace {

// Tesseract reads grey pixels; a picture's alpha is ignored (screen shots are opaque).
std::vector<unsigned char> GreyPixels(const TBitmap32& picture) {
    // One byte per pixel, with Bits() read as width*height pixels in a row; the weights are 0.299,
    // 0.587 and 0.114 scaled by 1000, so white (255,255,255) gives 255*1000/1000 = 255.
    std::vector<unsigned char> grey(size_t(picture.Width()) * size_t(picture.Height()));
    const TColor32* p = picture.Bits();
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<unsigned char>((RedOf(p[i]) * 299 + GreenOf(p[i]) * 587 + BlueOf(p[i]) * 114) / 1000);
    return grey;
}

// The part of a picture inside the rectangle (held to the picture).
TBitmap32 Crop(const TBitmap32& picture, TPixelRect r) {
    // Each side is clamped into the picture, so a rectangle padded past an edge shrinks to the
    // part inside; a Left of -6 becomes 0.
    r.Left = std::clamp(r.Left, 0, picture.Width()), r.Right = std::clamp(r.Right, 0, picture.Width());
    r.Top = std::clamp(r.Top, 0, picture.Height()), r.Bottom = std::clamp(r.Bottom, 0, picture.Height());
    // A rectangle that is empty or lies wholly outside gives an empty bitmap, which the caller
    // skips.
    if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
    TBitmap32 out(r.Right - r.Left, r.Bottom - r.Top);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::copy(picture.ScanLine(y) + r.Left, picture.ScanLine(y) + r.Right, out.ScanLine(y - r.Top));
    return out;
}

struct TLineBox {
    // A line with no words keeps these extremes.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    explicit TLineBox(const TOcrLine& line) {
        for (const TOcrWord& w : line.Words)
            x0 = std::min(x0, w.X), y0 = std::min(y0, w.Y), x1 = std::max(x1, w.X + w.W), y1 = std::max(y1, w.Y + w.H);
    }
};

// The recogniser's layout analysis cuts a form's row into pieces ("Webhook secret:" and its
// value apart): pieces on one row, close to each other, become one line again, so that a rule
// sees a label and its value together.
std::vector<TOcrLine> MergeRows(std::vector<TOcrLine> lines) {
    // Sorting by left edge first means each piece meets the rows that began left of it and can
    // join the row that ends just before it.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TOcrLine& a, const TOcrLine& b) { return TLineBox(a).x0 < TLineBox(b).x0; });
    std::vector<TOcrLine> rows;
    for (TOcrLine& line : lines) {
        const TLineBox box(line);
        const int h = box.y1 - box.y0;
        TOcrLine* into = nullptr;
        for (TOcrLine& row : rows) {
            const TLineBox r(row);
            const int overlap = std::min(r.y1, box.y1) - std::max(r.y0, box.y0);
            const int rh = r.y1 - r.y0;
            // Joined when the vertical overlap is at least half the smaller height, the piece
            // starts no more than half the larger height left of the row's end, and the gap is at
            // most four times that height. Row y 10..30 ending at x 200 and piece y 12..30
            // starting at x 250: overlap 18, and 36 >= 18; 250 >= 190; gap 50 <= 80, so they join.
            if (overlap * 2 >= std::min(h, rh) && box.x0 >= r.x1 - std::max(h, rh) / 2 &&
                box.x0 - r.x1 <= 4 * std::max(h, rh)) {
                into = &row;
                break;
            }
        }
        if (into)
            into->Words.insert(into->Words.end(), line.Words.begin(), line.Words.end());
        else
            rows.push_back(std::move(line));
    }
    // The rows in reading order: by top edge, then by left edge.
    std::stable_sort(rows.begin(), rows.end(), [](const TOcrLine& a, const TOcrLine& b) {
        const TLineBox ra(a), rb(b);
        return ra.y0 != rb.y0 ? ra.y0 < rb.y0 : ra.x0 < rb.x0;
    });
    return rows;
}

// Tesseract's cancel callback, given the atomic passed as cancel_this; a null flag never cancels.
bool CancelRequested(void* flag, int) { return flag && static_cast<const std::atomic<bool>*>(flag)->load(); }

std::atomic<bool> gNoticeGiven{false};

}  // namespace

std::string PictureDigest(const TBitmap32& picture) {
    // The size goes into the hash with the pixels, so pictures with the same bytes but other
    // shapes, such as 2x8 and 4x4, get different digests.
    std::string bytes = std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + ":";
    bytes.append(reinterpret_cast<const char*>(picture.Bits()), size_t(picture.Width()) * size_t(picture.Height()) * 4);
    return crypto::Sha256Hex(bytes);
}

struct TTextReader::TEngine {
    tesseract::TessBaseAPI api;
};

TTextReader::TTextReader(const std::string& dataPath) : engine_(std::make_unique<TEngine>()) {
    // Init returns 0 on success; an empty path passes null so the library looks in its own place.
    // On failure available_ stays false and every Read gives nullopt.
    available_ = engine_->api.Init(dataPath.empty() ? nullptr : dataPath.c_str(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (available_) {
        // Blocks of text anywhere on the screen, in any layout; words without a dictionary
        // (tokens, addresses) are kept as they are read.
        engine_->api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        engine_->api.SetVariable("load_system_dawg", "0");
        engine_->api.SetVariable("load_freq_dawg", "0");
        engine_->api.SetVariable("debug_file", "/dev/null");
    }
}

TTextReader::~TTextReader() = default;

std::optional<TOcrText> TTextReader::Read(const TBitmap32& picture, const std::atomic<bool>* cancel) {
    if (!available_) return std::nullopt;
    TOcrText result;
    result.Width = picture.Width(), result.Height = picture.Height();
    // An empty picture is not a failure: it gives an empty result that still carries its size.
    if (picture.Empty()) return result;
    tesseract::TessBaseAPI& api = engine_->api;

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = CancelRequested;
    // A null cancel becomes a null flag, which CancelRequested never treats as cancelled.
    monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);

    // One pass over a picture scaled by `scale`; words' boxes back in the picture's pixels,
    // moved by (dx, dy).
    const auto pass = [&](const TBitmap32& image, int scale, int dx, int dy) -> std::optional<std::vector<TOcrLine>> {
        const std::vector<unsigned char> grey = GreyPixels(image);
        api.SetImage(grey.data(), image.Width(), image.Height(), 1, image.Width());
        // The resolution grows with the scale: 96 at full size, 288 at three times.
        api.SetSourceResolution(96 * scale);
        // A failed recognition and a cancel both end the pass with nullopt, which Read passes on.
        if (api.Recognize(&monitor) != 0 || (cancel && cancel->load())) return std::nullopt;
        std::vector<TOcrLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it) return lines;
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // Words without text or box are skipped; a line left empty by that is erased after the
            // loop.
            if (!word || !it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1)) continue;
            std::string w = text::MakeValidUtf8(word.get());
            if (text::IsBlank(w)) continue;
            TOcrWord out;
            out.Text = text::Trim(w);
            // Boxes go back to picture pixels: the left and top are divided down, the right and
            // bottom rounded up, each size at least 1. At scale 3, x0 7 and x1 20 give X = dx+2
            // and W = 7-2 = 5.
            out.X = dx + x0 / scale, out.Y = dy + y0 / scale;
            out.W = std::max(1, (x1 + scale - 1) / scale - x0 / scale);
            out.H = std::max(1, (y1 + scale - 1) / scale - y0 / scale);
            out.Confidence = std::clamp(int(it->Confidence(tesseract::RIL_WORD)), 0, 100);
            lines.back().Words.push_back(std::move(out));
        } while (it->Next(tesseract::RIL_WORD));
        std::erase_if(lines, [](const TOcrLine& l) { return l.Words.empty(); });
        return lines;
    };

    auto first = pass(picture, 1, 0, 0);
    if (!first) return std::nullopt;
    // Small text (9 px letters and the like) is read poorly at its size: each of its lines is
    // read again at three times its size, and what that reads replaces the line.
    constexpr int kScale = 3;
    for (TOcrLine& line : *first) {
        // The tallest word decides the line, so one tall word keeps the whole line from being read
        // again.
        int height = 0, x0 = picture.Width(), y0 = picture.Height(), x1 = 0, y1 = 0;
        for (const TOcrWord& w : line.Words) {
            height = std::max(height, w.H);
            x0 = std::min(x0, w.X), y0 = std::min(y0, w.Y), x1 = std::max(x1, w.X + w.W), y1 = std::max(y1, w.Y + w.H);
        }
        if (height >= kSmallTextHeight) continue;
        // The pad is at least 3 px and twice as wide sideways: a height of 10 gives a pad of 5, so
        // the box grows 10 px left and right and 5 px up and down.
        const int pad = std::max(3, height / 2);
        const TPixelRect rect{x0 - pad * 2, y0 - pad, x1 + pad * 2, y1 + pad};
        const TBitmap32 part = Crop(picture, rect);
        if (part.Empty()) continue;
        const TBitmap32 big = ResampleLanczos3(part, part.Width() * kScale, part.Height() * kScale);
        // The single-line mode holds only for this pass and is restored before the result is
        // checked, so the next lines and the next Read start from sparse text again.
        api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        auto again = pass(big, kScale, std::max(0, rect.Left), std::max(0, rect.Top));
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        if (!again) return std::nullopt;
        TOcrLine merged;
        for (const TOcrLine& l : *again) merged.Words.insert(merged.Words.end(), l.Words.begin(), l.Words.end());
        // When the scaled pass finds no words, the first reading of the line is kept.
        if (!merged.Words.empty()) line = std::move(merged);
    }
    api.Clear();
    result.Lines = MergeRows(std::move(*first));
    return result;
}

std::string TakeNoTextRecognitionNotice() {
    // exchange returns the earlier value, so only the first call gets the text.
    return gNoticeGiven.exchange(true) ? std::string() : std::string(kNoTextRecognition);
}

std::string WordsFileName(const std::string& picId) { return picId + ".words.xml"; }

void WriteWordsFile(const std::string& path, const std::string& digest, const TOcrText& text) {
    xml::Document doc;
    xml::Element root = doc.CreateElement("screen_words");
    // The digest ties the file to its pixels; ReadWordsFile rejects a file whose digest differs.
    root.SetAttribute("digest", digest);
    root.SetAttribute("width", text.Width);
    root.SetAttribute("height", text.Height);
    for (const TOcrLine& line : text.Lines) {
        xml::Element l = doc.CreateElement("line");
        for (const TOcrWord& w : line.Words) {
            xml::Element e = doc.CreateElement("w");
            e.SetAttribute("x", w.X), e.SetAttribute("y", w.Y), e.SetAttribute("w", w.W), e.SetAttribute("h", w.H);
            e.SetAttribute("c", w.Confidence);
            e.AppendChild(doc.CreateTextNode(w.Text));
            l.AppendChild(e);
        }
        root.AppendLineFeed();
        root.AppendChild(l);
    }
    root.AppendLineFeed();
    doc.SetRoot(root);
    doc.Save(path);
}

std::optional<TOcrText> ReadWordsFile(const std::string& path, const std::string& digest) {
    std::error_code ec;
    // The error_code form does not throw: a missing file or a failed check is just nullopt.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    xml::Document doc;
    if (!doc.Load(path)) return std::nullopt;
    const xml::Element root = doc.Root();
    if (!root || root.Name() != "screen_words" || root.Attribute("digest").value_or("") != digest) return std::nullopt;
    const auto number = [](const xml::Element& e, const char* name) {
        // A missing or non-numeric attribute reads as -1, which the checks below reject.
        return text::ParseInt32(e.Attribute(name).value_or("")).value_or(-1);
    };
    TOcrText text;
    text.Width = number(root, "width"), text.Height = number(root, "height");
    if (text.Width < 0 || text.Height < 0) return std::nullopt;
    for (const xml::Element& l : root.SelectChildren("line")) {
        TOcrLine line;
        for (const xml::Element& e : l.SelectChildren("w")) {
            TOcrWord w;
            w.Text = e.Text();
            w.X = number(e, "x"), w.Y = number(e, "y"), w.W = number(e, "w"), w.H = number(e, "h");
            w.Confidence = std::clamp(number(e, "c"), 0, 100);
            // One bad word rejects the whole file, so ScreenWords reads the picture again.
            if (w.X < 0 || w.Y < 0 || w.W <= 0 || w.H <= 0 || w.Text.empty()) return std::nullopt;
            line.Words.push_back(std::move(w));
        }
        if (!line.Words.empty()) text.Lines.push_back(std::move(line));
    }
    return text;
}

std::optional<TOcrText> ScreenWords(const std::string& projectFolder, const std::string& picId, const TBitmap32& picture,
                                    TTextReader& reader) {
    const std::string digest = PictureDigest(picture);
    const std::string path = ScreenFilePath(projectFolder, WordsFileName(picId));
    // Without a path nothing is looked up or stored.
    if (!path.empty())
        if (auto stored = ReadWordsFile(path, digest)) return stored;
    // Without the data Read gives nullopt and nothing is written, so the next call tries again.
    auto text = reader.Read(picture);
    if (text && !path.empty()) {
        try {
            WriteWordsFile(path, digest, *text);
        } catch (const Exception&) {
            // A folder that does not take the file: the words are read again next time.
        }
    }
    return text;
}

TTextRecognizer::TTextRecognizer(IMainThread& mainThread, std::string dataPath)
    : mainThread_(mainThread), dataPath_(std::move(dataPath)) {}

// Cancelling here means the worker never calls `done` once the recognizer is gone.
TTextRecognizer::~TTextRecognizer() { Cancel(); }

// Cancel runs on the main thread. A worker that is handing its result over waits for the main
// thread, so it is not waited for: it finds itself cancelled when its call runs and drops the
// result. Any other worker stops at the next word Tesseract reads and is joined.
void TTextRecognizer::Cancel() {
    if (!state_) return;
    bool delivering = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancel = true;
        // Read under the lock the worker takes to set delivering: either the worker sees cancel
        // and returns, or Cancel sees delivering and does not wait.
        delivering = state_->delivering;
    }
    if (thread_.joinable()) {
        if (delivering)
            thread_.detach();
        else
            thread_.join();
    }
    // The worker keeps its own share of TState, so a detached worker can still read the flag after
    // this reset.
    state_.reset();
    running_ = false;
}

void TTextRecognizer::Start(TBitmap32 picture, TDone done) {
    // The earlier run is stopped or detached first, so its result is dropped.
    Cancel();
    auto state = std::make_shared<TState>();
    state_ = state;
    running_ = true;
    IMainThread& mainThread = mainThread_;
    std::atomic<bool>& running = running_;
    thread_ = std::thread(
        [&mainThread, &running, state, dataPath = dataPath_, picture = std::move(picture), done = std::move(done)] {
            const std::string digest = PictureDigest(picture);
            std::optional<TOcrText> text;
            {
                // Each run makes its own reader, so Tesseract's engine is loaded and used on this
                // thread alone.
                TTextReader reader(dataPath);
                text = reader.Read(picture, &state->cancel);
            }
            {
                std::lock_guard lock(state->mutex);
                // A Cancel that got in first makes the worker return without ever reaching the
                // main thread.
                if (state->cancel) return;
                state->delivering = true;
            }
            mainThread.RunAndWait([&] {
                // On the main thread, where Cancel runs: a cancelled recognizer may be gone.
                if (state->cancel) return;
                running = false;
                done(digest, std::move(text));
            });
        });
}

}  // namespace kelpics
