// SVG and MathML a mail's sender writes, and end tags written as browsers still read them, through the host's
// tool and the loaded worker. Inside foreign content the browser's tree construction decides what is markup
// (an HTML element ends the SVG and turns its CDATA section into a bogus comment), so a page whose HTML holds
// such a start tag goes out exactly as it came, for every rewriter, with one trace line; one whose "<svg"
// is only text (a value, a comment, a script) is rewritten as before. "</body\n>" ends the body for a
// browser, and the worker's menu goes in before it as before "</body>".
#include "tests/support/RunCommand.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

const std::string SOURCE = DLSW_SOURCE_DIR;

// A run-time tree of the test's own, so that the worker's trace of each request is read from a log no other
// test writes.
class CTree
{
public:
    CTree()
    {
        m_root = fs::temp_directory_path() / ("dlsw-foreign-e2e-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "C/Windows/System32/LogFiles/KestruneLogs");
        fs::copy(DLSW_INSTALL_TREE, m_root / "install", fs::copy_options::recursive);
        fs::copy(DLSW_COMMON_FILES, m_root / "Common Files", fs::copy_options::recursive);
    }
    ~CTree() { fs::remove_all(m_root); }
    CTree(const CTree&) = delete;
    CTree& operator=(const CTree&) = delete;

    // The host's JSON report of the request with strPage as the response; the page the host sent and the
    // worker's trace come back too.
    std::string Drive(const std::string& strPage, const std::string& strRequest,
                      const std::string& strOptions, std::string& strSent, std::string& strTrace)
    {
        const fs::path page = m_root / "page.html";
        const fs::path sent = m_root / "sent.html";
        const fs::path log = m_root / "C/Windows/System32/LogFiles/KestruneLogs/KSCommonLog.log";
        std::ofstream(page, std::ios::binary) << strPage;
        fs::remove(log);
        fs::remove(sent);
        int nExit = -1;
        const std::string strJson = RunCommand(
            std::string("'") + DLSW_HOST_TOOL + "' --json --root '" + (m_root / "install").string() +
                "' --user 'EXAMPLE\\alice' " + strOptions + " --body '" + page.string() + "' --out '" +
                sent.string() + "' '" + SOURCE + "/samples/requests/" + strRequest + "'",
            nExit);
        EXPECT_EQ(nExit, 0) << strJson;
        strSent = ReadFileText(sent);
        // The log's reserved head is NULs.
        strTrace = ReadFileText(log);
        std::erase(strTrace, '\0');
        for (char& c : strTrace)
        {
            if (c == '\r')
                c = '\n';
        }
        return strJson;
    }

private:
    fs::path m_root;
};

std::string Sample(const std::string& strPage)
{
    return ReadFileText(SOURCE + "/samples/pages/" + strPage);
}

// The text with strWhat put in before the first strBefore; nAt gets where it went.
std::string PutBefore(std::string strText, const std::string& strBefore, const std::string& strWhat,
                      size_t& nAt)
{
    nAt = strText.find(strBefore);
    EXPECT_NE(nAt, std::string::npos) << strBefore;
    return nAt == std::string::npos ? strText : strText.insert(nAt, strWhat);
}

size_t Count(const std::string& strText, const std::string& strWhat)
{
    size_t nCount = 0;
    for (size_t n = strText.find(strWhat); n != std::string::npos; n = strText.find(strWhat, n + 1))
        ++nCount;
    return nCount;
}

const char FOREIGN_LINE[] = "[CDLForm::CDLForm] The page's HTML holds a <";

std::string ForeignLine(const char* pszTag, size_t nAt)
{
    return std::string(FOREIGN_LINE) + pszTag + "> start tag at <" + std::to_string(nAt) +
           ">, after which it is not read here as the browser reads it: the page goes out unchanged.\n";
}

struct SPage
{
    const char* pszPage;
    const char* pszRequest;
    const char* pszRewritten; // the report's mark of the clean page's rewrite
    const char* pszOptions = "";

