// Hostile mail bodies written into the sample pages around every place a rewriter reads (HostileMail.h),
// each page sent through the loaded worker and the host, and the rewrite judged by a parser that is not the
// worker's: gumbo reads the page as it came and as it went out, and the trees must be the same but for the
// worker's own nodes and attributes and what its deletes were meant to take (GumboTreeJudge.h says exactly
// what counts). The worker's own tokenizer scan has no say in it.
//
// Input: as HostileMail.h reads it. With DLSW_TREE_JUDGE_PAGES set to a folder, every page judged is
// written there (N.html as it came, N.out.html as the host sent it), for the cross-check against parse5.
#include "GumboTreeJudge.h"
#include "HostileMail.h"
#include "WorkerHarness.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* TARGET = "tree_judge_fuzz";
CHostFilter* g_pHost = nullptr;
std::vector<CRawRequest> g_vecRequests;
std::vector<std::string> g_vecPages;
const char* g_pszPagesOut = nullptr;
size_t g_nWritten = 0;

void WritePage(const std::string& strPath, const std::string& strText)
{
    std::ofstream out(strPath, std::ios::binary);
    out << strText;
}

[[noreturn]] void Fail(const std::string& strWhy, const HostileMail::SMail& mail, const CHostResult& result,
                       const std::string& strRewrite)
{
    std::fprintf(stderr, "%s: %s (page %s)\n", TARGET, strWhy.c_str(),
                 WorkerHarness::kAllPages[mail.m_nPage].pszPage);
    WorkerHarness::PrintInstructions(result);
    std::fprintf(stderr, "page:\n%s\nrewrite:\n%s\n", mail.m_strPage.c_str(), strRewrite.c_str());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_pHost = WorkerHarness::LoadWorker(TARGET);
    for (const WorkerHarness::SSamplePage& page : WorkerHarness::kAllPages)
    {
        g_vecPages.push_back(WorkerHarness::ReadPage(TARGET, page.pszPage));
        g_vecRequests.push_back(WorkerHarness::ReadRequest(TARGET, page.pszRequestFile));
    }
    g_pszPagesOut = std::getenv("DLSW_TREE_JUDGE_PAGES");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const HostileMail::SMail mail = HostileMail::Write(pData, nSize, g_vecPages);
    if (mail.m_strPage.empty())
        return 0;
    CHostRequest request;
    request.m_raw = g_vecRequests[mail.m_nPage];
    request.m_strUser = "EXAMPLE\\alice";
    request.m_strClientAddress = WorkerHarness::kAllPages[mail.m_nPage].pszClient;
    request.m_vecResponseHeaders = {
        {"Content-Type", mail.m_bCharsetInHeader ? "text/html; charset=utf-8" : "text/html"}};
    request.m_strResponseBody = mail.m_strPage;
    const CHostResult result = g_pHost->Process(request);
    if (result.m_bInstructionsSubmitted && result.m_dwSubmitResult != 0)
        Fail("the host refused the list: " + result.m_strSubmitError, mail, result, "");
    if (result.m_bBodyReplaced || !result.m_bInstructionsSubmitted)
        return 0;
    WorkerHarness::SRewrite rewrite;
    if (!WorkerHarness::ApplyAsHost(mail.m_strPage, result, rewrite) || rewrite.m_strText != result.m_strBody)
        Fail("the list, applied as the host applies it, does not give the page the host sent", mail, result,
             result.m_strBody);
    if (g_pszPagesOut != nullptr)
    {
        const std::string strBase = std::string(g_pszPagesOut) + "/" + std::to_string(g_nWritten++);
        WritePage(strBase + ".html", mail.m_strPage);
        WritePage(strBase + ".out.html", rewrite.m_strText);
    }
    GumboTreeJudge::CTreeJudge judge;
    const std::string strWhy = judge.Judge(mail.m_strPage, rewrite, result);
    if (!strWhy.empty())
        Fail(strWhy, mail, result, rewrite.m_strText);
    return 0;
}
