// The tree judge of the fuzz targets (fuzz/GumboTreeJudge.h) leans on gumbo reading pages as the browser
// does. Here gumbo is held against parse5 on pages of the fuzz target's own generator (fuzz/HostileMail.h),
// as they came and as the loaded worker rewrote them, and the rewrites of hostile pages the worker was caught
// on are judged by gumbo through the host.
#include "GumboTreeJudge.h"
#include "HostileMail.h"
#include "TreeDump.h"
#include "WorkerHarness.h"
#include "tests/support/RunCommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* TARGET = "test_judge";

// The worker of this build's run-time tree, loaded once for the program, with the sample pages and requests.
class CWorker
{
public:
    static CWorker& Get()
    {
        static CWorker worker;
        return worker;
    }

    // The host's result for the page as the sample page's request's response; the rewrite as the host
    // applied it when the worker submitted a list.
    CHostResult Drive(size_t nPage, const std::string& strPage, bool bCharsetInHeader) const
    {
        CHostRequest request;
        request.m_raw = m_vecRequests[nPage];
        request.m_strUser = "EXAMPLE\\alice";
        request.m_strClientAddress = WorkerHarness::kAllPages[nPage].pszClient;
        request.m_vecResponseHeaders = {
            {"Content-Type", bCharsetInHeader ? "text/html; charset=utf-8" : "text/html"}};
        request.m_strResponseBody = strPage;
        return m_spHost->Process(request);
    }

    const std::vector<std::string>& Pages() const { return m_vecPages; }

    static size_t PageIndex(const char* pszPage)
    {
        for (size_t i = 0; i < std::size(WorkerHarness::kAllPages); ++i)
        {
            if (std::string(WorkerHarness::kAllPages[i].pszPage) == pszPage)
                return i;
        }
        ADD_FAILURE() << "no sample page " << pszPage;
        return 0;
    }

private:
    CWorker() : m_spHost(WorkerHarness::LoadWorker(TARGET))
    {
        for (const WorkerHarness::SSamplePage& page : WorkerHarness::kAllPages)
        {
            m_vecPages.push_back(WorkerHarness::ReadPage(TARGET, page.pszPage));
            m_vecRequests.push_back(WorkerHarness::ReadRequest(TARGET, page.pszRequestFile));
        }
    }

    std::unique_ptr<CHostFilter> m_spHost;
    std::vector<std::string> m_vecPages;
    std::vector<CRawRequest> m_vecRequests;
};

// The rewrite the host sent, or the reason there is none to judge.
std::string Rewrite(const std::string& strPage, const CHostResult& result, WorkerHarness::SRewrite& rewrite)
{
    if (result.m_bBodyReplaced || !result.m_bInstructionsSubmitted)
        return "the worker submitted no list";
    if (result.m_dwSubmitResult != 0)
        return "the host refused the list: " + result.m_strSubmitError;
    if (!WorkerHarness::ApplyAsHost(strPage, result, rewrite) || rewrite.m_strText != result.m_strBody)
        return "the list, applied as the host applies it, does not give the page the host sent";
    return "";
}

std::string Replaced(std::string strText, const std::string& strOld, const std::string& strNew)
{
    const size_t nAt = strText.find(strOld);
    EXPECT_NE(nAt, std::string::npos) << strOld;
    if (nAt != std::string::npos)
        strText.replace(nAt, strOld.size(), strNew);
    return strText;
}

