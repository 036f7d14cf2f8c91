// Requests the worker decides on, in every method and every spelling of their path, through the host on the
// loaded library: each is judged as the kind the server serves it as, or refused; none goes past unchecked.
#include "tests/integration/AuthTreeSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace auth_tree;

// The worker answered with its denial page and ended the request: nothing went on, nothing was rewritten.
void ExpectRefused(const CHostResult& result, const std::string& strURL)
{
    EXPECT_TRUE(result.m_bResponseSent);
    EXPECT_EQ(result.m_strResponseSent, DENIAL_EN);
    bool bEnded = false;
    for (const auto& record : result.m_vecNotifications)
        bEnded = bEnded || record.m_dwControlMessage == CM_COMPLETED;
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(result.m_vecNotifications.back().m_dwType, static_cast<DWORD>(SF_NOTIFY_END_OF_REQUEST));
    EXPECT_TRUE(result.m_vecRequestHeadersSet.empty());
    EXPECT_EQ(result.m_strURL, strURL);
}

const std::string REFUSED = "(refused)";
const std::string REPORT_DOC = "fn=cmVwb3J0LmRvYw%3D%3D"; // report.doc: level 1 without a directory
const std::string DOWNLOAD_QUERY = "?attach=1&id=X&attcnt=1&attid0=A";

struct ShapeRow
{
    const char* m_pszName;
    const char* m_pszMethod;
    std::string m_strURL;
    DWORD m_dwCriteriaID;
    const char* m_pszClient;
    bool m_bAnonymous;
    std::string m_strPassedOn; // REFUSED: the denial page
};

class RequestShapes : public CAuthTreeTest
{
protected:
    static void SetUpTestSuite() { LoadWorker(); }
    static void TearDownTestSuite() { UnloadWorker(); }

    // The row's request through the host: refused with the denial page, or passed on as the row says.
    void ExpectDecided(const ShapeRow& row)
    {
        SCOPED_TRACE(row.m_pszName);
        CInputs inputs;
        inputs.m_strMethod = row.m_pszMethod;
        inputs.m_dwCriteriaID = row.m_dwCriteriaID;
        inputs.m_strClient = row.m_pszClient;
        if (row.m_bAnonymous)
            inputs.m_strUser.clear();
        const CHostResult result = Run(row.m_strURL, inputs);
        if (row.m_strPassedOn == REFUSED)
        {
            ExpectRefused(result, row.m_strURL);
            return;
        }
        EXPECT_FALSE(result.m_bResponseSent);
        EXPECT_EQ(result.m_strURL, row.m_strPassedOn);
    }
};

