#pragma once
// The proposals of the open screen (private data found in its words) and what the writer does
// with them: accept one (it becomes a redaction area), dismiss one (it stays dismissed while
// the picture is the same: kept in the screen's words file), accept all; and the list shown
// before an article leaves ("Screen 3: an e-mail address, an access token").
#include <string>
#include <utility>
#include <vector>

#include "editor/privateData.h"
#include "model/marks.h"

namespace kelpics {

class TScreenProposals {
public:
    // The findings not covered by a redaction area, less those dismissed before.
    void Set(const std::vector<TPrivateFinding>& found, const std::vector<TPrivateFinding>& dismissed);

    const std::vector<TPrivateFinding>& Items() const { return items_; }
    const std::vector<TPrivateFinding>& Dismissed() const { return dismissed_; }
    bool Empty() const { return items_.empty(); }

    // The redaction area of proposal i (in ratios of a width x height picture); the proposal
    // goes. The caller adds the mark as any mark, so that it is undone as one.
    TMark Accept(int i, int width, int height);
    // Proposal i goes and is remembered as dismissed.
    void Dismiss(int i);
    // Every proposal's redaction area; none is left.
    std::vector<TMark> AcceptAll(int width, int height);

private:
    std::vector<TPrivateFinding> items_;
    std::vector<TPrivateFinding> dismissed_;
};

// "an e-mail address", "2 card numbers".
std::string KindsText(const std::vector<TPrivateFinding>& findings);
// One line a screen that still has proposals: "Screen 3: an e-mail address, an access token".
std::string PendingProposalsText(const std::vector<std::pair<int, std::vector<TPrivateFinding>>>& screens);

// The dismissed proposals kept in a screen's words file ("dismissed" elements, for the
// pixels of `digest` only: a file of other pixels gives none and is not written).
std::vector<TPrivateFinding> ReadDismissed(const std::string& wordsPath, const std::string& digest);
bool WriteDismissed(const std::string& wordsPath, const std::string& digest, const std::vector<TPrivateFinding>& dismissed);

}  // namespace kelpics
