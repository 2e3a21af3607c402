#pragma once
// Marking up the shown picture with the pointer, without a window: what a press, a move and a
// release of each tool do to the screen-shot view's marks (select, move, pull a handle, make a
// place mark, a box, an arrow, a note or a redaction area), and every rule they follow - the
// handles and how near the pointer must be, marks kept on the picture, the least drag that makes
// a mark, the limits on how many. Points are ratios of the picture's present size (0..1 on the
// picture; a point beside it lies outside that range); the distances the pointer is measured by
// are in the picture's pixels at that size. The image view turns its events into these calls
// and paints what they leave.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/toolImgView32.h"
#include "model/markDrawing.h"

namespace kelpics {

// The tools of the view: select (and resize the picture), then the kinds of mark; the crop
// tool (its frame is a TCropFrame, not a mark) comes after them.
enum class TMarkTool { Select, Place, Box, Arrow, Note, Redact, Crop };
inline constexpr TMarkTool kMarkTools[] = {TMarkTool::Select, TMarkTool::Place, TMarkTool::Box,
                                           TMarkTool::Arrow,  TMarkTool::Note,  TMarkTool::Redact};

// The letter key that chooses a tool (upper case), and the tool a letter chooses.
char ToolKey(TMarkTool tool);
std::optional<TMarkTool> ToolOfKey(char32_t key);

// Half the side of a mark's handle, and how much farther the pointer may be and still take it
// (pixels of the picture at its present size).
inline constexpr int kMarkHandleHalf = 4;
inline constexpr int kMarkHandleGrab = kMarkHandleHalf + 2;
// A drag shorter than this (pixels) makes no box, arrow or redaction area.
inline constexpr int kLeastMarkDrag = 4;
// How far beside the picture (pixels) a box, arrow or redaction drag may start: it starts on
// the picture's nearest edge, as a hand aiming at the edge often lands just past it.
inline constexpr int kMarkDragReach = 8;
// Why a mark past kMaxMarks is refused.
std::string TooManyMarksText();

// A note's text that is blank: nothing but white space (as the window's text controls count
// it: the Unicode separators, tab, line breaks, U+0085 and the no-break spaces).
bool IsBlankNoteText(std::string_view text);

// What a call did.
enum class TMarkEffect {
    None,      // nothing changed
    Grabbed,   // a handle of the selected mark is taken; the moves pull it
    Selected,  // a mark is selected; the moves move it
    Started,   // a new mark follows the drag; the release keeps it when the drag was long enough
    Added,     // a mark was made
    Moved,     // a mark moved
    Resized,   // a mark changed its size or its ends (or a new one followed the drag)
    Changed,   // a mark took another colour, style or text, or went
    Dropped,   // the new mark was too short to be meant: nothing made, nothing to undo
    Refused,   // no mark was made: Refusal says why
};

struct TMarkEdit {
    TMarkEffect Effect = TMarkEffect::None;
    // The press was the marks' (the picture's own drag does not start).
    bool Taken = false;
    // The mark it concerns.
    std::optional<TMarkRef> Mark;
    std::string Refusal;
};

class TMarkEditor {
public:
    explicit TMarkEditor(TScreenShotView& view) : view_(view) {}

    // The colour of new boxes, arrows and notes, and the style of new redaction areas (black
    // unless coloured once made).
    void SetNewLook(TMarkColour colour, TRedactStyle style) {
        colour_ = colour;
        style_ = style;
    }
    // Asks for a note's text, shown the present one; none when the user gave none.
    std::function<std::optional<std::string>(const std::string& text)> AskNoteText;

    // A press of the left button with a tool, a move while it is held, its release (the
    // mark stays where the last move left it).
    TMarkEdit Press(TMarkTool tool, double x, double y);
    TMarkEdit Move(double x, double y);
    TMarkEdit Release();
    bool Dragging() const { return drag_ != TDrag::None; }

    std::optional<TMarkRef> Selected() const { return selected_; }
    // Another tool taken: a marking tool leaves nothing selected (the picture's frame neither).
    void ToolChosen(TMarkTool tool);
    // Nothing selected or half dragged (another picture, Escape).
    void Reset();
    void Deselect() { selected_.reset(); }
    // Escape with a tool: true, and nothing selected, when there is something to leave (a
    // selection, or a tool other than select); the view goes back to the select tool.
    bool Escape(TMarkTool tool) {
        if (!selected_ && tool == TMarkTool::Select) return false;
        selected_.reset();
        return true;
    }
    // The selected mark's handles (box and redaction corners, arrow ends) as ratios.
    std::vector<TMarkPoint> Handles() const;

    // The selected mark (not a place mark) takes the colour; a redaction area the style.
    TMarkEdit SetSelectedColour(TMarkColour colour);
    TMarkEdit SetSelectedStyle(TRedactStyle style);
    // A double click with the select tool on the selected note asks for its text again.
    TMarkEdit DoubleClick(TMarkTool tool);
    TMarkEdit DeleteSelected();
    // Undo and redo keep the selected mark selected while it is still there (Delete goes on
    // working on it); a mark undone away is no longer selected.
    TMarkEdit Undo();
    TMarkEdit Redo();

private:
    enum class TDrag { None, Create, Move, Handle };
    // The picture's present size in pixels (as the view lays it out); 0 by 0 without one.
    TSize PictureSize() const;
    TMark NewMark(TMarkTool tool) const;
    TMarkEdit PressSelect(double x, double y, TSize size);
    // After undo or redo: the selection is kept only while it names a mark.
    void KeepValidSelection();

    TScreenShotView& view_;
    TMarkColour colour_ = TMarkColour::Red;
    TRedactStyle style_ = TRedactStyle::Solid;
    std::optional<TMarkRef> selected_;
    TDrag drag_ = TDrag::None;
    int handle_ = -1;
    TMarkPoint start_;  // ratios, on the picture
    TScreenMarks before_;
    bool moved_ = false;
};

}  // namespace kelpics
