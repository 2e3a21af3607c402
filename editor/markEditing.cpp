/*
 * Turns pointer presses, moves and releases on the shown picture into edits of the screen-shot
 * view's marks, and maps tools to their keys. A press records the start point, the marks before it
 * (before_) and what is dragged; Move rebuilds the marks from that snapshot on each call; Release
 * keeps or drops the result and settles it in the view. The selection (selected_) outlives the
 * drag and is kept within the lists after undo and redo. An undo checkpoint is taken before the
 * first change of a drag, colour, style or text edit.
 */
#include "editor/markEditing.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace kelpics {

namespace {

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A ratio as a pixel of a side of that many pixels. The window gives whole pixels, which come
// back whole (within rounding), so that a pointer exactly at a limit is measured as it is.
double Pixel(double ratio, int side) {
    // A product of 299.9999999999 snaps to 300, so the test px <= size.Width - 1 holds for a
    // pointer on the last pixel; 300.4 stays as it is.
    const double p = ratio * side;
    const double whole = std::round(p);
    return std::abs(p - whole) < 1e-6 ? whole : p;
}

struct TToolKey {
    TMarkTool tool;
    char key;
};
// Keys are capital letters; ToolOfKey compares exactly, so a lowercase letter finds no tool.
constexpr TToolKey kToolKeys[] = {{TMarkTool::Select, 'S'}, {TMarkTool::Place, 'P'}, {TMarkTool::Box, 'B'},
                                  {TMarkTool::Arrow, 'A'},  {TMarkTool::Note, 'N'},  {TMarkTool::Redact, 'R'},
                                  {TMarkTool::Crop, 'C'}};

}  // namespace

char ToolKey(TMarkTool tool) {
    for (const TToolKey& k : kToolKeys)
        if (k.tool == tool) return k.key;
    // 0 for a tool without a key.
    return 0;
}

std::optional<TMarkTool> ToolOfKey(char32_t key) {
    for (const TToolKey& k : kToolKeys)
        if (char32_t(k.key) == key) return k.tool;
    return std::nullopt;
}

std::string TooManyMarksText() {
    return "A screen has at most " + std::to_string(kMaxMarks) + " marks besides its place marks.";
}

bool IsBlankNoteText(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = text::NextCodePoint(text, pos);
        // Unicode's white-space code points; a text with nothing else, the empty text included, is
        // blank.
        const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                           c == 0x3000;
        if (!space) return false;
    }
    return true;
}

TSize TMarkEditor::PictureSize() const {
    const TScreenShotLayer* layer = view_.ImageLayer();
    if (!layer) return {};
    // The picture's size as shown (the layer's location), against which every ratio here is
    // measured.
    return {int(layer->Location.Width()), int(layer->Location.Height())};
}

std::vector<TMarkPoint> TMarkEditor::Handles() const {
    if (!selected_ || selected_->Place) return {};
    const TMark& m = view_.Marks().Others[selected_->Index];
    if (m.Kind == TMarkKind::Arrow) return {{m.X, m.Y}, {m.X2, m.Y2}};
    if (m.Kind == TMarkKind::Note) return {};
    // Order: top left, top right, bottom left, bottom right; Move reads handles 0 and 2 as the
    // left side and 0 and 1 as the top.
    return {{m.X, m.Y}, {m.X + m.W, m.Y}, {m.X, m.Y + m.H}, {m.X + m.W, m.Y + m.H}};
}

TMark TMarkEditor::NewMark(TMarkTool tool) const {
    TMark m;
    // Every tool besides Arrow, Note and Redact makes a box.
    m.Kind = tool == TMarkTool::Arrow    ? TMarkKind::Arrow
             : tool == TMarkTool::Note   ? TMarkKind::Note
             : tool == TMarkTool::Redact ? TMarkKind::Redact
                                         : TMarkKind::Box;
    // The chosen colour is held to the palette's range, so an out-of-range value becomes its
    // nearest end.
    m.Colour = TMarkColour(std::clamp(int(colour_), 0, kMarkColours - 1));
    if (m.Kind == TMarkKind::Redact) {
        // Black unless the user colours the area once it is made.
        m.Colour = TMarkColour::Black;
        m.Style = style_;
    }
    // Both ends start at the press point; Move stretches the mark from there.
    m.X = m.X2 = start_.X;
    m.Y = m.Y2 = start_.Y;
    return m;
}

