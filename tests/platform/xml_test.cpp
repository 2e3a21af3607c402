/*
 * Tests `xml::Document` and `Element` for writing, reading, loading, saving and XSLT. Writing must
 * emit the declaration, keep attribute order, escape what needs it and add line feeds only where
 * asked. Non-ASCII text must survive a `Save`/`Load` round trip. Characters XML cannot hold are
 * dropped or replaced. Malformed, hostile or entity-expanding input must make `Parse` and `Load`
 * return false without throwing. `Save` must replace files in one step and throw `Exception` on
 * failure. `Transform` must report errors mentioning "layout" and read no files.
 */
#include "platform/xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "tests/testutil.h"

namespace kelpics::xml {
namespace {

using kelpics::testutil::ReadFile;
using kelpics::testutil::TempDir;
using kelpics::testutil::WriteFile;

// Attributes are written in the order first set, and the integer overload writes decimal. In
// attributes, CR, LF and tab become character references, so a reader keeps them instead of
// normalising them to spaces. In text only CR is escaped. The only line feeds are those after the
// declaration, those `AppendLineFeed` added, and one after the root. An element with no children
// is self-closed.
TEST(Xml, WritesDeclarationAttributeOrderAndOnlyOwnLineFeeds) {
    Document doc;
    Element root = doc.CreateElement("project");
    root.SetAttribute("Title", "T \xC3\xA4 <&> \"q\"");
    root.SetAttribute("B", 42LL);
    root.SetAttribute("A", "x\r\ny\tz");
    // The overwritten first value's escaping is therefore not checked here.
    root.SetAttribute("Title", "again");  // keeps its first place
    root.AppendLineFeed();
    Element child = doc.CreateElement("kel_instruction");
    root.AppendChild(child);
    root.AppendChild(doc.CreateTextNode("a\r\nb"));
    root.AppendLineFeed();
    doc.SetRoot(root);
    EXPECT_EQ(doc.ToString(),
              "<?xml version=\"1.0\"?>\n"
              "<project Title=\"again\" B=\"42\" A=\"x&#13;&#10;y&#9;z\">\n"
              "<kel_instruction/>a&#13;\nb\n</project>\n");
}

TEST(Xml, NonAsciiStaysUtf8AndRoundTrips) {
    TempDir dir;
    Document doc;
    Element root = doc.CreateElement("r");
    // Multi-byte sequences of two, three and four bytes mixed with markup characters.
    const std::string value = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 <b>";
    root.SetAttribute("V", value);
    root.AppendChild(doc.CreateTextNode(value));
    doc.SetRoot(root);
    doc.Save(dir / "a.xml");
    const std::string bytes = ReadFile(dir / "a.xml");
    // The text must be written as raw UTF-8 bytes, not as character references.
    EXPECT_NE(bytes.find("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << bytes;
    // `rfind` from position 0 is a prefix test: the file must start with the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>\n", 0), 0u);

    Document back;
    ASSERT_TRUE(back.Load(dir / "a.xml"));
    EXPECT_EQ(back.Root().Attribute("V"), value);
    EXPECT_EQ(back.Root().Text(), value);
}

TEST(Xml, CharactersXmlCannotHoldAreLeftOutSoTheFileStaysReadable) {
    Document doc;
    Element root = doc.CreateElement("r");
    // Control byte 0x01 is dropped, while the invalid byte 0xFF is replaced rather than dropped.
    root.SetAttribute("V", std::string("a\x01"
                                       "b\xFF"
                                       "c",
                                       5));
    // The explicit length keeps the embedded NUL, which a C string would end at. NUL and 0x1F are
    // both dropped.
    root.AppendChild(doc.CreateTextNode(std::string("x\x00y\x1Fz", 5)));
    doc.SetRoot(root);
    Document back;
    // Parsing the written text back proves the output stays well-formed.
    ASSERT_TRUE(back.Parse(doc.ToString()));
    EXPECT_EQ(back.Root().Attribute("V"),
              "ab\xEF\xBF\xBD"
              "c");
    EXPECT_EQ(back.Root().Text(), "xyz");
}

TEST(Xml, ReadingHelpers) {
    Document doc;
    // There are six children because whitespace and text count: "\n  ", x, "text", y, x, "\n".
    // `Text()` joins all descendant text and trims its ends, giving "text inner".
    ASSERT_TRUE(doc.Parse("<r a=\"1\">\n  <x n=\"1\"/>text<y/><x n=\"2\"><z> inner </z></x>\n</r>"));
    Element r = doc.Root();
    EXPECT_EQ(r.Name(), "r");
    EXPECT_EQ(r.Attribute("a"), "1");
    EXPECT_FALSE(r.Attribute("missing").has_value());
    EXPECT_EQ(r.ChildCount(), 6u);
    // `SelectSingle` returns the first match, or a null element when nothing matches.
    EXPECT_EQ(r.SelectSingle("x").Attribute("n"), "1");
    EXPECT_TRUE(r.SelectSingle("none").IsNull());
    ASSERT_EQ(r.SelectChildren("x").size(), 2u);
    EXPECT_EQ(r.SelectChildren("x")[1].Attribute("n"), "2");
    EXPECT_EQ(r.Text(), "text inner");
    EXPECT_EQ(r.SelectChildren("x")[1].Text(), "inner");
    // A null element reads as nothing.
    Element none;
    EXPECT_FALSE(none.Attribute("a").has_value());
    EXPECT_EQ(none.Text(), "");
    EXPECT_TRUE(none.SelectChildren("x").empty());
}

TEST(Xml, LoadAndParseFailWithoutThrowing) {
    TempDir dir;
    WriteFile(dir / "empty.xml", "");
    WriteFile(dir / "trunc.xml", "<?xml version=\"1.0\"?>\n<project Title=\"a\"><kel_ins");
    WriteFile(dir / "binary.xml", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    std::string deep;
    // 5000 open elements, deeply nested and never closed.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    WriteFile(dir / "deep.xml", deep);
    const char* files[] = {"missing.xml", "empty.xml", "trunc.xml", "binary.xml", "deep.xml", ""};
    for (const char* f : files) {
        Document doc;
        EXPECT_FALSE(doc.Load(dir / f)) << f;
        // A failed load leaves the root null rather than half filled.
        EXPECT_TRUE(doc.Root().IsNull()) << f;
    }
    Document doc;
    EXPECT_FALSE(doc.Load(dir.Path()));  // a folder
    EXPECT_FALSE(doc.Parse(""));
    EXPECT_FALSE(doc.Parse("<a><b></a>"));
    EXPECT_FALSE(doc.Parse("not xml"));
}

TEST(Xml, EntityTricksAndExternalReferencesAreRefused) {
    TempDir dir;
    WriteFile(dir / "secret.txt", "SECRET");
    // Fully expanded, &c; is only 10*8*8 = 640 characters, so refusing it cannot rest on a size
    // limit alone.
    const std::string cases[] = {
        // Billion laughs.
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><r v=\"&c;\">&c;</r>",
        // External entity reading a local file.
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir.Path() + "secret.txt\">]><r>&x;</r>",
        // Parameter entity.
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><r/>",
    };
    for (const auto& c : cases) {
        Document doc;
        EXPECT_FALSE(doc.Parse(c)) << c;
        // Even after the failure, nothing from the local file may reach the root's text.
        EXPECT_EQ(doc.Root().Text().find("SECRET"), std::string::npos);
    }
    // An external DTD is not fetched, and a plain DOCTYPE without entities is fine.
    Document doc;
    // The parse must succeed while the external DTD is not fetched.
    EXPECT_TRUE(doc.Parse("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r a=\"1\"/>"));
    EXPECT_EQ(doc.Root().Attribute("a"), "1");
}

TEST(Xml, SaveIsAtomicAndKeepsTheOldFileOnFailure) {
    TempDir dir;
    Document doc;
    Element root = doc.CreateElement("r");
    doc.SetRoot(root);
    const std::string path = dir / "f.xml";
    WriteFile(path, "old");
    // A mode other than the default is set first, so keeping it is visible after the replace.
    chmod(path.c_str(), 0640);
    doc.Save(path);
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\"?>\n<r/>\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode

    // With this option set to true, a newly created file gets mode 0600.
    doc.Save(dir / "secret.xml", files::SaveOptions{true});
    ASSERT_EQ(stat((dir / "secret.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that does not exist: the error names the file.
    try {
        // A missing parent folder throws, and the message quotes the full path.
        doc.Save(dir / "no/such/f.xml");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot save file \"" + (dir / "no/such/f.xml") + "\""), std::string::npos);
    }
    // A read-only folder (root ignores permissions, so only check when they apply).
    const std::string ro = dir / "ro";
    std::filesystem::create_directory(ro);
    WriteFile(ro + "/f.xml", "previous");
    chmod(ro.c_str(), 0500);
    if (access((ro + "/x").c_str(), F_OK) != 0 && geteuid() != 0) {
        // The failed save must leave the earlier content in place.
        EXPECT_THROW(doc.Save(ro + "/f.xml"), Exception);
        EXPECT_EQ(ReadFile(ro + "/f.xml"), "previous");
    }
    // Gives the folder its write access back.
    chmod(ro.c_str(), 0700);
    // A name the file system refuses.
    EXPECT_THROW(doc.Save(dir / std::string(300, 'x')), Exception);
    // No temporary file is left behind.
    int files = 0;
    // Only f.xml and secret.xml may remain ("ro" is a folder), so no save, failed or not, leaves a
    // temporary file.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(Xml, TransformWithHtmlOutput) {
    Document src;
    // The escaped "<" stays escaped in HTML output. The html method writes <br> without a slash
    // and puts line feeds between block elements, as the expected string shows.
    ASSERT_TRUE(src.Parse("<a><b>x &lt; y</b><b>z</b></a>"));
    Document xsl;
    ASSERT_TRUE(
        xsl.Parse("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                  "<xsl:output method=\"html\"/>"
                  "<xsl:template match=\"/\"><ul><xsl:for-each select=\"a/b\"><li><xsl:value-of select=\".\"/></li>"
                  "</xsl:for-each><br/></ul></xsl:template></xsl:stylesheet>"));
    EXPECT_EQ(Transform(src, xsl), "<ul>\n<li>x &lt; y</li>\n<li>z</li>\n<br>\n</ul>\n");
}

TEST(Xml, TransformFailuresAreClearErrors) {
    Document src;
    ASSERT_TRUE(src.Parse("<a/>"));
    Document notXsl;
    ASSERT_TRUE(notXsl.Parse("<html/>"));
    Document broken;
    // `broken` keeps a null root and is still passed to `Transform`.
    EXPECT_FALSE(broken.Parse("<xsl:stylesheet"));
    Document badXpath;
    ASSERT_TRUE(
        badXpath.Parse("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:template match=\"/\"><xsl:value-of select=\"a[[\"/></xsl:template></xsl:stylesheet>"));
    Document terminate;
    ASSERT_TRUE(
        terminate.Parse("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                        "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"
                        "</xsl:stylesheet>"));
    // The four cases are a root that is no stylesheet, a document that failed to parse, an XPath
    // syntax error, and xsl:message with terminate. Each must throw `Exception` whose message
    // contains "layout".
    for (const Document* d : {&notXsl, &broken, &badXpath, &terminate}) {
        try {
            Transform(src, *d);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("layout"), std::string::npos) << e.what();
        }
    }
}

// A layout reads no file: neither through document() while it runs nor through xsl:include or
// xsl:import while it is compiled.
TEST(Xml, TransformReadsNoFiles) {
    TempDir dir;
    WriteFile(dir / "secret.xml", "<secret>s3cr3t</secret>");
    WriteFile(dir / "part.xsl",
              "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:template match=\"/\">included s3cr3t</xsl:template></xsl:stylesheet>");
    Document src;
    ASSERT_TRUE(src.Parse("<a/>"));
    const std::string head = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    const std::string secret = dir / "secret.xml";
    const std::string part = dir / "part.xsl";
    // document() is tried with a plain path and a file URL at run time. xsl:include with a file
    // URL and xsl:import with a plain path are tried at compile time.
    for (const std::string& body :
         {"<xsl:template match=\"/\"><xsl:value-of select=\"document('" + secret + "')\"/></xsl:template>",
          "<xsl:template match=\"/\"><xsl:value-of select=\"document('file://" + secret + "')\"/></xsl:template>",
          "<xsl:include href=\"file://" + part + "\"/>", "<xsl:import href=\"" + part + "\"/>"}) {
        Document xsl;
        ASSERT_TRUE(xsl.Parse(head + body + "</xsl:stylesheet>")) << body;
        // Output starts empty, so a refused layout also passes the check below.
        std::string output;
        try {
            output = Transform(src, xsl);
        } catch (const Exception&) {
            // Refusing the layout is fine too.
        }
        EXPECT_EQ(output.find("s3cr3t"), std::string::npos) << body;
    }
}

}  // namespace
}  // namespace kelpics::xml
