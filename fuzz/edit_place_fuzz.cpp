// Markup-like text put into an attribute value, a comment or a raw-text element of a sample page, near the
// places the rewriters edit, and the page sent through the loaded worker and the host. Whatever the worker
// edits, the rewritten page must read as the original with the worker's markup added: every token the
// browser's tokenizer starts in the original still starts one in the rewrite, no '<' of the original that
// starts none starts one there (the page's own text and attributes never turn into markup), and each insert
// that begins with markup begins a token. The tokenizer's forward scan is the judge.
//
// Input: byte 0 picks the page, byte 1 how the text is wrapped, byte 2 the token it goes in front of; the
// rest is the text.
#include "contract/BufferInstruction.h"
#include "contract/TokenScan.h"
#include "host/HostFilter.h"
#include "host/RawRequest.h"

#include "WorkerHarness.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr const char* TARGET = "edit_place_fuzz";
constexpr size_t PAGE_COUNT = std::size(WorkerHarness::kReadPages);

CHostFilter* g_pHost = nullptr;
CRawRequest g_aRequests[PAGE_COUNT];
std::string g_astrPages[PAGE_COUNT];

void Load()
{
    g_pHost = WorkerHarness::LoadWorker(TARGET);
    for (size_t i = 0; i < PAGE_COUNT; ++i)
    {
        g_astrPages[i] = WorkerHarness::ReadPage(TARGET, WorkerHarness::kReadPages[i].pszPage);
        g_aRequests[i] = WorkerHarness::ReadRequest(TARGET, WorkerHarness::kReadPages[i].pszRequestFile);
    }
}

// The text wrapped so that it stays inside one construct of the kind bKind picks, as a mail's sender could
// write it.
std::string Wrap(uint8_t bKind, std::string strText)
{
    const auto Drop = [&](const char* pszChars)
    {
        strText.erase(std::remove_if(strText.begin(), strText.end(),
                                     [&](char c) { return std::strchr(pszChars, c) != nullptr && c != 0; }),
                      strText.end());
    };
    const auto Break = [&](const std::string& strEnd)
    {
        for (size_t n = strText.find(strEnd); n != std::string::npos; n = strText.find(strEnd, n))
            strText.erase(n, 1);
    };
    switch (bKind % 11)
    {
    case 0:
        Drop("\"");
        return "<a href=\"http://example.org/\" title=\"" + strText + "\">this</a>";
    case 1:
        Drop("'");
        return "<img alt='" + strText + "' src=x>";
    case 2:
        Drop(" \t\n\r\f>\"'");
        return "<span title=" + strText + ">x</span>";
    case 3:
        Break("-->");
        Break("--!>");
        Break("<!--");
        return "<!--" + strText + "-->";
    case 4:
        // Only the end tag is broken: "<!--" and "<script" stay, so the text reaches the script's escaped and
        // double-escaped states, where "</script" may or may not end it; a "-->" lets it out again. The
        // script then ends where the browser ends it, which may be inside the text or at the end tag after
        // it.
        Break("</script");
        return "<script>" + strText + "</script>";
    case 5:
        Break("</title");
        return "<title>" + strText + "</title>";
    case 6:
        Break("</textarea");
        return "<textarea>" + strText + "</textarea>";
    case 7:
        Break("</style");
        return "<style>" + strText + "</style>";
    case 8:
        Break("]]>");
        return "<svg><![CDATA[" + strText + "]]></svg>";
    case 9:
        Break("</script");
        Break("-->");
        return "<script>var s=\"<!--<script>\";</script>" + strText + "--></script>";
    default:
        Drop("\"");
        return "<a id=\"lnkAtmt\" href=\"#\" title=\"" + strText + "\">x</a>";
    }
}

[[noreturn]] void Fail(const char* pszWhat, size_t nPos, const CHostResult& result,
                       const std::string& strPage)
{
    std::fprintf(stderr, "%s: %s at %zu\n", TARGET, pszWhat, nPos);
    WorkerHarness::PrintInstructions(result);
    std::fprintf(stderr, "page:\n%s\n", strPage.c_str());
    std::abort();
}

// Applies the list as the host does, and checks the rewrite against the original with the scan.
void CheckEdits(const std::string& strPage, const CHostResult& result)
{
    const size_t nNone = WorkerHarness::SRewrite::NONE;
    WorkerHarness::SRewrite rewrite;
    if (!WorkerHarness::ApplyAsHost(strPage, result, rewrite))
        Fail("a list the host would refuse", 0, result, strPage);
    const std::string& strNew = rewrite.m_strText;
    const std::vector<size_t>& vecMoved = rewrite.m_vecMoved;
    // Where each insert that begins with markup begins in the rewrite.
    std::vector<size_t> vecInsertStarts;
    for (size_t n = 0; n < strNew.size(); ++n)
    {
        const size_t nInsert = rewrite.m_vecInsert[n];
        if (nInsert != nNone && (n == 0 || rewrite.m_vecInsert[n - 1] != nInsert) && strNew[n] == '<')
            vecInsertStarts.push_back(n);
    }
    CTokenScan original;
    original.Scan(strPage.data(), 0, strPage.size());
    CTokenScan rewritten;
    rewritten.Scan(strNew.data(), 0, strNew.size());
    for (size_t n = 0; n < strPage.size(); ++n)
    {
        if (strPage[n] != '<' || vecMoved[n] == nNone)
            continue;
        if (original.IsTokenStart(n) != rewritten.IsTokenStart(vecMoved[n]))
            Fail(original.IsTokenStart(n) ? "a token of the page is no longer one"
                                          : "the page's own text became markup",
                 n, result, strPage);
    }
    for (const size_t nStart : vecInsertStarts)
    {
        if (!rewritten.IsTokenStart(nStart))
            Fail("the worker's markup became text", nStart, result, strPage);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Load();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 3)
        return 0;
    const size_t nPage = pData[0] % PAGE_COUNT;
    const std::string& strSample = g_astrPages[nPage];
    const std::string strText(reinterpret_cast<const char*>(pData) + 3, nSize - 3);
    // In front of a token of the sample page, picked among all of them: the body's end, the attachment
    // area, the links and the head all come up.
    CTokenScan scan;
    scan.Scan(strSample.data(), 0, strSample.size());
    std::vector<size_t> vecTokens;
    for (uint64_t n = scan.NextTokenStart(0); n != CTokenScan::NONE; n = scan.NextTokenStart(n + 1))
        vecTokens.push_back(static_cast<size_t>(n));
    const size_t nAt = vecTokens.empty() ? 0 : vecTokens[pData[2] * vecTokens.size() / 256];
    std::string strPage = strSample.substr(0, nAt) + Wrap(pData[1], strText) + strSample.substr(nAt);

    CHostRequest request;
    request.m_raw = g_aRequests[nPage];
    request.m_strUser = "EXAMPLE\\alice";
    request.m_vecResponseHeaders = {{"Content-Type", "text/html; charset=utf-8"}};
    request.m_strResponseBody = strPage;
    const CHostResult result = g_pHost->Process(request);
    if (!result.m_bInstructionsSubmitted || result.m_dwSubmitResult != 0)
        return 0;
    CheckEdits(strPage, result);
    return 0;
}