void TMarkEditor::ToolChosen(TMarkTool tool) {
    // Picking Select keeps the selection; any other tool clears it in the editor and the view.
    if (tool == TMarkTool::Select) return;
    selected_.reset();
    view_.SelectNone();
}

void TMarkEditor::Reset() {
    selected_.reset();
    drag_ = TDrag::None;
}

TMarkEdit TMarkEditor::PressSelect(double px, double py, TSize size) {
    // A handle of the selected mark, then the topmost mark under the pointer.
    const std::vector<TMarkPoint> handles = Handles();
    // Handles win over marks: a press within kMarkHandleGrab pixels of one both ways grabs it, so
    // a corner lying over another mark still resizes the selected one.
    for (size_t i = 0; i < handles.size(); ++i)
        if (std::abs(handles[i].X * size.Width - px) <= kMarkHandleGrab &&
            std::abs(handles[i].Y * size.Height - py) <= kMarkHandleGrab) {
            handle_ = int(i);
            drag_ = TDrag::Handle;
            return {TMarkEffect::Grabbed, true, selected_, {}};
        }
    const bool inside = px >= 0 && px <= size.Width - 1 && py >= 0 && py <= size.Height - 1;
    // A press beside the picture or on no mark clears the editor's selection and returns the
    // default edit.
    selected_ = inside ? MarkAt(view_.Marks(), px, py, size.Width, size.Height) : std::nullopt;
    if (!selected_) return {};
    view_.SelectNone();
    drag_ = TDrag::Move;
    return {TMarkEffect::Selected, true, selected_, {}};
}

TMarkEdit TMarkEditor::Press(TMarkTool tool, double x, double y) {
    const TSize size = PictureSize();
    // The crop tool's presses are its frame's (TCropFrame), not the marks'.
    if (!view_.HasImage() || size.Width <= 0 || size.Height <= 0 || tool == TMarkTool::Crop) return {};
    start_ = {Clamp01(x), Clamp01(y)};
    // before_ is the base every Move rebuilds from and what a too-short new mark goes back to.
    before_ = view_.Marks();
    moved_ = false;
    handle_ = -1;
    const double px = Pixel(x, size.Width), py = Pixel(y, size.Height);
    if (tool == TMarkTool::Select) return PressSelect(px, py, size);
    // A marking tool takes every press, on the picture or beside it.
    const TMarkEdit nothing{TMarkEffect::None, true, {}, {}};
    const bool inside = px >= 0 && px <= size.Width - 1 && py >= 0 && py <= size.Height - 1;
    const bool drags = tool == TMarkTool::Box || tool == TMarkTool::Arrow || tool == TMarkTool::Redact;
    const bool near = px >= -kMarkDragReach && px <= size.Width - 1 + kMarkDragReach && py >= -kMarkDragReach &&
                      py <= size.Height - 1 + kMarkDragReach;
    // A drag starting just beside the picture starts on its edge (start_ is clipped to it); a
    // click for a place mark or a note must be on the picture.
    if (!inside && !(drags && near)) return nothing;
    switch (tool) {
        case TMarkTool::Place:
            // Refused when the view takes no more place marks; otherwise the new one is the last
            // in Places.
            if (!view_.AddPlaceMark(start_.X, start_.Y)) return {TMarkEffect::Refused, true, {}, kTooManyPlaceMarks};
            return {TMarkEffect::Added, true, TMarkRef{true, int(view_.Marks().Places.size()) - 1}, {}};
        case TMarkTool::Note: {
            // Without AskNoteText no note can be made; a cancelled or blank answer adds nothing
            // either.
            if (!AskNoteText) return nothing;
            const auto text = AskNoteText(std::string());
            if (!text || IsBlankNoteText(*text)) return nothing;
            TMark note = NewMark(TMarkTool::Note);
            note.Text = CleanNoteText(*text);
            if (!view_.AddMark(note)) return {TMarkEffect::Refused, true, {}, TooManyMarksText()};
            selected_ = TMarkRef{false, view_.Marks().Others.Count() - 1};
            return {TMarkEffect::Added, true, selected_, {}};
        }
        default: {
            // Only Box, Arrow and Redact reach here; the limit is checked before anything changes.
            if (view_.Marks().Others.Count() >= kMaxMarks) return {TMarkEffect::Refused, true, {}, TooManyMarksText()};
            // The new mark follows the drag; it is kept at the release when the drag was long
            // enough.
            view_.Checkpoint();
            TScreenMarks marks = view_.Marks();
            marks.Others.Add(NewMark(tool));
            view_.SetMarks(marks, false);
            selected_ = TMarkRef{false, marks.Others.Count() - 1};
            drag_ = TDrag::Create;
            return {TMarkEffect::Started, true, selected_, {}};
        }
    }
}

