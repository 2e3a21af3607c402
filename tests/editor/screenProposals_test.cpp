#include "editor/screenProposals.h"

#include <gtest/gtest.h>

#include "editor/textRecognition.h"
#include "tests/testutil.h"

namespace kelpics {
namespace {

TPrivateFinding F(TPrivateKind kind, int x, int y, int w = 100, int h = 20) { return {kind, x, y, w, h, "t"}; }

TEST(ScreenProposals, AcceptDismissAndAcceptAll) {
    TScreenProposals p;
    const std::vector<TPrivateFinding> found = {F(TPrivateKind::EmailAddress, 10, 10), F(TPrivateKind::CardNumber, 200, 50),
                                                F(TPrivateKind::AccessToken, 0, 100)};
    p.Set(found, {F(TPrivateKind::CardNumber, 200, 50)});
    ASSERT_EQ(p.Items().size(), 2u);  // the card number was dismissed before
    const TMark m = p.Accept(0, 400, 200);
    EXPECT_EQ(m.Kind, TMarkKind::Redact);
    EXPECT_DOUBLE_EQ(m.X, 10.0 / 400);
    EXPECT_DOUBLE_EQ(m.Y, 10.0 / 200);
    EXPECT_DOUBLE_EQ(m.W, 100.0 / 400);
    EXPECT_DOUBLE_EQ(m.H, 20.0 / 200);
    ASSERT_EQ(p.Items().size(), 1u);
    EXPECT_EQ(p.Items()[0].Kind, TPrivateKind::AccessToken);
    p.Dismiss(0);
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.Dismissed().size(), 2u);
    // Found again (the screen opened again): the dismissed ones stay away.
    p.Set(found, p.Dismissed());
    ASSERT_EQ(p.Items().size(), 1u);
    EXPECT_EQ(p.Items()[0].Kind, TPrivateKind::EmailAddress);
    // An area at the picture's edge is held inside it.
    p.Set({F(TPrivateKind::Secret, 350, 190, 100, 20)}, {});
    const auto all = p.AcceptAll(400, 200);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_LE(all[0].X + all[0].W, 1.0 + 1e-9);
    EXPECT_LE(all[0].Y + all[0].H, 1.0 + 1e-9);
    EXPECT_TRUE(p.Empty());
}

TEST(ScreenProposals, TheListBeforeAnArticleLeaves) {
    const std::string text = PendingProposalsText(
        {{1, {}},
         {3, {F(TPrivateKind::EmailAddress, 0, 0), F(TPrivateKind::AccessToken, 0, 30)}},
         {4, {F(TPrivateKind::CardNumber, 0, 0), F(TPrivateKind::CardNumber, 0, 40), F(TPrivateKind::Iban, 0, 80)}}});
    EXPECT_EQ(text, "Screen 3: an e-mail address, an access token\nScreen 4: 2 card numbers, an IBAN\n");
}

TEST(ScreenProposals, DismissalsAreKeptInTheWordsFileForThosePixelsOnly) {
    testutil::TempDir dir;
    const std::string path = dir / "ID.words.xml";
    TOcrText words;
    words.Width = 400, words.Height = 200;
    words.Lines.push_back({{{"bob@example.org", 10, 10, 100, 20, 90}}});
    WriteWordsFile(path, "D1", words);
    const std::vector<TPrivateFinding> dismissed = {F(TPrivateKind::EmailAddress, 8, 8, 104, 24)};
    ASSERT_TRUE(WriteDismissed(path, "D1", dismissed));
    auto back = ReadDismissed(path, "D1");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Kind, TPrivateKind::EmailAddress);
    EXPECT_EQ(back[0].X, 8);
    EXPECT_EQ(back[0].W, 104);
    // The words are still read from the file, and written again the dismissals are replaced.
    EXPECT_EQ(ReadWordsFile(path, "D1"), words);
    ASSERT_TRUE(WriteDismissed(path, "D1", {}));
    EXPECT_TRUE(ReadDismissed(path, "D1").empty());
    // Other pixels: none read, none written.
    ASSERT_TRUE(WriteDismissed(path, "D1", dismissed));
    EXPECT_TRUE(ReadDismissed(path, "D2").empty());
    EXPECT_FALSE(WriteDismissed(path, "D2", dismissed));
    // The dismissed text is not kept (only the kind and the box).
    const std::string file = testutil::ReadFile(path);
    EXPECT_NE(file.find("<dismissed kind=\"e-mail address\" x=\"8\" y=\"8\" w=\"104\" h=\"24\"/>"), std::string::npos)
        << file;
}

}  // namespace
}  // namespace kelpics
