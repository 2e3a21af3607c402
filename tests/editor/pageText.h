#pragma once
// The text every page begins with, written out in full, for the tests that compare whole pages.
#include <string>

namespace kelpics::testutil {

// The document type, the html start tag and the head up to the end of the base rules.
inline const std::string kDocumentStart =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\r\n"
    "<head><style type=\"text/css\">\r\n"
    "body { background-color: #fff; font-family: verdana, arial, sans-serif; text-align: center; min-width: "
    "700px; margin: 0; }\r\n";
// A page of the page area, up to the end of its base rules.
inline const std::string kContentPageStart =
    kDocumentStart +
    ".page_body { text-align: left; margin: 10px; padding: 10px;}\r\n"
    ".page_body a {padding: 1px;}\r\n"
    ".page_body a:visited{ color: #05C;}.page_body a:hover{ background-color: #05C; color: #fff; "
    "text-decoration: none;}";

}  // namespace kelpics::testutil
