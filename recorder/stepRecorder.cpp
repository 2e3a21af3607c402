#include "recorder/stepRecorder.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <functional>

#include "recorder/atspiLookup.h"
#include "editor/stepCaptions.h"
#include "platform/codecs.h"

namespace kelpics::camera {

namespace {

// How often the password fields on the screen are looked for while no click comes: a field
// that a click makes go away (the login button closes the dialog) was seen before the press.
constexpr int kIdleScanMs = 1000;
// How long a step waits for the button to be let go before it reads a check box's state.
constexpr int kReleaseWaitMs = 2000;
// After the release, the program has this long to change the state.
constexpr int kAfterReleaseMs = 80;
// A press is held back this long at most for its lookup (the clicked program answers it after).
constexpr int kHoldForLookupMs = 250;
// Reading and setting the session's accessibility status waits this long at most.
constexpr int kStatusTimeoutMs = 500;

bool IsCheckable(const std::string& role) {
    return role == "check box" || role == "check menu item" || role == "toggle button";
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width, r.Height); }

// Between device pixels and the bus's units (`scale` device pixels each); a rectangle on the bus
// grows outwards to whole device pixels, so a redaction never falls short of its field.
QRect ToBus(const QRect& r, double scale) {
    return QRect(QPoint(int(std::floor(r.left() / scale)), int(std::floor(r.top() / scale))),
                 QPoint(int(std::ceil((r.right() + 1) / scale)) - 1, int(std::ceil((r.bottom() + 1) / scale)) - 1));
}
QRect ToDevice(const QRect& r, double scale) {
    return QRect(QPoint(int(std::floor(r.left() * scale)), int(std::floor(r.top() * scale))),
                 QPoint(int(std::ceil((r.right() + 1) * scale)) - 1, int(std::ceil((r.bottom() + 1) * scale)) - 1));
}

}  // namespace

TWindowClaim ClaimOf(const TWindowOwner& owner, double scale) {
    TWindowClaim claim;
    claim.Known = owner.Known;
    claim.Pid = owner.Pid;
    claim.Title = QString::fromStdString(owner.Title);
    const auto bus = [scale](const TRect& r) { return r.Empty() ? QRect() : ToBus(ToQRect(r), scale); };
    claim.Client = bus(owner.Client);
    claim.Frame = bus(owner.Frame);
    claim.Popup = owner.Popup;
    claim.PopupRect = bus(owner.PopupRect);
    return claim;
}

TClickedObject ClickedAt(const TAccessibleHit& hit, bool onPopup) {
    if (onPopup && !hit.InPopup) return {};
    return hit.Object;
}

TStepRecorder::TStepRecorder(std::string display) : listener_(std::move(display)) {}

TStepRecorder::~TStepRecorder() { Stop(); }

