// The page updates of a transfer: the error box, the status lines and the progress.
#include "editor/pageUpdates.h"

#include "render/kelPicsUtils.h"

namespace kelpics {

void TPageUpdates::ShowError(const std::string& text) {
    page_.ReplaceDiv("error", "<div id=\"error\" style=\"padding: 10px; border: 2px solid #C00; color: #C00;\">" +
                                  HtmlEscape(text) + "</div>");
}

void TPageUpdates::ClearErrorBox() { page_.ReplaceDiv("error", "<div id=\"error\"></div>"); }

void TPageUpdates::AddStatus(const std::string& text) { page_.AppendToDiv("status", HtmlEscape(text) + "<br/>"); }

void TPageUpdates::ClearStatus() {
    page_.ReplaceDiv("status", "<div id=\"status\" style=\"padding: 10px; color: #333; font-size: x-small;\"></div>");
}

void TPageUpdates::ShowProgress(bool shown) {
    if (shown) {
        ClearErrorBox();
        ClearStatus();
    }
    page_.SetDisplay("progress", shown);
}

}  // namespace kelpics
