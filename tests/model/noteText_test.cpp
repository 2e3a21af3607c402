// A note's text as it is kept: what it is set to (the note dialog, the tool's --note) and what a
// project file holds both go through CleanNoteText.
#include <gtest/gtest.h>

#include "model/instructions.h"
#include "model/marks.h"
#include "platform/xml.h"

namespace kelpics {
namespace {

// Each case mixes visible letters with characters that show nothing; CleanNoteText must drop only
// those, keep everything else in its order, keep line feeds, and keep the zero-width non-joiner.
TEST(NoteText, CharactersThatShowNothingAreLeftOut) {
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"zero-width space and joiner", "Pass\xE2\x80\x8Bword\xE2\x80\x8D", "Password"},
        {"byte-order mark and word joiner", "\xEF\xBB\xBFSave\xE2\x81\xA0", "Save"},
        {"soft hyphen and Mongolian vowel separator", "Sa\xC2\xADve\xE1\xA0\x8E", "Save"},
        {"interlinear annotation", "\xEF\xBF\xB9Save\xEF\xBF\xBAhidden\xEF\xBF\xBB", "Savehidden"},
        {"deprecated format controls",
         "\xE2\x81\xAAS\xE2\x81\xAB"
         "a\xE2\x81\xACv\xE2\x81\xAD"
         "e\xE2\x81\xAE\xE2\x81\xAF",
         "Save"},
        {"tag characters", "Save\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x81\xBF", "Save"},
        {"line feeds stay between them", "one\xE2\x80\x8B\ntwo", "one\ntwo"},
        {"a note of nothing but them", "\xE2\x80\x8B\xEF\xBB\xBF", ""},
        {"the zero-width non-joiner that Persian needs is kept", "\xD9\x85\xE2\x80\x8C\xDB\x8C",
         "\xD9\x85\xE2\x80\x8C\xDB\x8C"},
    };
    // The case's description is printed on failure to name it.
    for (const auto& c : cases) EXPECT_EQ(CleanNoteText(c.text), c.kept) << c.what;
}

// Shows the cleaning also happens on reading: a project holding a note is written to XML, its Text
// attribute is swapped for one with character references, and the text is read back.
TEST(NoteText, ANoteReadFromTheProjectFileIsCleaned) {
    TKelInstruction written;
    written.Screens().Add()->Pic().Marks().Add(TMark::NoteAt(0.1, 0.1, "NOTE"));
    xml::Document out;
    out.SetRoot(written.WriteXml(out));
    std::string text = out.ToString();
    const size_t at = text.find("Text=\"NOTE\"");
    ASSERT_NE(at, std::string::npos) << text;
    // 11 is the length of Text="NOTE", the attribute being replaced.
    text.replace(at, 11, "Text=\"Se&#x200b;nd&#xfeff; now&#xad;&#xe0001;&#xe0048;&#xe007f;\"");
    xml::Document in;
    ASSERT_TRUE(in.Parse(text)) << text;
    TKelInstruction read;
    read.ReadXml(in.Root());
    ASSERT_EQ(read.Screens().Count(), 1);
    const TMarks& marks = read.Screens()[0]->Pic().Marks();
    ASSERT_EQ(marks.Count(), 1);
    // The references are dropped while the ordinary space between the words is kept.
    EXPECT_EQ(marks[0].Text, "Send now");
}

}  // namespace
}  // namespace kelpics
