// The document view and the force-save redirect end to end: the built worker loaded by the host's tool from
// the build's run-time tree, over the sample pages and requests, and over error pages whose link an
// attacker chose.
#include "tests/support/RunCommand.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const std::string SOURCE = DLSW_SOURCE_DIR;
const std::string GOLDEN = SOURCE + "/tests/fixtures/pages/docview/";

// One run of the tool: its JSON report, and the page or response the host sent.
struct CToolRun
{
    CToolRun(const std::string& strPage, const std::string& strRequest, const std::string& strOptions = "")
    {
        const fs::path page = m_dir.Path() / "page.html";
        const fs::path sent = m_dir.Path() / "sent";
        WriteFile(page, strPage);
        const std::string strCommand =
            std::string("'") + DLSW_HOST_TOOL + "' --json --user 'EXAMPLE\\alice' " + strOptions +
            " --body '" + page.string() + "' --out '" + sent.string() + "' '" +
            (strRequest[0] == '/' ? strRequest : SOURCE + "/samples/requests/" + strRequest) + "'";
        int nExit = -1;
        m_strJson = RunCommand(strCommand, nExit);
        EXPECT_EQ(nExit, 0) << m_strJson;
        m_strSent = ReadFileText(sent);
    }
    static void WriteFile(const fs::path& path, const std::string& strText)
    {
        std::ofstream(path, std::ios::binary) << strText;
    }
    bool RawData(unsigned nCode, const char* pszControlMessage) const
    {
        return m_strJson.find("{\"type\":1024,\"name\":\"send raw data\",\"code\":" + std::to_string(nCode) +
                              ",\"control_message\":\"" + pszControlMessage + "\"}") != std::string::npos;
    }

    CTempDir m_dir{"dlsw-docview-e2e"};
    std::string m_strJson;
    std::string m_strSent;
};

std::string Sample(const char* pszPage)
{
    return ReadFileText(SOURCE + "/samples/pages/" + pszPage);
}

TEST(DocumentViewThroughTheHost, GoldenPages)
{
    const struct
    {
        const char* m_pszPage;
        const char* m_pszRequest;
        const char* m_pszOptions;
        const char* m_pszGolden;
    } aCases[] = {
        {"premium-document-view.html", "21-premium-document-view.http", "",
         "premium-document-view.sent.html"},
        {"premium-document-view-sort.html", "22-premium-document-view-sort.http", "",
         "premium-document-view-sort.sent.html"},
        // From an office network the download goes ahead; OWA answers that the file must be saved.
        {"force-save-error.html", "23-document-view-force-save.http", "--client-ip 10.1.2.3",
         "force-save-302.http"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszPage);
        const CToolRun run(Sample(c.m_pszPage), c.m_pszRequest, c.m_pszOptions);
        EXPECT_EQ(run.m_strSent, ReadFileText(GOLDEN + c.m_pszGolden));
        EXPECT_TRUE(run.RawData(0, std::string(c.m_pszGolden).ends_with(".http") ? "Replace" : "None"))
            << run.m_strJson;
    }
}

TEST(DocumentViewThroughTheHost, TheForceSaveIdRoundTrip)
{
    // The document view's link of a SharePoint file forced to be saved carries "id=unresolved": the worker
    // takes it and the hash off the download, marks the request, and turns OWA's error page into the
    // redirect, whose link carries the hash again.
    const CToolRun run(Sample("force-save-error.html"), "23-document-view-force-save.http",
                       "--client-ip 10.1.2.3");
    EXPECT_NE(run.m_strJson.find("\"request_flags\":2624"), std::string::npos) << run.m_strJson;
    EXPECT_NE(run.m_strJson.find("ev=GetDoc&URL=http%3a%2f%2fportal.example.test%2fdocs%2fplan.zip\""),
              std::string::npos);
    EXPECT_EQ(
        run.m_strSent.find("HTTP/1.1 302 Object Moved\r\nLocation:/owa/ev.owa?ns=SharepointDocument&ev="
                           "GetDoc&URL=http%3a%2f%2fportal.example.test%2fdocs%2fplan.zip&allowForceSave=1&"
                           "fidh=1531945989\r\n"),
        0u);
    // The same error page for a request the worker did not handle goes out as OWA sent it.
    const CToolRun plain(Sample("force-save-error.html"), "09-document-view-direct-file.http",
                         "--client-ip 10.1.2.3");
    EXPECT_EQ(plain.m_strSent, Sample("force-save-error.html"));
}