bool TStepRecorder::Start() {
    if (running_) return true;
    listener_.HoldForLookupMs = kHoldForLookupMs;
    if (!listener_.Start()) return false;
    // Browsers give their pages to the accessibility bus only while the session says an
    // assistive technology is at work: said while recording, put back as it was after.
    if (TAtspiLookup::AccessibilityEnabled(kStatusTimeoutMs) == false)
        enabledForRecording_ = TAtspiLookup::SetAccessibilityEnabled(true, kStatusTimeoutMs);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TStepRecorder::StopListening() {
    // No more presses; the thread finishes the ones taken, then ends.
    listener_.Stop();
    running_ = false;
    if (enabledForRecording_) {
        TAtspiLookup::SetAccessibilityEnabled(false, kStatusTimeoutMs);
        enabledForRecording_ = false;
    }
}

void TStepRecorder::Stop() {
    StopListening();
    if (thread_.joinable()) thread_.join();
}

void TStepRecorder::PackOneShot() {
    // The finished steps wait for the end of the recording: their shots are kept as PNGs (a tenth
    // of the bytes or less), one at a time while no press waits. A shot that would not pack
    // stays as it is.
    std::lock_guard<std::mutex> lock(mutex_);
    for (; packed_ < steps_.size(); ++packed_) {
        TRecordedStep& step = steps_[packed_];
        if (step.Shot.Empty()) continue;
        std::string png = codecs::EncodePng(step.Shot, 1);
        if (!png.empty() && png.size() < size_t(step.Shot.Width()) * size_t(step.Shot.Height()) * 4) {
            step.ShotPng = std::move(png);
            step.Shot = TBitmap32();
        }
        ++packed_;
        return;
    }
}

std::vector<TRecordedStep> TStepRecorder::TakeSteps() {
    std::lock_guard<std::mutex> lock(mutex_);
    packed_ = 0;
    return std::exchange(steps_, {});
}

void TStepRecorder::Run() {
    // The bus's connection belongs to this thread.
    const TAtspiLookup lookup;
    bus_ = lookup.Connected();
    const double scale = Scale > 0.1 && Scale < 10 ? Scale : 1.0;
    // A scan of the whole screen gives way to a press that waits: its lookup comes first.
    const std::function<bool()> pressWaits = [&] { return listener_.Taken.load() > finished_.load(); };
    const auto passwordFields = [&](const QRect& area, const std::function<bool()>& giveUp, const QString& owner) {
        TFieldSearch search = lookup.PasswordFields(ToBus(area, scale), giveUp, owner);
        for (QRect& field : search.Passwords) field = ToDevice(field, scale);
        for (QRect& field : search.OwnerTextFields) field = ToDevice(field, scale);
        return search;
    };
    std::vector<QRect> seenBefore;  // the password fields on the screen before the next press
    const auto scanScreen = [&] {
        std::vector<QRect> found = passwordFields(QRect(0, 0, 1 << 16, 1 << 16), pressWaits, {}).Passwords;
        if (!pressWaits()) {
            seenBefore = std::move(found);
            return;
        }
        // Cut short: the fields seen before stay as well.
        for (const QRect& field : found)
            if (std::find(seenBefore.begin(), seenBefore.end(), field) == seenBefore.end()) seenBefore.push_back(field);
    };
    auto lastScan = std::chrono::steady_clock::now() - std::chrono::hours(1);
    while (true) {
        std::optional<TPress> press = listener_.Next(100);
        if (!press) {
            if (!running_ && listener_.Taken.load() == finished_.load()) return;
            if (bus_ && running_ && std::chrono::steady_clock::now() - lastScan > std::chrono::milliseconds(kIdleScanMs)) {
                scanScreen();
                lastScan = std::chrono::steady_clock::now();
            } else {
                PackOneShot();
            }
            continue;
        }
        TRecordedStep step;
        step.Shot = std::move(press->Shot);
        step.ClickX = press->X - press->Area.Left;
        step.ClickY = press->Y - press->Area.Top;
        TClickedObject clicked;
        std::vector<QRect> fields;
        TAccessibleHit hit;
        const TWindowClaim claim = ClaimOf(press->Owner, scale);
        // Only the program that shows the window under the pointer names what was clicked.
        if (bus_) hit = lookup.At(int(std::floor(press->X / scale)), int(std::floor(press->Y / scale)), claim);
        listener_.LookedUp();
        if (bus_) {
            clicked = ClickedAt(hit, press->OnPopup);
            if (hit.Password && !hit.Extents.isEmpty()) fields.push_back(ToDevice(hit.Extents, scale));
            const QRect area = ToQRect(press->Area);
            const TFieldSearch search = passwordFields(area, {}, hit.Owner);
            fields.insert(fields.end(), search.Passwords.begin(), search.Passwords.end());
            for (const QRect& field : seenBefore)
                if (field.intersects(area)) fields.push_back(field);
            // The clicked window's password fields are not all known: its program did not
            // answer in time (or could not be told), or not every program could be asked. Every
            // text field of it that was seen is covered, and the screen is to be checked.
            if (claim.Known && (hit.OwnerUnsure || !search.OwnerFinished || !search.AllPrograms)) {
                step.Review = true;
                fields.insert(fields.end(), search.OwnerTextFields.begin(), search.OwnerTextFields.end());
            }
            // A check box's state after the click: once the button is let go and the program
            // has answered.
            if (clicked.Found && IsCheckable(clicked.Role)) {
                const int64_t waitUntil = NowMs() + kReleaseWaitMs;
                while (listener_.LastReleaseMs.load() < press->Ms && NowMs() < waitUntil)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::milliseconds(kAfterReleaseMs));
                if (const std::optional<bool> checked = lookup.CheckedNow(hit)) clicked.Checked = *checked;
            }
        }
        step.Caption = StepCaption(clicked);
        for (const QRect& field : fields)
            step.Redactions.push_back({field.left() - press->Area.Left, field.top() - press->Area.Top,
                                       field.right() + 1 - press->Area.Left, field.bottom() + 1 - press->Area.Top});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            steps_.push_back(std::move(step));
        }
        ++finished_;
        // What shows after this step, for the next press.
        if (bus_ && running_) {
            scanScreen();
            lastScan = std::chrono::steady_clock::now();
        }
    }
}

}  // namespace kelpics::camera
