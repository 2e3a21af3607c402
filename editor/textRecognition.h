#pragma once
// Text recognition of a screen's picture (Tesseract's C++ API, English data): the words and
// their boxes in picture pixels, read from the full-size picture; lines of small text are
// read again scaled up. The result is kept beside the screen's picture in "<id>.words.xml"
// with the digest of the pixels it was read from, so it is read again only when the picture
// changes. A worker thread reads a picture while the window goes on; its result comes to the
// main thread. Without the library's language data nothing is read, and the first call that
// finds so says it once.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "editor/privateData.h"
#include "platform/bitmap.h"
#include "platform/mainThread.h"

namespace kelpics {

// The digest of a picture's size and pixels (SHA-256, hexadecimal).
std::string PictureDigest(const TBitmap32& picture);

// Lines whose words are lower than this many pixels are read again scaled up.
inline constexpr int kSmallTextHeight = 16;

class TTextReader {
public:
    // dataPath: Tesseract's "tessdata" folder; empty for the library's own (TESSDATA_PREFIX
    // or Debian's /usr/share/tesseract-ocr/5/tessdata).
    explicit TTextReader(const std::string& dataPath = {});
    ~TTextReader();
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;

    // False when the English data could not be loaded.
    bool Available() const { return available_; }
    // The words of the picture, or none without the data (or when cancelled).
    std::optional<TOcrText> Read(const TBitmap32& picture, const std::atomic<bool>* cancel = nullptr);

private:
    struct TEngine;
    std::unique_ptr<TEngine> engine_;
    bool available_ = false;
};

// Said once per run, the first time the data is found missing; empty after that.
inline constexpr const char* kNoTextRecognition =
    "Private data is not looked for in the screens: Tesseract's English language data "
    "(the package tesseract-ocr-eng) is not installed.";
std::string TakeNoTextRecognitionNotice();

// The stored result of a screen: the file's name beside the picture, its writing and its
// reading (none when the file is missing, damaged or made from other pixels).
std::string WordsFileName(const std::string& picId);
void WriteWordsFile(const std::string& path, const std::string& digest, const TOcrText& text);
std::optional<TOcrText> ReadWordsFile(const std::string& path, const std::string& digest);

// The screen's words: from its words file when made from these pixels, else read and stored
// (the file is written only when the project folder takes it). None without the data.
std::optional<TOcrText> ScreenWords(const std::string& projectFolder, const std::string& picId, const TBitmap32& picture,
                                    TTextReader& reader);

// Reads one picture at a time on a thread of its own; the result is handed to the main
// thread. A new Start drops the result of the one before, as do Cancel and the destructor
// (all three on the main thread).
class TTextRecognizer {
public:
    using TDone = std::function<void(const std::string& digest, std::optional<TOcrText> text)>;
    explicit TTextRecognizer(IMainThread& mainThread, std::string dataPath = {});
    ~TTextRecognizer();

    void Start(TBitmap32 picture, TDone done);
    void Cancel();
    bool Running() const { return running_; }

private:
    struct TState {
        std::mutex mutex;
        std::atomic<bool> cancel{false};
        bool delivering = false;
    };
    IMainThread& mainThread_;
    std::string dataPath_;
    std::thread thread_;
    std::shared_ptr<TState> state_;
    std::atomic<bool> running_{false};
};

}  // namespace kelpics