// Pages whose rewrites moved the page's nodes before: each must still be rewritten, and gumbo must read the
// rewrite as the page with only the worker's own nodes and attributes added.
TEST(TreeJudge, RewritesOfPagesTheWorkerWasCaughtOnKeepThePagesTree)
{
    const CWorker& worker = CWorker::Get();
    const struct
    {
        const char* m_pszName;
        const char* m_pszPage;
        std::string m_strOld; // the sample's text...
        std::string m_strNew; // ...and the sender's in its place
    } aCases[] = {
        // The row's link is moved out of the table by the browser and stays open up to the row's first
        // cell: a cell written into the link took what the link holds.
        {"a document's link that holds text and markup", "premium-document-view-sort.html",
         "share/tools.exe\" href=\"#\">", "share/tools.exe\" href=\"#\">Tools <b>x</b><i>y"},
        {"a folder's link that holds text", "premium-document-view-sort.html", "share/Archive\" href=\"#\">",
         "share/Archive\" href=\"#\"><p title=\"a\">Archive"},
        // An attachment's name in which the sender opened a paragraph: the worker's link around the name
        // would end at the worker's end tag only by moving the paragraph's nodes into copies of itself.
        {"Premium: an attachment's name that opens a paragraph", "premium-read-item-hostile-names.html",
         "<span id=\"spnAtmt\" _level=\"3\" _attid=\"Att7\">tool.ex&#101;</span>",
         "<span id=\"spnAtmt\" _level=\"3\" _attid=\"Att7\"><p title=\"x\">tool.ex&#101;</span>"},
        {"Premium: an attachment's name in bold left open", "premium-read-item-hostile-names.html",
         "<span id=\"spnAtmt\" _level=\"3\" _attid=\"Att3\">a'b&#34;.doc</span>",
         "<span id=\"spnAtmt\" _level=\"3\" _attid=\"Att3\"><b>a'b&#34;.doc</span>"},
        {"Basic: an attachment's name that opens a paragraph", "basic-read-item.html", "> report.doc&#x200E;",
         "> <p>report.doc&#x200E;"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        const size_t nPage = CWorker::PageIndex(c.m_pszPage);
        const std::string strPage = Replaced(worker.Pages()[nPage], c.m_strOld, c.m_strNew);
        const CHostResult result = worker.Drive(nPage, strPage, true);
        WorkerHarness::SRewrite rewrite;
        const std::string strNone = Rewrite(strPage, result, rewrite);
        ASSERT_EQ(strNone, "") << strPage;
        GumboTreeJudge::CTreeJudge judge;
        EXPECT_EQ(judge.Judge(strPage, rewrite, result), "") << rewrite.m_strText;
    }
}

// A page of the generator, drawn from a seeded engine: its input bytes as the fuzz target reads them.
std::vector<uint8_t> GeneratedInput(std::mt19937& engine, size_t nPage)
{
    const auto Draw = [&engine](uint32_t nBelow) { return static_cast<uint32_t>(engine() % nBelow); };
    std::vector<uint8_t> vecInput;
    vecInput.push_back(static_cast<uint8_t>(nPage));
    // One page in eight cut, one in two without a charset in the Content-Type.
    const uint8_t bFlags = static_cast<uint8_t>((Draw(8) == 0 ? 1 + Draw(2) : 0) | (Draw(2) << 2));
    vecInput.push_back(bFlags);
    for (uint32_t n = 0; n < (bFlags & 3); ++n)
        vecInput.push_back(static_cast<uint8_t>(128 + Draw(128)));
    const uint32_t nFragments = 1 + Draw(4);
    for (uint32_t f = 0; f < nFragments; ++f)
    {
        vecInput.push_back(static_cast<uint8_t>(Draw(255)));
        const uint32_t nPieces = 1 + Draw(8);
        for (uint32_t p = 0; p < nPieces; ++p)
        {
            if (Draw(10) != 0)
            {
                vecInput.push_back(static_cast<uint8_t>(Draw(HostileMail::PIECE_COUNT)));
                continue;
            }
            // A few bytes as they stand.
            const uint32_t nRaw = Draw(4);
            vecInput.push_back(static_cast<uint8_t>(HostileMail::PIECE_COUNT + nRaw));
            for (uint32_t r = 0; r <= nRaw; ++r)
                vecInput.push_back(static_cast<uint8_t>(Draw(255)));
        }
        vecInput.push_back(0xFF);
    }
    return vecInput;
}

// One document both parsers read: a generated page or its rewrite.
struct SDocument
{
    std::string m_strName;
    std::string m_strText; // valid UTF-8
    std::vector<std::string> m_vecGumbo;
    std::vector<std::string> m_vecParse5;
};

// gumbo reads a control character of the page other than a blank (U+0001 to U+0008, U+000B, U+000E to
// U+001F, U+007F to U+009F) as U+FFFD, which the Standard of its day did not and today's does not (it keeps
// them; only a character reference to one of U+0080 to U+009F is replaced). Both sides of a rewrite read
// alike by it: the pages are written with U+FFFD in their place before either parser or the worker reads
// them.
std::string WithoutControls(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(strText[i]);
        const bool bControl = (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
        const bool bC1 = c == 0xC2 && i + 1 < strText.size() &&
                         static_cast<unsigned char>(strText[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(strText[i + 1]) <= 0x9F;
        if (bControl || bC1)
        {
            strOut += "\xEF\xBF\xBD";
            i += bC1 ? 1 : 0;
            continue;
        }
        strOut += strText[i];
    }
    return strOut;
}

// Where two dumps first differ, and the elements around that line in parse5's dump.
struct SDifference
{
    size_t m_nLine = 0;
    std::string m_strGumbo;
    std::string m_strParse5;
    std::vector<std::string> m_vecParse5Path; // the element lines that hold parse5's line, outermost first
    std::vector<std::string> m_vecGumboPath;
};

size_t DepthOf(const std::string& strLine)
{
    if (strLine.compare(0, 2, "| ") != 0)
        return 0;
    return (strLine.find_first_not_of(' ', 2) - 2) / 2;
}

std::vector<std::string> PathTo(const std::vector<std::string>& vecLines, size_t nLine)
{
    std::vector<std::string> vecPath;
    if (nLine >= vecLines.size())
        return vecPath;
    size_t nDepth = DepthOf(vecLines[nLine]);
    for (size_t i = nLine; i-- > 0 && nDepth > 0;)
    {
        const std::string& strLine = vecLines[i];
        const size_t nAt = DepthOf(strLine);
        if (nAt < nDepth && strLine.compare(2 + 2 * nAt, 1, "<") == 0)
        {
            vecPath.insert(vecPath.begin(), strLine.substr(2 + 2 * nAt));
            nDepth = nAt;
        }
    }
    return vecPath;
}

// gumbo 0.10.1 (Debian's libgumbo) follows the HTML Standard of 2015; the Standard changed since, and
// parse5 follows today's. Each difference of the two on the generator's pages that one of these explains
// is gumbo's age, not a reading of the page the judge gets wrong in a way that matters to it; any other
// difference fails.
struct SKnownDeviation
{
    const char* m_pszName;
    std::function<bool(const SDocument&, const SDifference&)> m_fnExplains;
};

bool InPath(const std::vector<std::string>& vecPath, const std::string& strElement)
{
    return std::find(vecPath.begin(), vecPath.end(), strElement) != vecPath.end();
}

bool IsText(const std::string& strLine)
{
    const size_t nAt = strLine.find_first_not_of(' ', 2);
    return nAt != std::string::npos && strLine[nAt] == '"';
}

const std::vector<SKnownDeviation>& KnownDeviations()
{
    static const std::vector<SKnownDeviation> vecKnown = {
        // The Standard parses with scripting on, as a browser does: a <noscript> is raw text in the head
        // and the body. gumbo has no scripting flag and parses its content as markup (in the head as the
        // Standard does with scripting off). The worker reads <noscript> as the browser does; the judge
        // does not, so a page that holds one is judged on a tree the browser does not build (a limit of
        // the judge; the browser suite covers such pages).
        {"noscript parsed with scripting off",
         [](const SDocument& document, const SDifference&)
         {
             // What a <noscript> holds may change the tree anywhere before it too (a <body> start tag in
             // it gives the body its attributes): a document with one is not weighed further.
             const auto Holds = [](const std::vector<std::string>& vecLines)
             {
                 return std::any_of(vecLines.begin(), vecLines.end(),
                                    [](const std::string& strLine) {
                                        return strLine.find("<noscript>") != std::string::npos &&
                                               !IsText(strLine);
                                    });
             };
             return Holds(document.m_vecGumbo) || Holds(document.m_vecParse5);
         }},
        // Not gumbo's but parse5's (8.1.1): an end tag </tr> while a template's content is in a row (after
        // its <td>...</td>) ends the template in parse5, where the Standard ignores it (no tr in table scope:
        // the template bounds it) and Chromium, like gumbo, keeps what follows in the template's content.
        {"parse5 ends a template's content at </tr>",
         [](const SDocument& document, const SDifference& difference)
         {
             return InPath(difference.m_vecGumboPath, "<template>") &&
                    DepthOf(difference.m_strParse5) < DepthOf(difference.m_strGumbo) &&
                    document.m_strText.find("</tr>") != std::string::npos;
         }},
        // An end tag </br> or </p> in SVG or MathML content ends the foreign content and is read as in
        // HTML (the Standard since 2016); gumbo reads it inside the foreign element. Pages with SVG or
        // MathML go out unchanged, so the judge never weighs a rewrite of one.
        {"</br> and </p> do not break out of foreign content",
         [](const SDocument&, const SDifference& difference)
         {
             const auto Foreign = [](const std::vector<std::string>& vecPath)
             {
                 return std::any_of(vecPath.begin(), vecPath.end(),
                                    [](const std::string& strElement) {
                                        return strElement.compare(0, 5, "<svg ") == 0 ||
                                               strElement.compare(0, 6, "<math ") == 0;
                                    });
             };
             const auto BreakOut = [](const std::string& strLine) {
                 return strLine.find("<br>") != std::string::npos || strLine.find("<p>") != std::string::npos;
             };
             return (Foreign(difference.m_vecGumboPath) || Foreign(difference.m_vecParse5Path)) &&
                    (BreakOut(difference.m_strGumbo) || BreakOut(difference.m_strParse5));
         }},
        // The text right before a </form> that closes a form with nothing else open inside it: gumbo
        // takes the form off the stack before it inserts the pending text, which goes after the form
        // instead of being the form's last child. Text stays text, only its parent differs.
        {"text before </form> put after the form",
         [](const SDocument&, const SDifference& difference)
         {
             return IsText(difference.m_strGumbo) && IsText(difference.m_strParse5) &&
                    DepthOf(difference.m_strParse5) == DepthOf(difference.m_strGumbo) + 1 &&
                    !difference.m_vecParse5Path.empty() && difference.m_vecParse5Path.back() == "<form>";
         }},
    };
    return vecKnown;
}

TEST(TreeJudge, GumboReadsTheGeneratorsPagesAsParse5Does)
{
    const CWorker& worker = CWorker::Get();
    const fs::path dir = fs::temp_directory_path() / ("dlsw-tree-judge-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 engine(20261212);
    std::vector<SDocument> vecDocuments;
    constexpr size_t PAGES = 800;
    for (size_t i = 0; i < PAGES; ++i)
    {
        const size_t nPage = i % worker.Pages().size();
        const std::vector<uint8_t> vecInput = GeneratedInput(engine, nPage);
        HostileMail::SMail mail = HostileMail::Write(vecInput.data(), vecInput.size(), worker.Pages());
        mail.m_strPage = WithoutControls(TreeDump::AsUtf8(mail.m_strPage));
        if (mail.m_strPage.empty())
            continue;
        vecDocuments.push_back({"page-" + std::to_string(i), mail.m_strPage, {}, {}});
        const CHostResult result = worker.Drive(mail.m_nPage, mail.m_strPage, mail.m_bCharsetInHeader);
        WorkerHarness::SRewrite rewrite;
        if (Rewrite(mail.m_strPage, result, rewrite).empty())
            vecDocuments.push_back({"rewrite-" + std::to_string(i),
                                    WithoutControls(TreeDump::AsUtf8(rewrite.m_strText)),
                                    {},
                                    {}});
    }
    std::string strFiles;
    for (SDocument& document : vecDocuments)
    {
        const fs::path file = dir / (document.m_strName + ".html");
        std::ofstream(file, std::ios::binary) << document.m_strText;
        strFiles += " '" + file.string() + "'";
        document.m_vecGumbo = TreeDump::Dump(document.m_strText);
    }
    int nExit = 0;
    const std::string strOutput = RunCommand("node '" DLSW_TREEDUMP "'" + strFiles, nExit);
    ASSERT_EQ(nExit, 0) << "node could not run " DLSW_TREEDUMP;
    std::map<std::string, std::vector<std::string>> mapParse5;
    {
        std::istringstream lines(strOutput);
        std::string strLine;
        std::vector<std::string>* pCurrent = nullptr;
        while (std::getline(lines, strLine))
        {
            if (strLine.compare(0, 6, "#page ") == 0)
            {
                pCurrent = &mapParse5[fs::path(strLine.substr(6)).stem().string()];
                continue;
            }
            if (pCurrent != nullptr)
                pCurrent->push_back(strLine);
        }
    }
    const bool bShowAll = std::getenv("DLSW_TREE_JUDGE_SHOW") != nullptr;
    std::map<std::string, size_t> mapExplained;
    size_t nUnexplained = 0;
    for (SDocument& document : vecDocuments)
    {
        const auto it = mapParse5.find(document.m_strName);
        ASSERT_NE(it, mapParse5.end()) << "parse5 gave no tree of " << document.m_strName;
        document.m_vecParse5 = it->second;

        if (document.m_vecGumbo == document.m_vecParse5)
            continue;
        SDifference difference;
        const auto& a = document.m_vecGumbo;
        const auto& b = document.m_vecParse5;
        while (difference.m_nLine < a.size() && difference.m_nLine < b.size() &&
               a[difference.m_nLine] == b[difference.m_nLine])
            ++difference.m_nLine;
        difference.m_strGumbo = difference.m_nLine < a.size() ? a[difference.m_nLine] : "(end)";
        difference.m_strParse5 = difference.m_nLine < b.size() ? b[difference.m_nLine] : "(end)";
        difference.m_vecParse5Path = PathTo(b, difference.m_nLine);
        difference.m_vecGumboPath = PathTo(a, difference.m_nLine);
        const SKnownDeviation* pKnown = nullptr;
        for (const SKnownDeviation& known : KnownDeviations())
        {
            if (known.m_fnExplains(document, difference))
            {
                pKnown = &known;
                break;
            }
        }
        std::string strPath;
        for (const std::string& strElement : difference.m_vecParse5Path)
            strPath += strElement + " ";
        const std::string strReport = document.m_strName + " line " + std::to_string(difference.m_nLine) +
                                      " in " + strPath + "\n  gumbo:  " + difference.m_strGumbo +
                                      "\n  parse5: " + difference.m_strParse5;
        if (pKnown != nullptr)
            ++mapExplained[pKnown->m_pszName];
        else
        {
            ++nUnexplained;
            if (nUnexplained <= 5)
                ADD_FAILURE() << "gumbo and parse5 read " << strReport << "\n(the page is kept as "
                              << (dir / (document.m_strName + ".html")).string() << ")";
        }
        if (bShowAll)
        {
            std::ofstream gumbo(dir / (document.m_strName + ".gumbo"));
            for (const std::string& strLine : document.m_vecGumbo)
                gumbo << strLine << "\n";
            std::ofstream parse5(dir / (document.m_strName + ".parse5"));
            for (const std::string& strLine : document.m_vecParse5)
                parse5 << strLine << "\n";
        }
        if (bShowAll)
            std::printf("%s%s\n",
                        pKnown != nullptr ? (std::string("[") + pKnown->m_pszName + "] ").c_str() : "",
                        strReport.c_str());
    }
    size_t nExplained = 0;
    for (const auto& [strName, nCount] : mapExplained)
    {
        std::printf("known deviation \"%s\": %zu documents\n", strName.c_str(), nCount);
        nExplained += nCount;
    }
    std::printf("%zu documents: %zu read alike, %zu differ by known deviations, %zu otherwise\n",
                vecDocuments.size(), vecDocuments.size() - nExplained - nUnexplained, nExplained,
                nUnexplained);
    EXPECT_EQ(nUnexplained, 0u);
    if (nUnexplained == 0 && !bShowAll)
        fs::remove_all(dir);
}
} // namespace