// A JSON string of ASCII text.
std::string JsonText(const std::string& strText)
{
    std::string strOut = "\"";
    for (const char c : strText)
    {
        if (c == '"' || c == '\\')
            strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

// The header lines of a response, and its body.
void SplitResponse(const std::string& strResponse, std::vector<std::string>& vecLines, std::string& strBody)
{
    const size_t nEnd = strResponse.find("\r\n\r\n");
    ASSERT_NE(nEnd, std::string::npos);
    strBody = strResponse.substr(nEnd + 4);
    for (size_t nPos = 0; nPos < nEnd;)
    {
        const size_t nNext = strResponse.find("\r\n", nPos);
        vecLines.push_back(strResponse.substr(nPos, std::min(nNext, nEnd) - nPos));
        nPos = nNext + 2;
    }
}

TEST(DocumentViewThroughTheHost, HostileLinks)
{
    const std::string strLong(60000, 'x');
    const struct
    {
        const char* m_pszName;
        std::string m_strHref;
        bool m_bRedirected;
        std::string m_strLocation; // when redirected
    } aCases[] = {
        {"CR LF and a header", "ev.owa?URL=a%2fb.zip&#13;&#10;Set-Cookie: owned=1", false, ""},
        {"raw CR LF and a second response", "ev.owa?URL=a.zip\r\n\r\nHTTP/1.1 200 OK", false, ""},
        {"another server", "//evil.example/owa/ev.owa?URL=a.zip", false, ""},
        {"script", "javascript:alert(document.cookie)//?URL=a.zip", false, ""},
        {"script behind a reference", "java&#115;cript:alert(1)//?URL=a.zip", false, ""},
        {"very long", "ev.owa?URL=" + strLong, true, "/owa/ev.owa?URL=" + strLong + "&fidh="},
        {"not ASCII, quotes and markup", "ev.owa?URL=r\xC3\xA9sum\xC3\xA9.doc&amp;q=\"<script>", true,
         "/owa/ev.owa?URL=r%C3%A9sum%C3%A9.doc&q=%22%3Cscript%3E&fidh="},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        // The link goes into a single-quoted attribute, so that its double quote stays in the value.
        const std::string strPage =
            "<!-- OwaPage = ASP.auth_error_aspx -->\n<html><head><title>e</title></head>"
            "<body><a id=lnkSave href='" +
            c.m_strHref + "'>Save</a></body></html>";
        const CToolRun run(strPage, "23-document-view-force-save.http", "--client-ip 10.1.2.3");
        if (!c.m_bRedirected)
        {
            EXPECT_TRUE(run.RawData(13, "Ignore")) << run.m_strJson;
            EXPECT_EQ(run.m_strSent, strPage);
            continue;
        }
        EXPECT_TRUE(run.RawData(0, "Replace")) << run.m_strJson.substr(0, 2000);
        std::vector<std::string> vecLines;
        std::string strBody;
        SplitResponse(run.m_strSent, vecLines, strBody);
        // One status line and thirteen headers, one of them the only Location, each a header line.
        ASSERT_EQ(vecLines.size(), 14u);
        EXPECT_EQ(vecLines[0], "HTTP/1.1 302 Object Moved");
        EXPECT_EQ(vecLines[1].rfind("Location:" + c.m_strLocation, 0), 0u) << vecLines[1].substr(0, 200);
        for (size_t i = 1; i < vecLines.size(); ++i)
        {
            EXPECT_NE(vecLines[i].find(':'), std::string::npos);
            EXPECT_EQ(vecLines[i].rfind("Location:", 0) == 0, i == 1);
            for (char ch : vecLines[i])
                ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << i;
        }
        EXPECT_EQ(vecLines[2], "Content-Length:" + std::to_string(strBody.size()));
        EXPECT_EQ(strBody.find("<script"), std::string::npos);
        EXPECT_EQ(strBody.find("\"<"), std::string::npos);
    }
}

// A tree of the worker in a folder of its own, so that its log holds this test's lines only.
class CTracedTree
{
public:
    CTracedTree()
    {
        fs::create_directories(m_dir.Path() / "C/Windows/System32/LogFiles/KestruneLogs");
        fs::copy(DLSW_INSTALL_TREE, m_dir.Path() / "install", fs::copy_options::recursive);
        fs::copy(DLSW_COMMON_FILES, m_dir.Path() / "Common Files", fs::copy_options::recursive);
    }

    // The tool's run of the page over the request; the worker's trace of it comes back too.
    std::unique_ptr<CToolRun> Run(const std::string& strPage, const std::string& strRequestLine,
                                  const std::string& strOptions, std::string& strTrace,
                                  const std::string& strHost = "mail.example.test") const
    {
        const fs::path log = m_dir.Path() / "C/Windows/System32/LogFiles/KestruneLogs/KSCommonLog.log";
        fs::remove(log);
        // The sample's headers under a request line of the test's.
        std::string strSample = ReadFileText(SOURCE + "/samples/requests/23-document-view-force-save.http");
        const std::string strSampleHost = "Host: mail.example.test";
        strSample.replace(strSample.find(strSampleHost), strSampleHost.size(), "Host: " + strHost);
        const fs::path request = m_dir.Path() / "request.http";
        CToolRun::WriteFile(request, strRequestLine + strSample.substr(strSample.find('\n')));
        auto spRun = std::make_unique<CToolRun>(strPage, request.string(),
                                                "--client-ip 10.1.2.3 --root '" +
                                                    (m_dir.Path() / "install").string() + "' " + strOptions);
        strTrace = ReadFileText(log);
        return spRun;
    }

    fs::path Dir() const { return m_dir.Path(); }

private:
    CTempDir m_dir{"dlsw-docview-traced"};
};

// A redirect goes only to this server: a link to another host is refused with a trace line and OWA's page
// goes out as it is. A request path that would make the joined link another host's ("//evil.example/...")
// is not written as the server routes it, so the worker refuses the request before any page.
TEST(DocumentViewThroughTheHost, RedirectsLeadOnlyToThisServer)
{
    const CTracedTree tree;
    const std::string strRequestLine =
        "GET /owa/ev.owa?oeh=1&ns=SharepointDocument&ev=GetDoc&URL=http%3a%2f%2f"
        "portal.example.test%2fdocs%2fplan.zip&id=unresolved&fidh=1531945989 "
        "HTTP/1.1\r";
    const auto Page = [](const std::string& strHref)
    {
        return "<!-- OwaPage = ASP.auth_error_aspx -->\n<html><head><title>e</title></head><body><a "
               "id=lnkSave href=\"" +
               strHref + "\">Save</a></body></html>";
    };
    const struct
    {
        const char* m_pszName;
        std::string m_strHref;
        std::string m_strRequestLine;
        const char* m_pszLocation; // null: refused
        const char* m_pszOptions = "";
        bool m_bRefusedAtHeaders = false;
    } aCases[] = {
        {"this server", "https://MAIL.example.test/owa/ev.owa?URL=a.zip", strRequestLine,
         "https://MAIL.example.test/owa/ev.owa?URL=a.zip&fidh="},
        {"another server", "https://evil.example/owa/ev.owa?URL=a.zip", strRequestLine, nullptr},
        {"another server behind this one's name", "http://mail.example.test@evil.example/ev.owa?URL=a.zip",
         strRequestLine, nullptr},
        {"a request path that names another server", "ev.owa?URL=a.zip",
         "GET "
         "//evil.example/owa/ev.owa?oeh=1&ns=SharepointDocument&ev=GetDoc&URL=http%3a%2f%2fportal.example."
         "test%2fdocs%2fplan.zip&id=unresolved&fidh=1531945989 HTTP/1.1\r",
         nullptr, "--subscription-type 4", true},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        std::string strTrace;
        const std::unique_ptr<CToolRun> spRun =
            tree.Run(Page(c.m_strHref), c.m_strRequestLine, c.m_pszOptions, strTrace);
        const CToolRun& run = *spRun;
        if (c.m_bRefusedAtHeaders)
        {
            EXPECT_NE(run.m_strJson.find("\"refused_by\":\"worker\""), std::string::npos) << run.m_strJson;
            EXPECT_NE(run.m_strJson.find("\"response_sent\":\"HTTP/1.0 401 OK"), std::string::npos)
                << run.m_strJson;
            EXPECT_NE(strTrace.find("its path is written otherwise than the server routes it"),
                      std::string::npos)
                << strTrace;
            continue;
        }
        if (c.m_pszLocation != nullptr)
        {
            EXPECT_TRUE(run.RawData(0, "Replace")) << run.m_strJson;
            EXPECT_EQ(
                run.m_strSent.find(std::string("HTTP/1.1 302 Object Moved\r\nLocation:") + c.m_pszLocation),
                0u)
                << run.m_strSent;
            continue;
        }
        EXPECT_TRUE(run.RawData(13, "Ignore")) << run.m_strJson;
        EXPECT_EQ(run.m_strSent, Page(c.m_strHref));
        EXPECT_NE(strTrace.find("[CDLDocumentViewForceSaveErrorForm::Process] The link names another server; "
                                "the error page goes out as it is."),
                  std::string::npos)
            << strTrace;
    }
}

// The redirect's link judged as the browser reads the Location it is sent as: each accepted link, followed
// by node's URL parser from the request's own URL, stays on the request's host; the others are refused
// with a trace line and OWA's page goes out as it is.
TEST(DocumentViewThroughTheHost, RedirectLinksAsTheBrowserReadsThem)
{
    const CTracedTree tree;
    const std::string strPath = "/owa/ev.owa?oeh=1&ns=SharepointDocument&ev=GetDoc&URL=http%3a%2f%2f"
                                "portal.example.test%2fdocs%2fplan.zip&id=unresolved&fidh=1531945989";
    const auto Page = [](const std::string& strHref)
    {
        return "<!-- OwaPage = ASP.auth_error_aspx -->\n<html><head><title>e</title></head><body><a "
               "id=lnkSave href=\"" +
               strHref + "\">Save</a></body></html>";
    };
    constexpr const char* OTHER = "names another server";
    constexpr const char* UNREADABLE = "names no server a browser can read";
    constexpr const char* CONTROL = "holds a control character";
    const struct
    {
        std::string m_strHref;
        const char* m_pszHost;
        const char* m_pszRefusal; // null: redirected
    } aCases[] = {
        // A backslash, raw or as a reference, goes out as "%5C": the "@" after it then ends a user name.
        {"http://mail.example.test\\@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://mail.example.test&#92;@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://mail.example.test:443\\@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://mail.example.test:443&#92;@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://mail.example.test&#x5c;/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        // Nor does it start another server's name: these are paths on this one.
        {"\\\\evil.example/ev.owa?URL=a", "mail.example.test", nullptr},
        {"/&#92;evil.example/ev.owa?URL=a", "mail.example.test", nullptr},
        {"http:\\\\evil.example/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        {"//evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"https:evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        // Tabs and line breaks, which a browser drops, in the scheme and in the host.
        {"ht&#9;tp://evil.example/ev.owa?URL=a", "mail.example.test", CONTROL},
        {"ht\ttp://mail.example.test/ev.owa?URL=a", "mail.example.test", CONTROL},
        {"http://mail.exa&#10;mple.test/ev.owa?URL=a", "mail.example.test", CONTROL},
        {"http://evil.exa&#13;mple/ev.owa?URL=a", "mail.example.test", CONTROL},
        // An encoded slash ends nothing: in the user name it is a name, in the host no host.
        {"http://evil.example%2F@mail.example.test/owa/ev.owa?URL=a", "mail.example.test", nullptr},
        {"http://mail.example.test%2F.evil.example/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        {"http://mail.example.test%2F@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"/owa/ev.owa?URL=a%2F%2Fevil.example", "mail.example.test", nullptr},
        {"%2F%2Fevil.example/ev.owa?URL=a", "mail.example.test", nullptr},
        // "@" in the path and the query is no user name; in the authority the last one counts.
        {"http://mail.example.test/owa/@evil.example/ev.owa?URL=a", "mail.example.test", nullptr},
        {"http://mail.example.test/ev.owa?URL=a@evil.example", "mail.example.test", nullptr},
        {"http://evil.example@mail.example.test/owa/ev.owa?URL=a", "mail.example.test", nullptr},
        {"http://mail.example.test@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://a@mail.example.test@evil.example/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://@/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        // Ports are set aside; a port that is none is refused.
        {"http://mail.example.test:8443/owa/ev.owa?URL=a", "mail.example.test", nullptr},
        {"https://mail.example.test/owa/ev.owa?URL=a", "mail.example.test:8080", nullptr},
        {"http://mail.example.test:99999/owa/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        {"http://mail.example.test:80x/owa/ev.owa?URL=a", "mail.example.test", UNREADABLE},
        // Upper-case schemes and hosts.
        {"HTTPS://MAIL.EXAMPLE.TEST/owa/ev.owa?URL=a", "mail.example.test", nullptr},
        {"HtTp://Mail.Example.Test./owa/ev.owa?URL=a", "mail.example.test", OTHER},
        {"HTTPS://EVIL.EXAMPLE/owa/ev.owa?URL=a", "mail.example.test", OTHER},
        {"JAVASCRIPT://mail.example.test/%0Aalert(1)//?URL=a", "mail.example.test", "is no web link"},
        // IPv6 and IPv4 literals, in every form that names the same address.
        {"http://[0:0::1]/owa/ev.owa?URL=a", "[::1]:8080", nullptr},
        {"http://[::1]:443/owa/ev.owa?URL=a", "[0:0:0:0:0:0:0:1]", nullptr},
        {"http://[::2]/owa/ev.owa?URL=a", "[::1]", OTHER},
        {"http://[::1]@evil.example/ev.owa?URL=a", "[::1]", OTHER},
        {"http://[::1/owa/ev.owa?URL=a", "[::1]", UNREADABLE},
        {"http://0x7f.0.0.1/owa/ev.owa?URL=a", "127.0.0.1", nullptr},
        {"http://2130706433/owa/ev.owa?URL=a", "127.0.0.1:8080", nullptr},
        {"http://127.0.0.2/owa/ev.owa?URL=a", "127.0.0.1", OTHER},
        // International names as the browser maps them: the Host header holds the ASCII form.
        {"http://M\xC3\x84IL.example.test/owa/ev.owa?URL=a", "xn--mil-qla.example.test", nullptr},
        {"http://m&#xE4;il.example.test/owa/ev.owa?URL=a", "xn--mil-qla.example.test", nullptr},
        {"http://m%C3%A4il.example.test/owa/ev.owa?URL=a", "xn--mil-qla.example.test", nullptr},
        {"http://m\xC3\xA4il.example.test/owa/ev.owa?URL=a", "mail.example.test", OTHER},
        {"http://\xEF\xBD\x8D\xEF\xBD\x81il\xE3\x80\x82"
         "example.test/owa/ev.owa?URL=a",
         "mail.example.test", nullptr},
        {"http://mail.example.test\xEF\xBC\xA0"
         "evil.example/ev.owa?URL=a",
         "mail.example.test", UNREADABLE},
        {"http://xn--a.example.test/ev.owa?URL=a", "mail.example.test", UNREADABLE},
    };
    struct CAccepted
    {
        std::string m_strLocation;
        std::string m_strHost;
    };
    std::vector<CAccepted> vecAccepted;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_strHref + " from " + c.m_pszHost);
        std::string strTrace;
        const std::unique_ptr<CToolRun> spRun =
            tree.Run(Page(c.m_strHref), "GET " + strPath + " HTTP/1.1\r", "", strTrace, c.m_pszHost);
        const CToolRun& run = *spRun;
        if (c.m_pszRefusal != nullptr)
        {
            EXPECT_TRUE(run.RawData(13, "Ignore")) << run.m_strJson;
            EXPECT_EQ(run.m_strSent, Page(c.m_strHref));
            EXPECT_NE(strTrace.find(std::string("[CDLDocumentViewForceSaveErrorForm::Process] The link ") +
                                    c.m_pszRefusal + "; the error page goes out as it is."),
                      std::string::npos)
                << strTrace;
            continue;
        }
        EXPECT_TRUE(run.RawData(0, "Replace")) << run.m_strJson;
        const std::string strPrefix = "HTTP/1.1 302 Object Moved\r\nLocation:";
        ASSERT_EQ(run.m_strSent.rfind(strPrefix, 0), 0u) << run.m_strSent;
        const size_t nEnd = run.m_strSent.find("\r\n", strPrefix.size());
        vecAccepted.push_back({run.m_strSent.substr(strPrefix.size(), nEnd - strPrefix.size()), c.m_pszHost});
    }
    ASSERT_FALSE(vecAccepted.empty());
    // node follows each Location from the request's URL, under http and https.
    std::string strScript = "const cases = [\n";
    for (const CAccepted& a : vecAccepted)
        strScript += "[" + JsonText(a.m_strLocation) + "," + JsonText(a.m_strHost) + "],\n";
    strScript += "];\nfor (const [location, host] of cases) {\n"
                 "  const own = new URL('http://' + host + '/').hostname;\n"
                 "  for (const scheme of ['http', 'https']) {\n"
                 "    let got;\n"
                 "    try { got = new URL(location, scheme + '://' + host + '/owa/ev.owa').hostname; }\n"
                 "    catch (e) { got = 'unparsed'; }\n"
                 "    if (got !== own) console.log(location + ' from ' + host + ' leads to ' + got);\n"
                 "  }\n"
                 "}\nconsole.log('checked ' + cases.length);\n";
    const fs::path script = tree.Dir() / "oracle.js";
    CToolRun::WriteFile(script, strScript);
    int nExit = -1;
    const std::string strOutput = RunCommand("node '" + script.string() + "' 2>&1", nExit);
    EXPECT_EQ(nExit, 0) << "node did not run (is nodejs installed?)";
    EXPECT_EQ(strOutput, "checked " + std::to_string(vecAccepted.size()) + "\n");
}
} // namespace
