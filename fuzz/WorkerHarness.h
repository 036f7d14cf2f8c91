// What the fuzz targets that drive pages through the loaded worker share: loading the worker of this build's
// run-time tree, the sample pages with the requests that reach their rewriters, the instructions of a result
// as the host reports them, and the rewrite as the host writes it with where each of its bytes came from.
// Header only: every .cpp of this folder is a target of its own.
#pragma once

#include "contract/BufferInstruction.h"
#include "host/HostFilter.h"
#include "host/RawRequest.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace WorkerHarness
{

inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The worker library of this build's run-time tree, loaded and started; the target stops when it does not
// start.
inline CHostFilter* LoadWorker(const char* pszTarget)
{
    auto* pHost = new CHostFilter();
    std::string strError;
    HTTP_FILTER_VERSION version{};
    if (!pHost->Load(DLSW_INSTALL_TREE "/bin/DL_ServiceWorker.so", strError) ||
        !pHost->GetFilterVersion(version))
    {
        std::fprintf(stderr, "%s: the worker did not start: %s\n", pszTarget, strError.c_str());
        std::abort();
    }
    return pHost;
}

// A sample request of samples/requests/, parsed; the target stops when it cannot be read.
inline CRawRequest ReadRequest(const char* pszTarget, const std::string& strFile)
{
    CRawRequest request;
    std::string strError;
    const std::string strText = ReadFile(std::string(DLSW_SOURCE_DIR "/samples/requests/") + strFile);
    if (!RawRequest::Parse(strText, request, strError))
    {
        std::fprintf(stderr, "%s: %s: %s\n", pszTarget, strFile.c_str(), strError.c_str());
        std::abort();
    }
    return request;
}

// A sample page of samples/pages/ and a sample request whose row of the factory rewrites it.
struct SSamplePage
{
    const char* pszPage;
    const char* pszRequestFile;
    const char* pszClient = "127.0.0.1";
};

// The pages whose rewriters read a mail's body, an attachment list or a title.
inline constexpr SSamplePage kReadPages[] = {
    {"basic-read-item.html", "19-basic-read-page.http"},
    {"premium-read-item.html", "15-premium-read-page.http"},
    {"premium-read-item-hostile-names.html", "15-premium-read-page.http"},
    {"basic-edit-item.html", "20-basic-edit-page.http"},
    {"premium-edit-item.html", "16-premium-edit-page.http"},
    {"premium-document-view.html", "21-premium-document-view.http"},
    {"premium-attach-file-dialog.html", "17-premium-attach-file-dialog.http"},
};

// Every sample page, each with the request that picks its row.
inline constexpr SSamplePage kAllPages[] = {
    {"basic-read-item.html", "19-basic-read-page.http"},
    {"premium-read-item.html", "15-premium-read-page.http"},
    {"premium-read-item-hostile-names.html", "15-premium-read-page.http"},
    {"basic-edit-item.html", "20-basic-edit-page.http"},
    {"premium-edit-item.html", "16-premium-edit-page.http"},
    {"premium-document-view.html", "21-premium-document-view.http"},
    {"premium-attach-file-dialog.html", "17-premium-attach-file-dialog.http"},
    {"premium-attach-file-dialog-result.html", "18-premium-attach-file-dialog-post.http"},
    {"premium-delete-attachment.html", "10-premium-delete-attachment.http"},
    {"premium-document-view-sort.html", "22-premium-document-view-sort.http"},
    {"force-save-error.html", "23-document-view-force-save.http", "10.1.2.3"},
    {"basic-attachment-manager.html", "03-basic-attachment-manager.http"},
    {"basic-calendar-scheduling-tab.html", "19-basic-read-page.http"},
};

// A sample page's text; the target stops when it is missing.
inline std::string ReadPage(const char* pszTarget, const std::string& strPage)
{
    std::string strText = ReadFile(std::string(DLSW_SOURCE_DIR "/samples/pages/") + strPage);
    if (strText.empty())
    {
        std::fprintf(stderr, "%s: the sample page %s is missing\n", pszTarget, strPage.c_str());
        std::abort();
    }
    return strText;
}

inline void PrintInstructions(const CHostResult& result)
{
    for (const CHostInstruction& instruction : result.m_vecInstructions)
        std::fprintf(stderr, "  %s at %lld: %s %u\n", instruction.m_dwKind == BI_INSERT ? "insert" : "delete",
                     instruction.m_llPosition, instruction.m_strText.c_str(),
                     static_cast<unsigned>(instruction.m_dwLength));
}

// The rewrite as the host writes it, and for each of its bytes the page's byte it is, or the insert it
// came from.
struct SRewrite
{
    static constexpr size_t NONE = ~static_cast<size_t>(0);
    std::string m_strText;
    std::vector<size_t> m_vecFrom;   // per byte: the page's offset, or NONE for a byte of an insert
    std::vector<size_t> m_vecInsert; // per byte: the index of its insert in the result, or NONE
    std::vector<size_t> m_vecMoved;  // per page byte (and the page's end): its offset in the rewrite, or NONE
};

// Applies the result's list to the page as the host's applier does: each insert goes in at its address ahead
// of what earlier instructions put there, so one address's inserts come out in the order the worker made
// them (the list holds the latest first). False for a list the applier would refuse.
inline bool ApplyAsHost(const std::string& strPage, const CHostResult& result, SRewrite& rewrite)
{
    rewrite = SRewrite{};
    rewrite.m_vecMoved.assign(strPage.size() + 1, SRewrite::NONE);
    struct SPiece
    {
        size_t nFrom;   // page offset of a run of the page
        size_t nLength; // its length
        size_t nInsert; // or the insert's index
    };
    std::vector<SPiece> vecPieces;
    size_t nCursor = 0;
    size_t nRun = 0;
    const auto FlushRun = [&]()
    {
        std::reverse(vecPieces.end() - static_cast<std::ptrdiff_t>(nRun), vecPieces.end());
        nRun = 0;
    };
    for (size_t i = 0; i < result.m_vecInstructions.size(); ++i)
    {
        const CHostInstruction& instruction = result.m_vecInstructions[i];
        if (instruction.m_llPosition < 0 || static_cast<size_t>(instruction.m_llPosition) > strPage.size())
            return false;
        const auto nPos = static_cast<size_t>(instruction.m_llPosition);
        if (nPos < nCursor)
            return false;
        if (nPos != nCursor)
        {
            FlushRun();
            vecPieces.push_back({nCursor, nPos - nCursor, SRewrite::NONE});
        }
        if (instruction.m_dwKind == BI_INSERT)
        {
            nCursor = nPos;
            vecPieces.push_back({0, instruction.m_strText.size(), i});
            ++nRun;
        }
        else
        {
            FlushRun();
            if (instruction.m_dwLength > strPage.size() - nPos)
                return false;
            nCursor = nPos + instruction.m_dwLength;
        }
    }
    FlushRun();
    vecPieces.push_back({nCursor, strPage.size() - nCursor, SRewrite::NONE});
    for (const SPiece& piece : vecPieces)
    {
        if (piece.nInsert != SRewrite::NONE)
        {
            rewrite.m_strText += result.m_vecInstructions[piece.nInsert].m_strText;
            rewrite.m_vecFrom.resize(rewrite.m_strText.size(), SRewrite::NONE);
            rewrite.m_vecInsert.resize(rewrite.m_strText.size(), piece.nInsert);
            continue;
        }
        for (size_t n = piece.nFrom; n < piece.nFrom + piece.nLength; ++n)
        {
            rewrite.m_vecMoved[n] = rewrite.m_strText.size();
            rewrite.m_strText += strPage[n];
            rewrite.m_vecFrom.push_back(n);
            rewrite.m_vecInsert.push_back(SRewrite::NONE);
        }
    }
    rewrite.m_vecMoved[strPage.size()] = rewrite.m_strText.size();
    return true;
}

} // namespace WorkerHarness