TMarkEdit TMarkEditor::Move(double x, double y) {
    if (drag_ == TDrag::None || !selected_) return {};
    const TSize size = PictureSize();
    const TMarkPoint now = size.Width > 0 && size.Height > 0 ? TMarkPoint{Clamp01(x), Clamp01(y)} : TMarkPoint{};
    const double dx = now.X - start_.X, dy = now.Y - start_.Y;
    // Each move starts again from the marks at the press, so offsets never add up: a press at 0.2
    // followed by moves to 0.3 and 0.35 shifts a mark by 0.15, not 0.25.
    TScreenMarks marks = before_;
    if (drag_ == TDrag::Create) {
        // A new mark is not in before_, so a creation drag works on the current marks.
        marks = view_.Marks();
        TMark& m = marks.Others[selected_->Index];
        if (m.Kind == TMarkKind::Arrow) {
            m.X2 = now.X, m.Y2 = now.Y;
        } else {
            m.X = std::min(start_.X, now.X), m.Y = std::min(start_.Y, now.Y);
            m.W = std::abs(dx), m.H = std::abs(dy);
        }
    } else if (selected_->Place) {
        TMarkPoint& p = marks.Places[size_t(selected_->Index)];
        p.X = Clamp01(p.X + dx), p.Y = Clamp01(p.Y + dy);
    } else {
        TMark& m = marks.Others[selected_->Index];
        if (drag_ == TDrag::Move) {
            if (m.Kind == TMarkKind::Arrow) {
                // Both ends move together and stay on the picture.
                const double mx = std::clamp(dx, -std::min(m.X, m.X2), 1 - std::max(m.X, m.X2));
                const double my = std::clamp(dy, -std::min(m.Y, m.Y2), 1 - std::max(m.Y, m.Y2));
                m.X += mx, m.X2 += mx, m.Y += my, m.Y2 += my;
            } else {
                // A box moves whole, its size kept and its far side no further than 1.
                m.X = std::clamp(m.X + dx, 0.0, 1 - m.W);
                m.Y = std::clamp(m.Y + dy, 0.0, 1 - m.H);
            }
        } else if (m.Kind == TMarkKind::Arrow) {
            if (handle_ == 0)
                m.X = now.X, m.Y = now.Y;
            else
                m.X2 = now.X, m.Y2 = now.Y;
        } else {
            // A corner follows the pointer; the opposite one stays.
            double left = m.X, top = m.Y, right = m.X + m.W, bottom = m.Y + m.H;
            if (handle_ == 0 || handle_ == 2)
                left = now.X;
            else
                right = now.X;
            if (handle_ == 0 || handle_ == 1)
                top = now.Y;
            else
                bottom = now.Y;
            // min and abs keep W and H positive when a corner is dragged past the opposite one.
            m.X = std::min(left, right), m.W = std::abs(right - left);
            m.Y = std::min(top, bottom), m.H = std::abs(bottom - top);
        }
    }
    // The state before the first move is what undo brings back (a new mark kept its own).
    if (!moved_ && drag_ != TDrag::Create) view_.Checkpoint();
    moved_ = true;
    view_.SetMarks(marks, false);
    // Creation and handle drags both report Resized.
    return {drag_ == TDrag::Move ? TMarkEffect::Moved : TMarkEffect::Resized, true, selected_, {}};
}

