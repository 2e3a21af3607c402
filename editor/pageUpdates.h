#pragma once
// The updates of a shown page while a transfer runs or a form is refused: its error box, its
// status lines and its progress, changed in place without writing the page again.
#include <string>

#include "editor/editorViews.h"

namespace kelpics {

class TPageUpdates {
public:
    explicit TPageUpdates(IHtmlView& page) : page_(page) {}

    // The page's error box says the text (escaped); a page without one stays as it is.
    void ShowError(const std::string& text);
    void ClearErrorBox();
    // One more status line (escaped), or none left.
    void AddStatus(const std::string& text);
    void ClearStatus();
    // The progress shown (the error box and the status lines emptied first) or hidden.
    void ShowProgress(bool shown);

private:
    IHtmlView& page_;
};

}  // namespace kelpics
