// Feeds arbitrary links to the reading of where a link leads and to the force-save redirect's check. The
// input's first line is the request's Host header, the rest the link. Whatever they hold: a host read
// from a link or a Host header is its own serialised form (read again, it reads the same) and holds
// nothing a host may not; and the redirect sends a link exactly when node's WHATWG URL parser, following
// what it sends from the request's pages under http and https, stays on the server the Host header names.
// Node is asked in batches; an input it judges otherwise is written beside libFuzzer's crash files as
// "judged-<hash>" (replay that one), since the input running when the batch is judged may be a later one.
#include "forms/DocumentViewForceSaveErrorForm.h"
#include "forms/WebLinkHost.h"
#include "fuzz/judge/NodeUrlJudge.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
void Check(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}

void CheckSerialised(const std::string& sHost)
{
    Check(!sHost.empty());
    const bool bIPv6 = sHost.front() == '[';
    for (char c : sHost)
    {
        const auto b = static_cast<unsigned char>(c);
        Check(b > 0x20 && b < 0x7F && std::strchr("#%/<>?@\\^|", c) == nullptr);
        Check(bIPv6 || std::strchr(":[]", c) == nullptr);
    }
    std::string sAgain;
    Check(CWebLinkHost::ReadHost(sHost, sAgain));
    Check(sAgain == sHost);
}

// An input whose redirect waits for node's judgement: where its texts lie in the run's arena.
struct CPending
{
    size_t m_nInput;
    size_t m_nInputLength;
    size_t m_nLink;
    size_t m_nLinkLength;
    size_t m_nHost;
    size_t m_nHostLength;
    bool m_bAccepted;
    bool m_bControl;
};

// What waits is kept in storage taken once: an input that leaves more blocks allocated than it freed makes
// libFuzzer look for leaks after it, which would make every input cost a leak scan.
struct CRun
{
    static constexpr size_t BATCH = 256;

    CRun()
    {
        m_sArena.reserve(BATCH * 20000);
        m_vecPending.reserve(BATCH);
    }

    std::string_view Text(size_t nAt, size_t nLength) const
    {
        return std::string_view(m_sArena).substr(nAt, nLength);
    }

    CNodeUrlJudge m_judge;
    std::string m_sArena;
    std::vector<CPending> m_vecPending;
    std::string m_sArtifactPrefix = "./";
    // One when inputs are replayed one by one from files, so that a failure is the file's own.
    size_t m_nBatch = BATCH;
};

CRun& Run()
{
    static CRun s_run;
    return s_run;
}

std::string HexHash(const std::string& s)
{
    uint64_t nHash = 14695981039346656037ull;
    for (const char c : s)
        nHash = (nHash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char szHex[17];
    std::snprintf(szHex, sizeof(szHex), "%016llx", static_cast<unsigned long long>(nHash));
    return szHex;
}

void Judge()
{
    CRun& run = Run();
    if (run.m_vecPending.empty())
        return;
    std::vector<CNodeUrlJudge::CQuestion> vecQuestions;
    for (const CPending& pending : run.m_vecPending)
        vecQuestions.push_back({std::string(run.Text(pending.m_nLink, pending.m_nLinkLength)),
                                std::string(run.Text(pending.m_nHost, pending.m_nHostLength))});
    std::vector<bool> vecStays;
    std::string sError;
    if (!run.m_judge.StaysOnOwnServer(vecQuestions, vecStays, sError))
    {
        std::fprintf(stderr, "link_fuzz: %s\n", sError.c_str());
        std::abort();
    }
    for (size_t n = 0; n < run.m_vecPending.size(); ++n)
    {
        const CPending& pending = run.m_vecPending[n];
        // A link holding a control character is refused whatever it names: it would end the header.
        const bool bSent = vecStays[n] && !pending.m_bControl;
        if (pending.m_bAccepted == bSent)
            continue;
        const std::string sInput(run.Text(pending.m_nInput, pending.m_nInputLength));
        const std::string sPath = run.m_sArtifactPrefix + "judged-" + HexHash(sInput);
        std::ofstream(sPath, std::ios::binary) << sInput;
        std::fprintf(stderr,
                     "link_fuzz: the redirect %s the link <%s> from Host <%s>, which node follows %s; input "
                     "written to %s\n",
                     pending.m_bAccepted ? "sends" : "refuses", vecQuestions[n].m_sLink.c_str(),
                     vecQuestions[n].m_sOwnHost.c_str(),
                     vecStays[n] ? "to that server" : "elsewhere or not at all", sPath.c_str());
        __builtin_trap();
    }
    run.m_vecPending.clear();
    run.m_sArena.clear();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgs, char*** pppszArgs)
{
    CRun& run = Run();
    for (int n = 1; n < *pnArgs; ++n)
    {
        const std::string sArg = (*pppszArgs)[n];
        if (sArg.rfind("-artifact_prefix=", 0) == 0)
            run.m_sArtifactPrefix = sArg.substr(std::strlen("-artifact_prefix="));
        struct stat info;
        if (sArg[0] != '-' && ::stat(sArg.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            run.m_nBatch = 1;
    }
    std::string sError;
    if (!run.m_judge.Start(DLSW_SOURCE_DIR "/fuzz/judge/url_judge.mjs", sError))
    {
        std::fprintf(stderr, "link_fuzz: %s\n", sError.c_str());
        std::abort();
    }
    // The last inputs' batch is judged when the run ends.
    std::atexit(&Judge);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string sInput(reinterpret_cast<const char*>(pData), nSize);
    const size_t nLine = sInput.find('\n');
    const std::string sOwnHost = nLine == std::string::npos ? std::string() : sInput.substr(0, nLine);
    const std::string sLink = nLine == std::string::npos ? sInput : sInput.substr(nLine + 1);

    std::string sOwnName;
    if (CWebLinkHost::ReadHostAndPort(sOwnHost, sOwnName))
        CheckSerialised(sOwnName);

    std::string sHost;
    if (CWebLinkHost::Read(sLink, sHost) == CWebLinkHost::EKind::Host)
        CheckSerialised(sHost);
    else
        Check(sHost.empty());

    bool bControl = false;
    for (const char c : sLink)
        bControl = bControl || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    CRun& run = Run();
    const std::string sLocation = CDLDocumentViewForceSaveErrorForm::LocationText(sLink);
    CPending pending{};
    pending.m_nInput = run.m_sArena.size();
    pending.m_nInputLength = sInput.size();
    run.m_sArena += sInput;
    pending.m_nLink = run.m_sArena.size();
    pending.m_nLinkLength = sLocation.size();
    run.m_sArena += sLocation;
    pending.m_nHost = run.m_sArena.size();
    pending.m_nHostLength = sOwnHost.size();
    run.m_sArena += sOwnHost;
    pending.m_bAccepted = CDLDocumentViewForceSaveErrorForm::RefusedLink(sLink, sOwnHost) == nullptr;
    pending.m_bControl = bControl;
    run.m_vecPending.push_back(pending);
    if (run.m_vecPending.size() >= run.m_nBatch)
        Judge();
    return 0;
}
