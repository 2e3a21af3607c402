#pragma once
// The new-category dialog without its window: one edit and when OK may be pressed. The edit
// keeps its text from one use to the next.
#include <functional>
#include <string>

namespace kelpics {

class TNewCategoryDialog {
public:
    // edCategory, exactly as typed.
    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    // btnOK: the edit is not empty; blanks count as text.
    bool OkEnabled() const { return !text_.empty(); }

    // Calls showModal, which returns true when the dialog closed with OK. On OK (and only
    // while OkEnabled) `name` becomes the edit's text, untrimmed, and the result is true;
    // otherwise `name` is left alone and the result is false.
    bool Ask(std::string& name, const std::function<bool()>& showModal) const;

private:
    std::string text_;
};

}  // namespace kelpics
