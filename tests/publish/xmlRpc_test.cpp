/*
 * Checks the XML-RPC layer: the request document a call produces, the caller's address, the
 * parsing of answers into values, and one call against a local server. kHead and kTail wrap a
 * single value in a methodResponse, so each parse check can be written as just the value. Empty
 * answers and answers that are not XML-RPC become error values with codes 600 and 601. Malformed
 * values inside a well-formed answer throw EXmlRpcError instead. Fault structs are read as errors
 * whether or not they sit inside a fault element.
 */
#include <gtest/gtest.h>

#include "publish/XmlRpcClient.h"
#include "publish/XmlRpcTypes.h"
#include "tests/support/testServer.h"

namespace kelpics {
namespace {

using kelpics::testutil::Reply;
using kelpics::testutil::TestServer;

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><params><param>";
const std::string kTail = "</param></params></methodResponse>";

// A new parser for each answer, so nothing read before can carry over into the next check.
TRpcValue Parse(const std::string& answer) {
    TRpcClientParser parser;
    return parser.ParseResponse(answer);
}

TEST(XmlRpc, RequestDocument) {
    TRpcFunction call;
    call.SetObjectMethod("metaWeblog.newPost");
    // All five XML special characters are written as their predefined entities in the document.
    call.AddItemString("a < b & \"c\" 'd' >");
    call.AddItemInteger(-7);
    TRpcValue post = TRpcValue::Struct();
    // A date and time is written in the compact form year, month, day, 'T', then hours, minutes
    // and seconds with colons.
    post.AsStruct().AddItem("pubDate", TRpcValue::DateTime(EncodeDateTime(2008, 3, 14, 9, 5, 0)));
    // Base64 takes text that is already encoded and writes it unchanged.
    post.AsStruct().AddItem("bits", TRpcValue::Base64("QUJD"));
    TRpcValue cats = TRpcValue::Array();
    cats.AsArray().AddItemString("Tips & Tricks");
    post.AsStruct().AddItem("categories", cats);
    call.AddItem(post);
    call.AddItemBoolean(false);
    // Every part of the document is separated by CRLF lines, and nested structs and arrays are
    // indented inside their value.
    EXPECT_EQ(
        call.GetRequestXml(),
        "<?xml version=\"1.0\"?>\r\n\r\n<methodCall>\r\n\r\n"
        "   <methodName>metaWeblog.newPost</methodName>\r\n\r\n   <params>\r\n\r\n"
        "   <param>\r\n\r\n<value><string>a &lt; b &amp; &quot;c&quot; &apos;d&apos; &gt;</string></value>\r\n\r\n   </param>\r\n\r\n"
        "   <param>\r\n\r\n<value><int>-7</int></value>\r\n\r\n   </param>\r\n\r\n"
        "   <param>\r\n\r\n<value>\r\n  <struct>\r\n"
        "    <member>\r\n      <name>pubDate</name>\r\n      <value><dateTime.iso8601>20080314T09:05:00</dateTime.iso8601></value>\r\n    </member>\r\n"
        "    <member>\r\n      <name>bits</name>\r\n      <value><base64>QUJD</base64></value>\r\n    </member>\r\n"
        "    <member>\r\n      <name>categories</name>\r\n      <value>\r\n  <array>\r\n    <data>\r\n"
        "      <value><string>Tips &amp; Tricks</string></value>\r\n  </data>\r\n</array>\r\n</value>\r\n    </member>\r\n"
        "  </struct>\r\n</value>\r\n\r\n   </param>\r\n\r\n"
        "   <param>\r\n\r\n<value><boolean>0</boolean></value>\r\n\r\n   </param>\r\n\r\n"
        "   </params>\r\n\r\n</methodCall>\r\n\r\n");
    // Characters XML cannot carry never reach the blog.
    EXPECT_EQ(XmlRpcEscape(std::string("a\x01"
                                       "b\xFF"
                                       "c\t",
                                       6)),
              "abc\t");
}

TEST(XmlRpc, Addresses) {
    TRpcCaller c;
    c.Host = "blog.example";
    c.EndPointPath = "/wp/xmlrpc.php";
    c.Port = 80;
    // With http on port 80 the port is left out of the address.
    EXPECT_EQ(c.Url(), "http://blog.example/wp/xmlrpc.php");
    c.Port = 8080;
    EXPECT_EQ(c.Url(), "http://blog.example:8080/wp/xmlrpc.php");
    c.UseTls = true;
    c.Port = 443;
    // With TLS the port is written even when it is 443; only 80 is left out.
    EXPECT_EQ(c.Url(), "https://blog.example:443/wp/xmlrpc.php");
}

TEST(XmlRpc, ReadingScalarsAndFaults) {
    // The predefined entities and both decimal and hex character references are decoded, &#228;
    // into its two UTF-8 bytes.
    EXPECT_EQ(Parse(kHead + "<value><string>a &amp; b &#228;&#x41;&apos;</string></value>" + kTail).AsString(),
              "a & b \xC3\xA4"
              "A'");
    // A value without a type element reads as a string, with its blanks kept.
    EXPECT_EQ(Parse(kHead + "<value>  untyped \xC3\xA4 </value>" + kTail).AsString(), "  untyped \xC3\xA4 ");
    // The text [NULL] reads as an empty string.
    EXPECT_EQ(Parse(kHead + "<value><string>[NULL]</string></value>" + kTail).AsString(), "");
    // Blanks around an integer are allowed.
    EXPECT_EQ(Parse(kHead + "<value><i4> 42 </i4></value>" + kTail).AsInteger(), 42);
    EXPECT_EQ(Parse(kHead + "<value><boolean>true</boolean></value>" + kTail).AsBoolean(), true);
    EXPECT_DOUBLE_EQ(Parse(kHead + "<value><double>2.5</double></value>" + kTail).AsFloat(), 2.5);
    EXPECT_EQ(Parse(kHead + "<value><dateTime.iso8601>20261215T10:30:05</dateTime.iso8601></value>" + kTail).AsDateTime(),
              EncodeDateTime(2026, 12, 15, 10, 30, 5));
    EXPECT_EQ(Parse(kHead + "<value><base64>QUJD</base64></value>" + kTail).AsBase64(), "QUJD");

    const std::string faultStruct =
        "<value><struct><member><name>faultCode</name><value><int>4</int></value></member>"
        "<member><name>faultString</name><value><string>Too &lt;many&gt;</string></value></member></struct></value>";
    // The same fault struct counts as an error whether it comes inside a fault element or as an
    // ordinary returned value.
    for (const std::string& answer :
         {"<?xml version=\"1.0\"?><methodResponse><fault>" + faultStruct + "</fault></methodResponse>",
          kHead + faultStruct + kTail}) {
        const TRpcValue v = Parse(answer);
        ASSERT_TRUE(v.IsError()) << answer;
        EXPECT_EQ(v.ErrorCode(), 4);
        EXPECT_EQ(v.ErrorMsg(), "Too <many>");
    }

    // An answer of nothing but whitespace counts as empty and gives error 600.
    const TRpcValue empty = Parse(" \r\n ");
    EXPECT_EQ(empty.ErrorCode(), 600);
    EXPECT_EQ(empty.ErrorMsg(), "The xml-rpc server returned a empty response");
    const std::string html = "<html><body>" + std::string(300, 'x') + "</body></html>";
    // Any other answer that is not XML-RPC gives error 601, with the first 200 characters of the
    // answer added to the message.
    const TRpcValue invalid = Parse(html);
    EXPECT_EQ(invalid.ErrorCode(), 601);
    EXPECT_EQ(invalid.ErrorMsg(), "Invalid payload received from xml-rpc server\r\n" + html.substr(0, 200));

    // Malformed values inside a well-formed answer raise.
    EXPECT_THROW(Parse(kHead + "<value><int>12a</int></value>" + kTail), EXmlRpcError);
    EXPECT_THROW(Parse(kHead + "<value><boolean>yes</boolean></value>" + kTail), EXmlRpcError);
    EXPECT_THROW(Parse(kHead + "<value><dateTime.iso8601>2026</dateTime.iso8601></value>" + kTail), EXmlRpcError);
    try {
        // A faultCode that is not an integer throws with a fixed text, and the answer is not read
        // as a fault.
        Parse(kHead + "<value><struct><member><name>faultCode</name><value>x</value></member></struct></value>" + kTail);
        ADD_FAILURE() << "no exception";
    } catch (const EXmlRpcError& e) {
        EXPECT_STREQ(e.what(), "Item is not a integer type");
    }
    // A value read as another type.
    EXPECT_THROW(Parse(kHead + "<value><int>1</int></value>" + kTail).AsString(), EXmlRpcError);
}

TEST(XmlRpc, ReadingStructsAndArrays) {
    // An array of two structs; the second holds an empty string, a self-closing string and a
    // nested array.
    const TRpcValue cats = Parse(
        kHead +
        "<value><array><data>"
        "<value><struct><member><name>categoryId</name><value><string>1</string></value></member>"
        "<member><name>categoryName</name><value><string>News</string></value></member></struct></value>"
        "<value><struct><member><name>categoryName</name><value><string>Tips &amp; Tricks</string></value></member>"
        "<member><name>empty</name><value><string></string></value></member>"
        "<member><name>selfClosing</name><value><string/></value></member>"
        "<member><name>nested</name><value><array><data><value><int>7</int></value></data></array></value></member>"
        "</struct></value>"
        "</data></array></value>" +
        kTail);
    ASSERT_EQ(cats.Type(), TDataType::dtArray);
    ASSERT_EQ(cats.AsArray().Count(), 2);
    // Items are counted from 0, and members are found by their names.
    const TRpcStruct& second = cats.AsArray().Items(1).AsStruct();
    EXPECT_EQ(cats.AsArray().Items(0).AsStruct().Keys("categoryName").AsString(), "News");
    EXPECT_EQ(second.Keys("categoryName").AsString(), "Tips & Tricks");
    EXPECT_FALSE(second.KeyExists("empty"));  // empty strings are absent
    EXPECT_FALSE(second.KeyExists("selfClosing"));
    // The pending names of the absent members are never used: the nested array takes the
    // most recent name.
    EXPECT_TRUE(second.KeyExists("nested"));
    // The count is 2: categoryName and nested, since the two empty members were never added.
    EXPECT_EQ(second.Count(), 2);

    // An answer whose containers are still open at "</params>" gives the open one.
    const TRpcValue open = Parse(kHead + "<value><struct><member><name>a</name><value><int>1</int></value></member>" +
                                 kTail);
    // The struct opened last is returned even though its value element was never closed.
    ASSERT_EQ(open.Type(), TDataType::dtStruct);
    EXPECT_EQ(open.AsStruct().Keys("a").AsInteger(), 1);

    // CDATA and comments are not read; entities declared by the answer are not expanded
    // (only character references and the five predefined ones are).
    const TRpcValue cdata = Parse(kHead + "<value><string><![CDATA[hidden]]></string></value>" + kTail);
    // CDATA yields no value at all, so the type is none.
    EXPECT_EQ(cdata.Type(), TDataType::dtNone);
    const TRpcValue bomb = Parse(
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<methodResponse><params><param><value><string>&b;</string></value>" +
        kTail);
    // &b; stays as written, so entities the answer declares cannot expand it.
    EXPECT_EQ(bomb.AsString(), "&b;");
}

TEST(XmlRpc, CallPostsTheDocumentWithItsHeaders) {
    TestServer server;
    // Replies are queued, and each call takes the next one in turn.
    server.Enqueue(Reply::Ok(kHead + "<value><string>15</string></value>" + kTail));
    TRpcCaller caller;
    caller.Host = "127.0.0.1";
    caller.Port = server.Port();
    caller.EndPointPath = "/xmlrpc.php";
    caller.UserAgent = "KelPics Editor 0.1.0.1";
    TRpcFunction call;
    call.SetObjectMethod("demo.echo");
    call.AddItemString("x");
    // The call posts the document and returns the parsed value.
    EXPECT_EQ(caller.Call(call).AsString(), "15");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /xmlrpc.php HTTP/1.1");
    EXPECT_EQ(requests[0].body, call.GetRequestXml());
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml");
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    EXPECT_EQ(requests[0].Header("User-Agent"), "KelPics Editor 0.1.0.1");
    // Content-Length is the byte length of the whole request document.
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(call.GetRequestXml().size()));

    server.Enqueue(Reply::Status(500, "Internal Server Error", "PHP Fatal error"));
    // An HTTP error status throws an Exception.
    EXPECT_THROW(caller.Call(call), Exception);
    server.Enqueue(Reply::Ok(""));
    // An empty 200 answer does not throw; the call returns error 600 as a value.
    EXPECT_EQ(caller.Call(call).ErrorCode(), 600);
}

}  // namespace
}  // namespace kelpics
