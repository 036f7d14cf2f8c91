#include "fuzz/judge/NodeUrlJudge.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// A JSON string of the bytes, each byte one character (U+0000 to U+00FF).
void AppendJson(std::string& sOut, const std::string& s)
{
    static const char* const s_pszHex = "0123456789abcdef";
    sOut += '"';
    for (const char c : s)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\')
        {
            sOut += "\\u00";
            sOut += s_pszHex[b >> 4];
            sOut += s_pszHex[b & 0xF];
        }
        else
            sOut += c;
    }
    sOut += '"';
}

bool WriteAll(int nFd, const std::string& s)
{
    for (size_t nDone = 0; nDone < s.size();)
    {
        const ssize_t n = ::write(nFd, s.data() + nDone, s.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool CNodeUrlJudge::Start(const std::string& sScript, std::string& sError)
{
    // A node that died shows as a failed write, not as a signal that ends the target.
    std::signal(SIGPIPE, SIG_IGN);
    int aToNode[2];
    int aFromNode[2];
    if (::pipe2(aToNode, O_CLOEXEC) != 0 || ::pipe2(aFromNode, O_CLOEXEC) != 0)
    {
        sError = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aToNode[0], 0);
    posix_spawn_file_actions_adddup2(&actions, aFromNode[1], 1);
    std::string sNode = "node";
    char* apszArgs[] = {sNode.data(), const_cast<char*>(sScript.c_str()), nullptr};
    const int nError = ::posix_spawnp(&m_nPid, "node", &actions, nullptr, apszArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(aToNode[0]);
    ::close(aFromNode[1]);
    m_nToNode = aToNode[1];
    m_nFromNode = aFromNode[0];
    if (nError != 0)
    {
        m_nPid = -1;
        sError = std::string("node did not start (is nodejs installed?): ") + std::strerror(nError);
        return false;
    }
    // It answers a question whose answer is known, or it is no judge.
    std::vector<bool> vecStays;
    if (!StaysOnOwnServer({{"/owa/", "mail.example.test"}, {"//other.example.test/", "mail.example.test"}},
                          vecStays, sError))
        return false;
    if (!vecStays[0] || vecStays[1])
    {
        sError = "node's answers to known links are wrong";
        return false;
    }
    return true;
}

bool CNodeUrlJudge::StaysOnOwnServer(const std::vector<CQuestion>& vecQuestions, std::vector<bool>& vecStays,
                                     std::string& sError)
{
    vecStays.clear();
    std::string sLines;
    for (const CQuestion& question : vecQuestions)
    {
        sLines += '[';
        AppendJson(sLines, question.m_sLink);
        sLines += ',';
        AppendJson(sLines, question.m_sOwnHost);
        sLines += "]\n";
    }
    // Each answer is two bytes, so a batch's answers fit the pipe while its questions are written.
    if (m_nPid < 0 || !WriteAll(m_nToNode, sLines))
    {
        sError = "node is not running";
        return false;
    }
    while (vecStays.size() < vecQuestions.size())
    {
        const size_t nLine = m_sPending.find('\n');
        if (nLine != std::string::npos)
        {
            const std::string sAnswer = m_sPending.substr(0, nLine);
            m_sPending.erase(0, nLine + 1);
            if (sAnswer != "0" && sAnswer != "1")
            {
                sError = "node answered <" + sAnswer + ">";
                return false;
            }
            vecStays.push_back(sAnswer == "1");
            continue;
        }
        char szBuffer[4096];
        const ssize_t n = ::read(m_nFromNode, szBuffer, sizeof(szBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            sError = "node ended before it answered";
            return false;
        }
        m_sPending.append(szBuffer, static_cast<size_t>(n));
    }
    return true;
}

void CNodeUrlJudge::Stop()
{
    if (m_nToNode >= 0)
        ::close(m_nToNode);
    if (m_nPid > 0)
    {
        int nStatus = 0;
        while (::waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (m_nFromNode >= 0)
        ::close(m_nFromNode);
    m_nToNode = m_nFromNode = -1;
    m_nPid = -1;
}
