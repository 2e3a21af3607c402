#pragma once
// The caption a recorded step proposes, from what the accessibility bus says was clicked:
// `Click "Save"`, `Select "File > Open"`, `Check "Remember me"`, `Click in "Search"`,
// `Select "Blue" in "Colour"`, `Open the "Downloads" tab`; an object without a name falls back
// to the window's title (`Click in "Settings"`), no object at all to `Click`.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpics {

// What was clicked, as AT-SPI describes it.
struct TClickedObject {
    bool Found = false;                 // any accessible object at the point
    std::string Role;                   // AT-SPI's role name: "push button", "menu item", "check box", ...
    std::string Name;                   // the object's accessible name
    std::vector<std::string> MenuPath;  // menu items: the menus above it, outermost first
    std::string Container;              // list and combo items: the name of the list or combo box
    bool Checked = false;               // the state after the click
    std::string WindowTitle;            // the top-level window's title
};

// Names in captions are at most this many characters (code points); longer ones are cut and
// end in "…".
constexpr std::size_t kCaptionNameMaxChars = 80;

// A name as a caption shows it: trimmed, each run of white space one space, cut to
// kCaptionNameMaxChars on a character boundary. Quotes inside are kept.
std::string CaptionName(std::string_view name);

// The caption proposed for a click on `clicked`.
std::string StepCaption(const TClickedObject& clicked);

}  // namespace kelpics