TMarkEdit TMarkEditor::Release() {
    // drag_ is cleared first, so every return leaves no drag running.
    const TDrag drag = drag_;
    drag_ = TDrag::None;
    if (drag == TDrag::None) return {};
    if (drag == TDrag::Create && selected_) {
        const TMark& m = view_.Marks().Others[selected_->Index];
        const TSize size = PictureSize();
        // Length in shown pixels: an arrow's from end to end, a box's diagonal.
        const double w = m.Kind == TMarkKind::Arrow ? (m.X2 - m.X) * size.Width : m.W * size.Width;
        const double h = m.Kind == TMarkKind::Arrow ? (m.Y2 - m.Y) * size.Height : m.H * size.Height;
        if (std::hypot(w, h) < kLeastMarkDrag) {
            // Too short to be meant: nothing made, nothing to undo.
            view_.SetMarks(before_);
            view_.DropCheckpointIfUnchanged();
            selected_.reset();
            return {TMarkEffect::Dropped, true, {}, {}};
        }
    }
    // Settled: a redaction area is pixelated in the picture itself now.
    view_.SetMarks(view_.Marks(), true);
    if (drag == TDrag::Create) return {TMarkEffect::Added, true, selected_, {}};
    // A grab or a press on a mark without any move changes nothing.
    if (!moved_) return {TMarkEffect::None, true, selected_, {}};
    return {drag == TDrag::Move ? TMarkEffect::Moved : TMarkEffect::Resized, true, selected_, {}};
}

TMarkEdit TMarkEditor::SetSelectedColour(TMarkColour colour) {
    // A redaction area's fill too; a place mark keeps its own.
    if (!selected_ || selected_->Place) return {};
    TScreenMarks marks = view_.Marks();
    TMark& m = marks.Others[selected_->Index];
    // The same colour takes no checkpoint and returns the default edit.
    if (m.Colour == colour) return {};
    view_.Checkpoint();
    m.Colour = colour;
    view_.SetMarks(marks);
    return {TMarkEffect::Changed, true, selected_, {}};
}

TMarkEdit TMarkEditor::SetSelectedStyle(TRedactStyle style) {
    if (!selected_ || selected_->Place) return {};
    TScreenMarks marks = view_.Marks();
    TMark& m = marks.Others[selected_->Index];
    // Only a redaction area has a style.
    if (m.Kind != TMarkKind::Redact || m.Style == style) return {};
    view_.Checkpoint();
    m.Style = style;
    view_.SetMarks(marks);
    return {TMarkEffect::Changed, true, selected_, {}};
}

TMarkEdit TMarkEditor::DoubleClick(TMarkTool tool) {
    // Only a double click with the select tool on a selected note edits its text.
    if (tool != TMarkTool::Select || !selected_ || selected_->Place ||
        view_.Marks().Others[selected_->Index].Kind != TMarkKind::Note)
        return {};
    drag_ = TDrag::None;
    const TMarkEdit unchanged{TMarkEffect::None, true, selected_, {}};
    if (!AskNoteText) return unchanged;
    const int index = selected_->Index;
    const std::string before = view_.Marks().Others[index].Text;
    const auto text = AskNoteText(before);
    // A cancelled, blank or unchanged answer takes no checkpoint.
    if (!text || IsBlankNoteText(*text) || *text == before) return unchanged;
    TScreenMarks marks = view_.Marks();
    marks.Others[index].Text = CleanNoteText(*text);
    // The checkpoint precedes SetMarks, so undo brings back the old text.
    view_.Checkpoint();
    view_.SetMarks(marks);
    return {TMarkEffect::Changed, true, selected_, {}};
}

TMarkEdit TMarkEditor::DeleteSelected() {
    if (!selected_) return {};
    // The removed mark's index no longer names it, so the selection goes too.
    view_.RemoveMark(*selected_);
    selected_.reset();
    return {TMarkEffect::Changed, true, {}, {}};
}

void TMarkEditor::KeepValidSelection() {
    drag_ = TDrag::None;
    if (!selected_) return;
    const TScreenMarks& marks = view_.Marks();
    const int count = selected_->Place ? int(marks.Places.size()) : marks.Others.Count();
    // After undo or redo the lists may be shorter; a selection whose index falls outside them is
    // dropped.
    if (selected_->Index < 0 || selected_->Index >= count) selected_.reset();
}

TMarkEdit TMarkEditor::Undo() {
    if (!view_.Undo()) return {};
    KeepValidSelection();
    return {TMarkEffect::Changed, true, selected_, {}};
}

TMarkEdit TMarkEditor::Redo() {
    if (!view_.Redo()) return {};
    KeepValidSelection();
    return {TMarkEffect::Changed, true, selected_, {}};
}

}  // namespace kelpics
