/*
 * Tests the article model's XML form and its helpers. Most tests write an article to text, compare
 * it byte for byte with the expected form, read it back and write it again, so a round trip must
 * give the same text. Other tests feed hand-made or altered text to check defaults, limits and
 * what gets skipped. The rest cover date stamps, ratio formatting, slugs, the screen list and the
 * string list's XML form and bulk adding. Each test builds fresh objects, so no state is shared
 * between tests.
 */
#include "model/instructions.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/errors.h"
#include "model/xmlStrings.h"

namespace kelpics {
namespace {

// The instruction's element becomes the root of a new document, so the text is the declaration
// line followed by that element alone.
std::string WriteToText(const TKelInstruction& ins) {
    xml::Document doc;
    doc.SetRoot(ins.WriteXml(doc));
    return doc.ToString();
}

void ReadFromText(TKelInstruction& ins, const std::string& text) {
    xml::Document doc;
    // A fatal assertion here leaves only this helper, not the test, but the failure is recorded
    // together with the text that would not parse.
    ASSERT_TRUE(doc.Parse(text)) << text;
    // ReadXml gets the root whatever its name; the test with a wrongly named root shows that such
    // a root clears the article.
    ins.ReadXml(doc.Root());
}

TEST(Instructions, NewArticleWritesItsDefaultsAndReadsBack) {
    TKelInstruction ins;
    // A new article writes its default heading, empty tags and the stamp of a default TDateTime,
    // with no screen elements.
    EXPECT_EQ(WriteToText(ins),
              "<?xml version=\"1.0\"?>\n"
              "<kel_instruction Heading=\"How to ...\" Tags=\"\" LastModified=\"000A955A_00000000\"/>\n");
    TKelInstruction back;
    ReadFromText(back, WriteToText(ins));
    EXPECT_EQ(back.Heading(), "How to ...");
    EXPECT_EQ(back.Screens().Count(), 0);
    // The stamp written for the default time reads back as that same default time.
    EXPECT_EQ(back.LastModified(), TDateTime{});
}

TEST(Instructions, FullArticleHasTheFileFormAndRoundTrips) {
    TKelInstruction ins;
    // Angle brackets, an ampersand and double quotes check attribute escaping; the expected text
    // shows each one as an entity.
    ins.SetHeading("Install <it> & \"run\"");
    ins.SetTags("linux, how-to");
    ins.SetLastModified(EncodeDateTime(2026, 12, 15, 10, 30, 5, 250));
    TKelScreen* s1 = ins.Screens().Add();
    s1->SetCaption("Open the File menu!");
    // The CR is written as &#13; and the LF is left literal, because XML parsing would otherwise
    // turn a CR LF pair into a bare LF and the annotation would not come back unchanged.
    s1->SetAnnotation("Press <b>OK</b>\r\nthen wait");
    s1->Pic().SetWidth(480);
    s1->Pic().SetHeight(360);
    s1->Pic().SetWebImage(s1->Id() + ".png");
    TPlaceMark* m = s1->Pic().PlaceMarks().Add();
    m->SetXRatio(0.25f);
    m->SetYRatio(0.5f);
    // This second place mark is left at its defaults, which are written as XRatio and YRatio 0.01.
    s1->Pic().PlaceMarks().Add();
    // A screen with nothing set still writes an empty Caption, a pic with zero size, an empty
    // WebImage and an empty place_marks element.
    TKelScreen* s2 = ins.Screens().Add();

    const std::string text = WriteToText(ins);
    // Ids are generated, so the expected text is built from the ids the screens actually got.
    const std::string id1 = s1->Id();
    const std::string id2 = s2->Id();
    EXPECT_EQ(text,
              "<?xml version=\"1.0\"?>\n"
              "<kel_instruction Heading=\"Install &lt;it&gt; &amp; &quot;run&quot;\" Tags=\"linux, how-to\" "
              "LastModified=\"000B4A7D_0240DCC2\">"
              "<kel_screen Id=\"" +
                  id1 +
                  "\" Caption=\"Open the File menu!\">"
                  "Press &lt;b&gt;OK&lt;/b&gt;&#13;\nthen wait"
                  "<kel_pic Width=\"480\" Height=\"360\" WebImage=\"" +
                  id1 + ".png\" Id=\"" + id1 +
                  "\">\n"
                  "<place_marks><place_mark Id=\"1\" XRatio=\"0.25\" YRatio=\"0.50\">\n</place_mark>"
                  "<place_mark Id=\"2\" XRatio=\"0.01\" YRatio=\"0.01\">\n</place_mark></place_marks>\n"
                  "</kel_pic>\n</kel_screen>\n"
                  "<kel_screen Id=\"" +
                  id2 +
                  "\" Caption=\"\">"
                  "<kel_pic Width=\"0\" Height=\"0\" WebImage=\"\" Id=\"" +
                  id2 +
                  "\">\n<place_marks/>\n"
                  "</kel_pic>\n</kel_screen>\n"
                  "</kel_instruction>\n");

    TKelInstruction back;
    ReadFromText(back, text);
    // Writing the article that was read back must reproduce the exact bytes, not merely equivalent
    // XML.
    EXPECT_EQ(WriteToText(back), text);
    EXPECT_EQ(back.LastModified(), ins.LastModified());
    ASSERT_EQ(back.Screens().Count(), 2);
    const TKelScreen* b1 = back.Screens()[0];
    EXPECT_EQ(b1->Id(), id1);
    EXPECT_EQ(b1->Caption(), "Open the File menu!");
    // The slug is derived from the caption on the read side: lower case, punctuation dropped,
    // words joined by hyphens.
    EXPECT_EQ(b1->Slug(), "open-the-file-menu");
    EXPECT_EQ(b1->Annotation(), "Press <b>OK</b>\r\nthen wait");
    EXPECT_EQ(b1->Pic().Id(), id1);
    EXPECT_EQ(b1->Pic().Width(), 480);
    EXPECT_EQ(b1->Pic().PlaceMarks().Count(), 2);
    EXPECT_FLOAT_EQ(b1->Pic().PlaceMarks()[0]->XRatio(), 0.25f);
    // The second screen's WebImage is empty, and its file names then fall back to its id with
    // ".gif" and ".bmp".
    EXPECT_EQ(back.Screens()[1]->Pic().WebImageFileName(), id2 + ".gif");
    EXPECT_EQ(back.Screens()[1]->Pic().ImageFileName(), id2 + ".bmp");
}

// A redaction area's colour and style: the usual one (solid black) in the older form to the
// byte, the others as attributes, an older file's area (no colour) read as solid black; what a
// web image was made from is kept; the screen's own web image names are its id with ".jpg",
// ".gif" or ".png" and nothing else (its capture, a file of another screen, a path).
TEST(Instructions, RedactionStyleWebImageOriginAndTheScreensOwnWebImageNames) {
    TKelInstruction ins;
    TKelScreen* s = ins.Screens().Add();
    TMarks& marks = s->Pic().Marks();
    // An area given no colour is the solid black kind, which the expected text writes with no
    // Colour or Style attribute.
    marks.Add(TMark::Area(TMarkKind::Redact, 0.1, 0.1, 0.2, 0.2));
    TMark pixelated = TMark::Area(TMarkKind::Redact, 0.5, 0.5, 0.2, 0.2, TMarkColour::White);
    pixelated.Style = TRedactStyle::Pixelate;
    marks.Add(pixelated);
    // The three origin strings are written as WebImageCapture, WebImageMarks and WebImageDigest
    // attributes.
    s->Pic().SetWebImageOrigin({"c1", "m2", "i3"});
    const std::string text = WriteToText(ins);
    EXPECT_NE(text.find("<redact X=\"0.10000\" Y=\"0.10000\" W=\"0.20000\" H=\"0.20000\"/>\n"
                        "<redact X=\"0.50000\" Y=\"0.50000\" W=\"0.20000\" H=\"0.20000\" Colour=\"white\" "
                        "Style=\"pixelate\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" WebImageCapture=\"c1\" WebImageMarks=\"m2\" WebImageDigest=\"i3\""), std::string::npos);
    TKelInstruction back;
    ReadFromText(back, text);
    EXPECT_EQ(back.Screens()[0]->Pic().Marks(), marks);
    EXPECT_EQ(back.Screens()[0]->Pic().WebImageOrigin(), (TWebImageOrigin{"c1", "m2", "i3"}));
    EXPECT_EQ(WriteToText(back), text);
    const std::string digest = back.Screens()[0]->Pic().MarksDigest();
    EXPECT_EQ(digest, s->Pic().MarksDigest());
    back.Screens()[0]->Pic().Marks()[1].Style = TRedactStyle::Solid;
    EXPECT_NE(back.Screens()[0]->Pic().MarksDigest(), digest) << "the style is part of what the image is made from";
    // The style is restored first, so the next inequality comes from the width alone.
    back.Screens()[0]->Pic().Marks()[1].Style = TRedactStyle::Pixelate;
    back.Screens()[0]->Pic().SetWidth(7);
    EXPECT_NE(back.Screens()[0]->Pic().MarksDigest(), digest) << "so is the size";

    // An older file: no colour, no style, no origin.
    std::string older = text;
    // 32 is the length of the Colour and Style attributes removed here; the origin attributes
    // below use the length of their own string instead.
    older.replace(older.find(" Colour=\"white\" Style=\"pixelate\""), 32, "");
    older.replace(older.find(" WebImageCapture"),
                  std::string(" WebImageCapture=\"c1\" WebImageMarks=\"m2\" WebImageDigest=\"i3\"").size(), "");
    TKelInstruction old;
    ReadFromText(old, older);
    const TMark& area = old.Screens()[0]->Pic().Marks()[1];
    // An area that has no Colour or Style reads as solid black, the same form the default area was
    // written in.
    EXPECT_EQ(area.Colour, TMarkColour::Black);
    EXPECT_EQ(area.Style, TRedactStyle::Solid);
    EXPECT_EQ(old.Screens()[0]->Pic().WebImageOrigin(), TWebImageOrigin{});

    const std::string id = s->Id();
    struct Case {
        std::string webImage;
        bool own;
    };
    // Only the screen's exact id with a lower-case ".png", ".jpg" or ".gif" counts; ".bmp",
    // another name, an upper-case extension, a path, an extra leading character, a doubled
    // extension or a bare extension do not.
    for (const Case& c :
         {Case{id + ".png", true}, Case{id + ".jpg", true}, Case{id + ".gif", true}, Case{id + ".bmp", false},
          Case{"leak.png", false}, Case{id + ".PNG", false}, Case{"../" + id + ".png", false},
          Case{"0" + id + ".png", false}, Case{id + ".png.png", false}, Case{".png", false}})
        EXPECT_EQ(s->Pic().IsOwnWebImage(c.webImage), c.own) << c.webImage;
    s->Pic().SetWebImage(id + ".png");
    EXPECT_EQ(s->Pic().WebImageFileName(), id + ".png");
    s->Pic().SetWebImageWithheld(true);
    // Withholding keeps the WebImage value but makes the file name empty.
    EXPECT_EQ(s->Pic().WebImageFileName(), "") << "a withheld web image is none";
}

// Boxes, arrows, notes and redaction areas: their element after the place marks, written
// again to the byte; what a hostile or newer file holds beyond them is held or skipped.
TEST(Instructions, MarksHaveTheirElementAfterThePlaceMarksAndRoundTrip) {
    TKelInstruction ins;
    TKelScreen* s = ins.Screens().Add();
    // Only X is set, so this place mark's Y is written as the default 0.01.
    s->Pic().PlaceMarks().Add()->SetXRatio(0.5f);
    TMarks& marks = s->Pic().Marks();
    marks.Add(TMark::Area(TMarkKind::Box, 0.1, 0.2, 0.3, 0.15));
    // The fields after the size are the arrow's end point, written as X2 and Y2; its W and H of
    // zero are not written.
    marks.Add({TMarkKind::Arrow, 0.9, 0.9, 0, 0, 0.45, 0.275, "", TMarkColour::Blue});
    marks.Add({TMarkKind::Note, 0.05, 0.8, 0.4, 0.1, 0, 0, "Click <Save> & wait\ntwo lines", TMarkColour::Yellow});
    // Coordinates are written with five decimals, so 0.123456 becomes 0.12346.
    marks.Add(TMark::Area(TMarkKind::Redact, 0.123456, 0.5, 0.25, 0.05));
    const std::string text = WriteToText(ins);
    const std::string id = s->Id();
    // A box given no colour writes red, a redaction area writes no colour, and the note's newline
    // is written as &#10; so it survives attribute parsing.
    EXPECT_NE(text.find("<place_marks><place_mark Id=\"1\" XRatio=\"0.50\" YRatio=\"0.01\">\n</place_mark></place_marks>\n"
                        "<marks>\n"
                        "<box X=\"0.10000\" Y=\"0.20000\" W=\"0.30000\" H=\"0.15000\" Colour=\"red\"/>\n"
                        "<arrow X1=\"0.90000\" Y1=\"0.90000\" X2=\"0.45000\" Y2=\"0.27500\" Colour=\"blue\"/>\n"
                        "<note X=\"0.05000\" Y=\"0.80000\" W=\"0.40000\" H=\"0.10000\" Colour=\"yellow\" "
                        "Text=\"Click &lt;Save&gt; &amp; wait&#10;two lines\"/>\n"
                        "<redact X=\"0.12346\" Y=\"0.50000\" W=\"0.25000\" H=\"0.05000\"/>\n"
                        "</marks>\n</kel_pic>"),
              std::string::npos)
        << text;
    TKelInstruction back;
    ReadFromText(back, text);
    EXPECT_EQ(WriteToText(back), text);
    const TMarks& read = back.Screens()[0]->Pic().Marks();
    ASSERT_EQ(read.Count(), 4);
    EXPECT_EQ(read[2].Text, "Click <Save> & wait\ntwo lines");
    EXPECT_EQ(read[1].Colour, TMarkColour::Blue);
    EXPECT_EQ(back.Screens()[0]->Annotation(), "") << "the note's text is not the screen's annotation";

    // Out of range, unreadable and unknown: held to the image, left out, skipped.
    std::string hostile = text;
    // 8 is the length of the marks opening tag and its newline, so the hostile elements go in
    // ahead of the four real marks.
    hostile.replace(hostile.find("<marks>\n") + 8, 0,
                    "<box X=\"0.9\" Y=\"-3\" W=\"5\" H=\"1e300\" Colour=\"plaid\"/><box X=\"x\" Y=\"0\" W=\"0\" H=\"0\"/>"
                    "<spotlight X=\"0\"/><arrow X1=\"nan\" Y1=\"0\" X2=\"0\" Y2=\"0\"/>");
    TKelInstruction odd;
    ReadFromText(odd, hostile);
    const TMarks& held = odd.Screens()[0]->Pic().Marks();
    // Five marks remain: the clamped first box and the four originals. The box with X="x", the
    // unknown spotlight element and the arrow with nan are all dropped.
    ASSERT_EQ(held.Count(), 5);
    EXPECT_EQ(held[0].Kind, TMarkKind::Box);
    EXPECT_DOUBLE_EQ(held[0].X, 0.9);
    // Y of -3 is raised to 0; W of 5 shrinks to 0.1 so that X plus W stays at 1; H of 1e300
    // becomes 1.0.
    EXPECT_DOUBLE_EQ(held[0].Y, 0.0);
    EXPECT_NEAR(held[0].W, 0.1, 1e-9) << "held to the image's right edge";
    EXPECT_DOUBLE_EQ(held[0].H, 1.0);
    EXPECT_EQ(held[0].Colour, TMarkColour::Red) << "an unknown colour is the default";
    // Because the other hostile elements were dropped, the second mark read is the original first
    // box.
    EXPECT_EQ(held[1], read[0]);

    // A flood of marks is read up to the limit; a note's control characters are left out.
    std::string flood = text;
    std::string boxes;
    // kMaxMarks plus 100 boxes are placed before the four real marks, and the count stays at
    // kMaxMarks, so everything past the limit, real marks included, is not read.
    for (int i = 0; i < kMaxMarks + 100; ++i) boxes += "<box X=\"0.1\" Y=\"0.1\" W=\"0.1\" H=\"0.1\"/>";
    flood.replace(flood.find("<marks>\n") + 8, 0, boxes);
    TKelInstruction many;
    ReadFromText(many, flood);
    EXPECT_EQ(many.Screens()[0]->Pic().Marks().Count(), kMaxMarks);
    TKelInstruction cleaned;
    // Offset 6 is the start of the note's text and 11 skips its first word, "Click", which is
    // replaced by the same letters mixed with character references.
    ReadFromText(cleaned, text.substr(0, text.find("Text=\"") + 6) + "&#9;Cl&#x85;i&#x202e;c&#x2028;k" +
                              text.substr(text.find("Text=\"") + 11));
    // The tab comes back as a leading space, while the other inserted references are dropped and
    // the letters close up.
    EXPECT_EQ(cleaned.Screens()[0]->Pic().Marks()[2].Text, " Click <Save> & wait\ntwo lines");
}

TEST(Instructions, AnnotationLineBreaksComeBackAsCrLf) {
    struct Case {
        const char* typed;
        const char* read;
    } cases[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {"  padded \r\n", "padded"},
        {"", ""},
    };
    for (const auto& c : cases) {
        TKelInstruction ins;
        ins.Screens().Add()->SetAnnotation(c.typed);
        TKelInstruction back;
        ReadFromText(back, WriteToText(ins));
        EXPECT_EQ(back.Screens()[0]->Annotation(), c.read) << c.typed;
    }
}

TEST(Instructions, MissingAndMalformedAttributesTakeDefaults) {
    // A malformed LastModified falls back to the read time minus 120 months, so the value must lie
    // between two such times taken around the read.
    const TDateTime before = IncMonth(Now(), -120);
    TKelInstruction ins;
    ReadFromText(ins,
                 "<kel_instruction LastModified=\"000A955A-00000000\">\n"
                 "<kel_screen Caption=\"x\"><kel_pic Width=\"wide\" Height=\"12.5\" Id=\"other\"/></kel_screen>"
                 "<other/><kel_screen Id=\"S2\"/>"
                 "</kel_instruction>");
    const TDateTime after = IncMonth(Now(), -120);
    EXPECT_EQ(ins.Heading(), "");
    EXPECT_EQ(ins.Tags(), "");
    EXPECT_GE(ins.LastModified(), before);
    EXPECT_LE(ins.LastModified(), after);
    ASSERT_EQ(ins.Screens().Count(), 2);
    const TKelScreen* s = ins.Screens()[0];
    // With no Id attribute, the screen keeps the 40-character id it was made with.
    EXPECT_EQ(s->Id().size(), 40u);     // kept the generated id
    // The pic's own Id attribute is ignored, and its id follows the screen's.
    EXPECT_EQ(s->Pic().Id(), s->Id());  // the pic's id is the screen's
    // Neither "wide" nor "12.5" is read as an integer, so both sizes stay 0.
    EXPECT_EQ(s->Pic().Width(), 0);
    EXPECT_EQ(s->Pic().Height(), 0);
    EXPECT_EQ(ins.Screens()[1]->Id(), "S2");
    EXPECT_EQ(ins.Screens()[1]->Pic().Id(), "S2");
    EXPECT_EQ(ins.Screens()[1]->Caption(), "");

    // An element of another name leaves the article cleared.
    TKelInstruction other;
    other.Screens().Add();
    // The wrong root name clears the screen added before the read, and the inner kel_screen is not
    // read.
    ReadFromText(other, "<project Heading=\"x\"><kel_screen/></project>");
    EXPECT_EQ(other.Heading(), "");
    EXPECT_EQ(other.Screens().Count(), 0);
}

TEST(Instructions, DateStamps) {
    EXPECT_EQ(DateStamp(TDateTime{}), "000A955A_00000000");
    EXPECT_EQ(DateStamp(EncodeDateTime(1, 1, 1)), "00000001_00000000");
    const TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
    EXPECT_EQ(ParseDateStamp(DateStamp(t)), t);
    // Hex digits are accepted in lower case.
    EXPECT_EQ(ParseDateStamp("000a955a_0000000a"), TDateTime{10});
    // Rejected: a wrong separator, a short second field, a non-hex digit, the out-of-range first
    // and second fields shown, a trailing space and an empty string.
    const char* invalid[] = {"000A955A-00000000", "000A955A_0000000",  "000A955A_0000000G",  "00000000_00000000",
                             "80000000_00000000", "000A955A_FFFFFFFF", "000A955A_00000000 ", ""};
    for (const char* s : invalid) EXPECT_FALSE(ParseDateStamp(s).has_value()) << s;
    // Month arithmetic clamps the day.
    EXPECT_EQ(IncMonth(EncodeDateTime(2020, 3, 31, 8), -1), EncodeDateTime(2020, 2, 29, 8));
    EXPECT_EQ(IncMonth(EncodeDateTime(2026, 1, 15), -120), EncodeDateTime(2016, 1, 15));
}

TEST(Instructions, PlaceMarksStopAtNineAndUseAPointWhateverTheLocale) {
    std::string text = "<kel_instruction><kel_screen Id=\"A\"><kel_pic><place_marks>";
    // Twelve numbered marks plus one bare mark are offered, but only nine are kept.
    for (int i = 1; i <= 12; ++i) text += "<place_mark Id=\"" + std::to_string(i) + "\" XRatio=\"0,5\"/>";
    text += "<place_mark/></place_marks></kel_pic></kel_screen></kel_instruction>";
    TKelInstruction ins;
    ReadFromText(ins, text);
    const TPlaceMarks& marks = ins.Screens()[0]->Pic().PlaceMarks();
    ASSERT_EQ(marks.Count(), 9);
    EXPECT_EQ(marks[8]->Number(), 9);
    // A comma is read as the decimal separator and a missing YRatio takes its default.
    EXPECT_FLOAT_EQ(marks[0]->XRatio(), 0.5f);  // "," read as the decimal separator
    EXPECT_FLOAT_EQ(marks[0]->YRatio(), 0.01f);

    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {0.01f, "0.01"},    {0.5f, "0.50"},   {0.12345f, "0.12"}, {1.2345f, "1.23"},
        {12.345f, "12.30"}, {0.005f, "0.01"}, {0.0f, "0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRatio(c.v), c.text) << c.v;
    // nan, inf and a value that overflows are refused, along with text that is not one number.
    const char* bad[] = {"", "abc", "1.2.3", "nan", "inf", "1e999"};
    for (const char* b : bad) EXPECT_FALSE(ParseRatio(b).has_value()) << b;

    // Place mark numbers must be 1 to 9; 0 and 10 both throw.
    EXPECT_THROW(TPlaceMark(0), EAssertionFailed);
    EXPECT_THROW(TPlaceMark(10), EAssertionFailed);
    try {
        TPlaceMark m(11);
    } catch (const EAssertionFailed& e) {
        // The error names the unit and carries the refused number in its message.
        EXPECT_EQ(e.Unit(), "placemarks");
        EXPECT_NE(std::string(e.what()).find("Invalid placemark number: 11"), std::string::npos);
    }
}

TEST(Instructions, Slugs) {
    struct Case {
        const char* caption;
        const char* slug;
    } cases[] = {
        {"Open the File menu!", "open-the-file-menu"},
        {" -Hello, World- ", "hello-world"},
        {"Caf\xC3\xA9 menu", ""},                 // accented letter outside ASCII
        {"\xD0\x96 1", ""},                       // Cyrillic letter
        {"Step 1 \xE2\x80\x94 go", "step-1-go"},  // an em dash is no letter
        {"!!!", ""},
        {"", ""},
        {"ABC123", "abc123"},
    };
    // Leading and trailing spaces and hyphens are trimmed, and runs of separators collapse to a
    // single hyphen.
    for (const auto& c : cases) EXPECT_EQ(MakeSlug(c.caption), c.slug) << c.caption;
    TKelScreen s;
    s.SetCaption("First Step");
    EXPECT_EQ(s.Slug(), "first-step");
}

TEST(Instructions, ScreenListOperations) {
    TKelInstruction ins;
    TKelScreens& list = ins.Screens();
    EXPECT_EQ(list.First(), nullptr);
    TKelScreen* a = list.Add();
    TKelScreen* b = list.Add();
    // Inserting after the last screen appends, and inserting before the first makes the new screen
    // first.
    TKelScreen* last = list.InsertAfter(b);  // after the last: appended
    EXPECT_EQ(list.IndexOf(last), 2);
    TKelScreen* first = list.InsertBefore(a);
    EXPECT_EQ(list.IndexOf(first), 0);
    EXPECT_EQ(list.First(), first);
    EXPECT_EQ(list.Next(a), b);
    EXPECT_EQ(list.Previous(a), first);
    EXPECT_EQ(list.Previous(first), nullptr);
    EXPECT_EQ(list.Next(last), nullptr);
    EXPECT_TRUE(list.IsLast(last));
    EXPECT_FALSE(list.IsLast(a));

    TKelScreen stranger;
    // A screen that is not in the list is refused: inserts return null, IndexOf returns -1, Next
    // returns null, and the count is unchanged.
    EXPECT_EQ(list.InsertBefore(&stranger), nullptr);
    EXPECT_EQ(list.InsertAfter(&stranger), nullptr);
    EXPECT_EQ(list.IndexOf(&stranger), -1);
    EXPECT_EQ(list.Next(&stranger), nullptr);
    EXPECT_EQ(list.Count(), 4);
    list.Remove(b);
    EXPECT_EQ(list.Count(), 3);
    // Removing b links a straight to the screen that followed b.
    EXPECT_EQ(list.Next(a), last);

    // Screens made in a burst still get ids of their own.
    std::set<std::string> ids;
    // Two hundred screens added in a row must get distinct ids made only of upper-case hex digits.
    for (int i = 0; i < 200; ++i) ids.insert(list.Add()->Id());
    EXPECT_EQ(ids.size(), 200u);
    for (const auto& id : ids) EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Instructions, BlankScreen) {
    TKelScreen s;
    EXPECT_TRUE(s.IsBlank());
    // An annotation of only spaces, a line break and a tab still counts as blank.
    s.SetAnnotation(" \r\n\t");
    EXPECT_TRUE(s.IsBlank());
    s.SetCaption("x");
    EXPECT_FALSE(s.IsBlank());
}

TEST(XmlStringList, WritesNothingWhenEmptyAndSkipsItemsWithoutName) {
    xml::Document doc;
    TXmlStringList list("categories", "category");
    // An empty list writes a null element, so no empty container is written.
    EXPECT_TRUE(list.WriteXml(doc).IsNull());
    list.Add("News");
    list.Add("How-to");
    xml::Element el = list.WriteXml(doc);
    doc.SetRoot(el);
    EXPECT_EQ(doc.ToString(),
              "<?xml version=\"1.0\"?>\n"
              "<categories><category Name=\"News\"/><category Name=\"How-to\"/></categories>\n");

    xml::Document in;
    ASSERT_TRUE(
        in.Parse("<categories><category Name=\"b\"/><category/><other Name=\"x\"/>"
                 "<category Name=\"a\"/><category Name=\"B\"/></categories>"));
    TXmlStringList sorted("categories", "category");
    sorted.SetSorted(true);
    sorted.SetDuplicates(TDuplicates::dupIgnore);
    sorted.ReadXml(in.Root());
    // Items without Name and elements of another name are skipped; with dupIgnore, "B" counts as a
    // duplicate of "b" and is dropped, and the rest is sorted.
    EXPECT_EQ(sorted.Items(), (std::vector<std::string>{"a", "b"}));

    TXmlStringList plain("categories", "category");
    plain.ReadXml(in.Root());
    // Unsorted and with default duplicates, order and case are kept as read.
    EXPECT_EQ(plain.Items(), (std::vector<std::string>{"b", "a", "B"}));
    TXmlStringList wrongName;  // "list"/"item"
    wrongName.Add("keep?");
    // The default container name does not match this root, and reading clears the item added
    // before.
    wrongName.ReadXml(in.Root());
    EXPECT_EQ(wrongName.Count(), 0);
}

}  // namespace
}  // namespace kelpics

namespace kelpics {
namespace {

TEST(XmlStringList, ReadingManyNamesAtOnceMatchesAddingThemOneByOne) {
    // The names include case variants, a repeat of the pre-added "B" and an empty string, so each
    // duplicate mode has work to do.
    const std::vector<std::string> names = {"b", "A", "a", "c", "B", "b", "", "a"};
    for (bool sorted : {false, true}) {
        for (TDuplicates dup : {TDuplicates::dupIgnore, TDuplicates::dupAccept, TDuplicates::dupError}) {
            TStringList one;
            TStringList bulk;
            for (TStringList* l : {&one, &bulk}) {
                l->SetSorted(sorted);
                l->SetDuplicates(dup);
                // Both lists start holding "B", so the first "B" in the names is already a
                // duplicate.
                l->Add("B");  // already there
            }
            for (const auto& n : names) {
                try {
                    // Under dupError a refused name throws; the one-by-one list catches it and
                    // goes on, so the bulk call must end with the same items, and the test fails
                    // if the bulk call throws.
                    one.Add(n);
                } catch (const Exception&) {
                }
            }
            bulk.AddStrings(names);
            EXPECT_EQ(bulk.Items(), one.Items()) << sorted << static_cast<int>(dup);
        }
    }
}

}  // namespace
}  // namespace kelpics