    std::string Drive(CTree& tree, const std::string& strPage, std::string& strSent,
                      std::string& strTrace) const
    {
        return tree.Drive(strPage, pszRequest, pszOptions, strSent, strTrace);
    }
};

const SPage PREMIUM_READ = {"premium-read-item.html", "15-premium-read-page.http", "\"kind\":\"insert\""};
const SPage BASIC_READ = {"basic-read-item.html", "19-basic-read-page.http", "\"kind\":\"insert\""};
const SPage DOCUMENT_VIEW = {"premium-document-view.html", "21-premium-document-view.http",
                             "\"kind\":\"insert\""};
const SPage DIALOG = {"premium-attach-file-dialog.html", "17-premium-attach-file-dialog.http",
                      "\"kind\":\"insert\""};
const SPage FORCE_SAVE = {"force-save-error.html", "23-document-view-force-save.http",
                          "\"name\":\"send raw data\",\"code\":0,\"control_message\":\"Replace\"",
                          "--client-ip 10.1.2.3"};

TEST(ForeignContentEndToEnd, APageWithSvgOrMathGoesOutUnchanged)
{
    CTree tree;
    struct SCase
    {
        const char* pszName;
        const SPage* pPage;
        const char* pszBefore;
        const char* pszMarkup;
        const char* pszTag;
        size_t nTagOffset; // where the tag starts in the markup
    };
    const SCase aCases[] = {
        {"the menu would end the SVG: CDATA", &PREMIUM_READ, "Please find",
         "<svg></body><![CDATA[><img src=x onerror=alert(1)>]]></svg>", "svg", 0},
        {"the menu would end the SVG: style", &PREMIUM_READ, "Please find",
         "<svg></body><style><img src=x onerror=alert(1)></style></svg>", "svg", 0},
        {"upper case, after text", &PREMIUM_READ, "Please find", "<p>a<SVG viewBox=\"0 0 1 1\"></SVG></p>",
         "svg", 4},
        {"MathML on a Basic page", &BASIC_READ, "Please find",
         "<math></body><![CDATA[><img src=x onerror=alert(1)>]]></math>", "math", 0},
        {"a self-closing root", &BASIC_READ, "Please find", "<math/>", "math", 0},
        {"the host's marks all after it", &PREMIUM_READ, "<html", "<svg><desc>x</desc></svg>", "svg", 0},
        {"the head and body marks after it", &BASIC_READ, "</head>", "<math><mi>x</mi></math>", "math", 0},
        {"document view", &DOCUMENT_VIEW, "</body>", "<svg><![CDATA[ a ]]></svg>", "svg", 0},
        {"attach-file dialog", &DIALOG, "</body>", "<math></math>", "math", 0},
        {"force-save error page", &FORCE_SAVE, "<a ", "<svg></svg>", "svg", 0},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strClean = Sample(c.pPage->pszPage);
        std::string strSent;
        std::string strTrace;
        const std::string strCleanJson = c.pPage->Drive(tree, strClean, strSent, strTrace);
        ASSERT_NE(strCleanJson.find(c.pPage->pszRewritten), std::string::npos)
            << "the page without the markup is rewritten: " << strCleanJson;
        EXPECT_EQ(strTrace.find(FOREIGN_LINE), std::string::npos) << strTrace;

        size_t nAt = 0;
        const std::string strHostile = PutBefore(strClean, c.pszBefore, c.pszMarkup, nAt);
        const std::string strJson = c.pPage->Drive(tree, strHostile, strSent, strTrace);
        EXPECT_EQ(strSent, strHostile);
        EXPECT_NE(strJson.find("\"instructions\":[]"), std::string::npos) << strJson;
        EXPECT_EQ(strJson.find("\"control_message\":\"Replace\""), std::string::npos) << strJson;
        EXPECT_NE(strTrace.find(ForeignLine(c.pszTag, nAt + c.nTagOffset)), std::string::npos) << strTrace;
        EXPECT_EQ(Count(strTrace, FOREIGN_LINE), 1u) << strTrace;
    }
}

// "<svg" and "<math" that are no start tag to the browser change nothing: the page is rewritten as it is
// without them.
TEST(ForeignContentEndToEnd, SvgAndMathWrittenAsTextChangeNothing)
{
    CTree tree;
    const char* const apszMarkup[] = {
        "<a href=\"http://example.org/\" title=\"<svg></body>\">this</a>",
        "<img alt='<math>' src=y>",
        "<!-- <svg></body> -->",
        "<textarea><svg></textarea>",
        "<script>var s = '<math>';</script>",
        "<svgx></svgx><mathx>",
        "</svg></math>",
    };
    for (const SPage* pPage : {&PREMIUM_READ, &BASIC_READ})
    {
        const std::string strClean = Sample(pPage->pszPage);
        std::string strSentClean;
        std::string strTrace;
        pPage->Drive(tree, strClean, strSentClean, strTrace);
        ASSERT_NE(strSentClean, strClean);
        for (const char* pszMarkup : apszMarkup)
        {
            SCOPED_TRACE(std::string(pPage->pszPage) + ": " + pszMarkup);
            size_t nAt = 0;
            const std::string strHostile = PutBefore(strClean, "Please find", pszMarkup, nAt);
            std::string strSent;
            pPage->Drive(tree, strHostile, strSent, strTrace);
            EXPECT_EQ(strTrace.find(FOREIGN_LINE), std::string::npos) << strTrace;
            const size_t nMarkup = strSent.find(pszMarkup);
            ASSERT_NE(nMarkup, std::string::npos) << strSent;
            EXPECT_EQ(strSent.substr(0, nMarkup) + strSent.substr(nMarkup + std::strlen(pszMarkup)),
                      strSentClean);
        }
    }
}

// End tags whose name the browser ends at a space or a '/', with or without attributes: the worker takes the
// host's marks there and rewrites the page as it does with "</body>" and "</head>".
TEST(ForeignContentEndToEnd, EndTagsAsTheBrowserReadsThem)
{
    CTree tree;
    struct SCase
    {
        const char* pszTag;
        const char* pszWritten;
    };
    const SCase aCases[] = {
        {"</body>", "</body\n>"},     {"</body>", "</body >"},        {"</body>", "</BODY foo=bar>"},
        {"</body>", "</body/>"},      {"</body>", "</body a=\">\">"}, {"</head>", "</head >"},
        {"</head>", "</head\t\r\n>"},
    };
    for (const SPage* pPage : {&PREMIUM_READ, &BASIC_READ})
    {
        const std::string strClean = Sample(pPage->pszPage);
        std::string strSentClean;
        std::string strTrace;
        pPage->Drive(tree, strClean, strSentClean, strTrace);
        ASSERT_NE(strSentClean, strClean);
        for (const SCase& c : aCases)
        {
            SCOPED_TRACE(std::string(pPage->pszPage) + ": " + c.pszWritten);
            std::string strPage = strClean;
            const size_t nAt = strPage.find(c.pszTag);
            ASSERT_NE(nAt, std::string::npos);
            strPage.replace(nAt, std::strlen(c.pszTag), c.pszWritten);
            std::string strSent;
            pPage->Drive(tree, strPage, strSent, strTrace);
            EXPECT_EQ(strTrace.find("is not where a tag"), std::string::npos) << strTrace;
            ASSERT_EQ(Count(strSent, c.pszWritten), 1u) << strSent;
            const size_t nWritten = strSent.find(c.pszWritten);
            EXPECT_EQ(strSent.substr(0, nWritten) + c.pszTag +
                          strSent.substr(nWritten + std::strlen(c.pszWritten)),
                      strSentClean);
        }
    }
}
} // namespace
