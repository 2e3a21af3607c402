#pragma once
// What the flows of the window's logic (the publish flow, the profile and settings flow) need
// of the window's logic itself: the open article and its screen, the pages, and the steps of the
// screen editor they run before theirs. TEditor implements it; a flow is given it with the views
// it needs of the screen.
#include <string>

namespace kelpics {

class TKelPicsProject;
class TKelScreen;

class IFlowHost {
public:
    virtual ~IFlowHost() = default;
    // The open article and its current screen; none while no article is open.
    virtual TKelPicsProject* Project() const = 0;
    virtual TKelScreen* CurrentScreen() const = 0;
    // The page area shows the article's preview (its links are the article's).
    virtual bool PreviewShown() const = 0;
    // The page area no longer counts as the preview: the next page is the program's own.
    virtual void LeavePreview() = 0;
    // The page area shows the page; the header strip the title.
    virtual void ShowPage(const std::string& html) = 0;
    virtual void SetHeader(const std::string& title, const std::string& subtitle = {}) = 0;
    // "Back" of a page: the screen editor ("hideHtml" with an open article) or the start page.
    virtual void GoBack(const std::string& back) = 0;
    // A refusal or failure in words: in the page's error box when the page shows one,
    // otherwise in a message box.
    virtual void Refuse(const std::string& text) = 0;
    virtual bool CurrentScreenIsEmpty() const = 0;
    virtual void StoreCurrentScreen(bool withImage) = 0;
    // True when no screen is marked to be checked, or the user chose to publish all the same.
    virtual bool ScreensCheckedForPublishing() = 0;
    // The open article stored and closed; this one open instead, its screen in the editor.
    virtual void ShowArticle(TKelPicsProject* article) = 0;
    // A publication or a category load has ended: a close that waits for it goes on.
    virtual void TransferEnded() = 0;
};

}  // namespace kelpics
