#pragma once
// A screen's private data as proposals: the findings of the rules in the screen's recognised
// words that no redaction area covers yet, and the redaction area that covers one.
#include <optional>
#include <string>
#include <vector>

#include "editor/privateData.h"
#include "editor/textRecognition.h"
#include "model/marks.h"

namespace kelpics {

// True when a redaction area of the marks covers the finding's box (in a picture of
// width x height pixels), within a pixel.
bool CoveredByRedaction(const TMarks& marks, const TPrivateFinding& finding, int width, int height);

// The redaction area of a finding, in ratios of the picture.
TMark RedactionOf(const TPrivateFinding& finding, int width, int height);

// The findings in the picture's words (stored beside the screen, or read now) that the
// marks do not cover yet; none without the recogniser's data.
std::optional<std::vector<TPrivateFinding>> ScreenProposals(const std::string& projectFolder, const std::string& picId,
                                                            const TBitmap32& picture, const TMarks& marks,
                                                            TTextReader& reader, const TOwnAccount& own);

// A finding as the tool lists it: "kind<TAB>x,y,w,h<TAB>text with its middle masked" (a
// block of several lines as one, its lines separated by spaces).
std::string DescribeFinding(const TPrivateFinding& finding);

}  // namespace kelpics