// A direct download, a file of the document view, the viewer's folder and the upload dialogs come by GET or
// POST only; a POST of a download is judged as its GET is.
TEST_F(RequestShapes, MethodsOfTheRequestsTheWorkerDecidesOn)
{
    const std::string strDocument = "/owa/ev.owa?ns=UncDocument&ev=GetDoc&URL=/dir/report.pdf";
    const ShapeRow aRows[] = {
        // Downloads at level 2 without hashes: refused outside the ranges, by GET and by POST alike.
        {"GET download, level 2, outside", "GET", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES,
         OUTSIDE, false, REFUSED},
        {"POST download, level 2, outside", "POST", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES,
         OUTSIDE, false, REFUSED},
        {"POST download, level 2, inside", "POST", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES,
         INSIDE, false, "/owa/attachment.ashx" + DOWNLOAD_QUERY},
        {"post download in lower case", "post", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_IP_ONLY, OUTSIDE,
         false, REFUSED},
        {"PUT download, level 2, inside", "PUT", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, INSIDE,
         false, REFUSED},
        {"PUT download, level 1", "PUT", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"HEAD download", "HEAD", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        // Without attach=1 it is OWA's inline answer, not a download the worker decides on.
        {"HEAD of an inline attachment", "HEAD", "/owa/attachment.ashx?id=X", SET_HASHES, OUTSIDE, false,
         "/owa/attachment.ashx?id=X"},
        // The document view's file at level 0 from outside the ranges.
        {"GET document, level 0, outside", "GET", strDocument, SET_IP_ONLY, OUTSIDE, false, REFUSED},
        {"POST document, level 0, outside", "POST", strDocument, SET_IP_ONLY, OUTSIDE, false, REFUSED},
        {"POST document, level 0, inside", "POST", strDocument, SET_IP_ONLY, INSIDE, false, strDocument},
        {"PROPFIND document, level 1", "PROPFIND", strDocument, SET_ALLOWED, INSIDE, false, REFUSED},
        // The viewer's folder, with a file and without.
        {"PUT to the viewer", "PUT", "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"PROPFIND to the viewer", "PROPFIND", "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC, SET_ALLOWED, INSIDE,
         false, REFUSED},
        {"anonymous PROPFIND to the viewer", "PROPFIND", "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC,
         SET_ALLOWED, INSIDE, true, REFUSED},
        {"HEAD of the viewer", "HEAD", "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC + "&owaal=3&CMC245=1",
         SET_ALLOWED, INSIDE, false, REFUSED},
        {"OPTIONS of a viewer resource", "OPTIONS", "/X-Dorvel/bin/viewer.js?v=1", SET_ALLOWED, INSIDE, false,
         REFUSED},
        // The upload dialogs: their POST passes where the settings allow it, their PUT never.
        {"POST upload, allowed", "POST", "/owa/?ae=Dialog&t=AttachFileDialog&a=Add", SET_ALLOWED, INSIDE,
         false, "/owa/?ae=Dialog&t=AttachFileDialog&a=Add"},
        {"PUT upload", "PUT", "/owa/?ae=Dialog&t=AttachFileDialog&a=Add", SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"PUT to the Basic attachment manager", "PUT", "/owa/?ae=Item&a=Attach&id=X", SET_ALLOWED, INSIDE,
         false, REFUSED},
        {"MKCOL Basic attach dialog", "MKCOL", "/owa/?ae=Dialog&t=Attach", SET_ALLOWED, INSIDE, false,
         REFUSED},
        // Other requests of other methods are not the worker's.
        {"OPTIONS of a read page", "OPTIONS", "/owa/?ae=Item&owaal=3", SET_ALLOWED, INSIDE, false,
         "/owa/?ae=Item&owaal=3"},
        {"HEAD of a read page", "HEAD", "/owa/?ae=Item&t=IPM.Note&id=X&a=Open", SET_IP_ONLY, OUTSIDE, false,
         "/owa/?ae=Item&t=IPM.Note&id=X&a=Open"},
    };
    for (const ShapeRow& row : aRows)
        ExpectDecided(row);
}

// Each spelling of a path the server routes to the attachment handler, the event handler, OWA's dialogs or
// the viewer is judged as that request, or refused; a path the server cannot read is refused whatever it
// would be.
TEST_F(RequestShapes, PathsAsTheServerRoutesThem)
{
    const std::string strTwoLevels = "&owaal=3&CMC245=1";
    const ShapeRow aRows[] = {
        // The plain spelling, as OWA's pages write it, for comparison.
        {"plain download, level 1", "GET", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, OUTSIDE,
         false, "/owa/attachment.ashx" + DOWNLOAD_QUERY},
        {"plain download, level 2, outside", "GET", "/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES,
         OUTSIDE, false, REFUSED},
        // The spellings of the attachment handler.
        {"escaped letter", "GET", "/%6fwa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"escaped letter, level 1", "GET", "/%6fwa/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, OUTSIDE,
         false, REFUSED},
        {"dot segment", "GET", "/./owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"escaped dot", "GET", "/owa/attachment%2eashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"dot-dot segment", "GET", "/owa/x/../attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"repeated slash", "GET", "/owa//attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"backslash", "GET", "/owa\\attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false, REFUSED},
        {"escaped slash", "GET", "/owa%2fattachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"trailing dot", "GET", "/owa/attachment.ashx." + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        // The absolute form is the path it names, decided as such.
        {"absolute form, level 2, outside", "GET",
         "http://mail.example.test/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, OUTSIDE, false,
         REFUSED},
        {"absolute form, level 2, inside", "GET",
         "http://mail.example.test/owa/attachment.ashx" + DOWNLOAD_QUERY, SET_HASHES, INSIDE, false,
         "http://mail.example.test/owa/attachment.ashx" + DOWNLOAD_QUERY},
        // The document view's file and the dialogs.
        {"escaped event handler", "GET", "/owa/ev%2eowa?ns=UncDocument&ev=GetDoc&URL=/d/a.pdf", SET_IP_ONLY,
         INSIDE, false, REFUSED},
        {"escaped dialog folder", "POST", "/%6fwa/?ae=Dialog&t=AttachFileDialog&a=Add", SET_ALLOWED, INSIDE,
         false, REFUSED},
        // The viewer: never with the client's level.
        {"escaped viewer folder", "GET", "/%58-Dorvel/bin/dorvel.srf?" + REPORT_DOC + strTwoLevels,
         SET_ALLOWED, INSIDE, false, REFUSED},
        {"viewer folder with backslashes", "GET", "/X-Dorvel\\bin\\dorvel.srf?" + REPORT_DOC + strTwoLevels,
         SET_ALLOWED, INSIDE, false, REFUSED},
        {"viewer show path with an escaped slash", "GET", "/X-Dorvel/cmd%2fshow/file/a.doc?aid=A",
         SET_ALLOWED, INSIDE, false, REFUSED},
        {"plain viewer request", "GET", "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC + strTwoLevels, SET_ALLOWED,
         INSIDE, false, "/X-Dorvel/bin/dorvel.srf?" + REPORT_DOC + "&owaal=1"},
        // Paths the server cannot read, whatever they would be.
        {"escaped NUL", "GET", "/owa/attachment.ashx%00.txt" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"broken escape", "GET", "/owa/attachment.ashx%zz" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"escape cut short", "GET", "/owa/attachment.ashx%4" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"above the root", "GET", "/../owa/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"a stream name", "GET", "/owa/attachment.ashx::$DATA" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"double escaping", "GET", "/owa/attachment%252eashx" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE, false,
         REFUSED},
        {"bytes that are not UTF-8", "GET", "/owa/%ff/attachment.ashx" + DOWNLOAD_QUERY, SET_ALLOWED, INSIDE,
         false, REFUSED},
        {"a read page whose path cannot be read", "GET", "/owa/%zz?ae=Item&t=IPM.Note&id=X&a=Open",
         SET_ALLOWED, INSIDE, false, REFUSED},
        // A page OWA serves under another spelling is no request the worker decides on.
        {"escaped read page", "GET", "/%6fwa/?ae=Item&t=IPM.Note&id=X&a=Open", SET_ALLOWED, INSIDE, false,
         "/%6fwa/?ae=Item&t=IPM.Note&id=X&a=Open"},
    };
    for (const ShapeRow& row : aRows)
        ExpectDecided(row);
}

// A host that reads the path otherwise than the server and names another kind does not get the worker to
// let a request it decides on go unchecked.
TEST_F(RequestShapes, AHostsKindThatTheRoutedPathContradicts)
{
    const struct
    {
        const char* m_pszName;
        DWORD m_dwSubscriptionType;
        std::string m_strURL;
        bool m_bRefused;
    } aRows[] = {
        {"a download the host took for a page", 2, "/owa/attachment.ashx?ae=x&attach=1&id=X", true},
        {"a download the host took for nothing it knows", 3, "/owa/attachment.ashx?attach=1&id=X", true},
        {"a view request the host took for a page", 2, "/X-Dorvel/bin/view.htm?ae=x&" + REPORT_DOC, true},
        {"an upload the host took for an event", 4, "/owa/?ae=Dialog&t=AttachFileDialog&a=Add", true},
        {"the viewer under another of its kinds", 21, "/X-Dorvel/close.htm?path=abc", false},
        {"an inline attachment the host took for a page", 2, "/owa/attachment.ashx?ae=x&id=X", false},
    };
    for (const auto& row : aRows)
    {
        SCOPED_TRACE(row.m_pszName);
        CInputs inputs;
        inputs.m_dwSubscriptionType = row.m_dwSubscriptionType;
        const CHostResult result = Run(row.m_strURL, inputs);
        if (row.m_bRefused)
            ExpectRefused(result, row.m_strURL);
        else
            EXPECT_FALSE(result.m_bResponseSent);
    }
}

std::string RunTool(const std::string& strRequestLine, const std::string& strOptions, int& nExit)
{
    const CTempDir dir("dlsw-shapes-tool");
    const std::string strFile = (dir.Path() / "request.http").string();
    std::ofstream(strFile, std::ios::binary)
        << strRequestLine << " HTTP/1.1\r\nHost: mail.example.test\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    return RunCommand(std::string("'") + DLSW_HOST_TOOL + "' " + strOptions + " --root '" +
                          DLSW_INSTALL_TREE + "' --user 'EXAMPLE\\alice' '" + strFile + "'",
                      nExit);
}

// The tool reports a request the worker answered itself as refused, not as passed on; one that went on as
// passed on; and its own refusals as before.
TEST(RequestShapesTool, ReportsSayWhatTheServerWouldDo)
{
    const struct
    {
        const char* m_pszName;
        std::string m_strRequestLine;
        const char* m_pszRefusedText;   // nullptr: passed on
        const char* m_pszRefusedJson;   // the whole "refused" member
        const char* m_pszRefusedByJson; // the whole "refused_by" member
    } aRows[] = {
        {"a view request with an empty file name", "GET /X-Dorvel/bin/view.htm?fn=&owaal=3&CMC245=1&cmd=show",
         "Refused:           the worker answered the request itself: HTTP/1.0 401 OK",
         "\"refused\":\"the worker answered the request itself: HTTP/1.0 401 OK\"",
         "\"refused_by\":\"worker\""},
        {"a download by PUT", "PUT /owa/attachment.ashx?attach=1&id=X",
         "Refused:           the worker answered the request itself: HTTP/1.0 401 OK",
         "\"refused\":\"the worker answered the request itself: HTTP/1.0 401 OK\"",
         "\"refused_by\":\"worker\""},
        {"an escaped viewer folder",
         "GET /%58-Dorvel/bin/dorvel.srf?fn=cmVwb3J0LmRvYw%3D%3D&owaal=3&CMC245=1",
         "Refused:           the worker answered the request itself: HTTP/1.0 401 OK",
         "\"refused\":\"the worker answered the request itself: HTTP/1.0 401 OK\"",
         "\"refused_by\":\"worker\""},
        {"a read page", "GET /owa/?ae=Item&t=IPM.Note&id=X&a=Open", nullptr, "\"refused\":null",
         "\"refused_by\":null"},
        {"a request line with a bare CR", "GET /owa/?ae=Item&t=a\rb",
         "Refused by host:   400 Bad Request (request line holds a bare CR)",
         "\"refused\":\"request line holds a bare CR\"", "\"refused_by\":\"host\""},
    };
    for (const auto& row : aRows)
    {
        SCOPED_TRACE(row.m_pszName);
        int nExit = -1;
        const std::string strText = RunTool(row.m_strRequestLine, "", nExit);
        EXPECT_EQ(nExit, 0) << strText;
        const std::string strJson = RunTool(row.m_strRequestLine, "--json", nExit);
        EXPECT_EQ(nExit, 0) << strJson;
        EXPECT_NE(strJson.find(row.m_pszRefusedJson), std::string::npos) << strJson;
        EXPECT_NE(strJson.find(row.m_pszRefusedByJson), std::string::npos) << strJson;
        if (row.m_pszRefusedText == nullptr)
        {
            EXPECT_NE(
                strText.find("\nPassed on:         GET /owa/?ae=Item&t=IPM.Note&id=X&a=Open HTTP/1.1\n"),
                std::string::npos)
                << strText;
            EXPECT_NE(strJson.find("\"passed_on\":{\"method\":\"GET\""), std::string::npos) << strJson;
            continue;
        }
        EXPECT_NE(strText.find(std::string("\n") + row.m_pszRefusedText + "\n"), std::string::npos)
            << strText;
        EXPECT_EQ(strText.find("Passed on:"), std::string::npos) << strText;
        EXPECT_EQ(strJson.find("\"passed_on\""), std::string::npos) << strJson;
    }
}
} // namespace
