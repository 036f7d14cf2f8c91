// A long-lived node that judges where links lead with its WHATWG URL parser (fuzz/judge/url_judge.mjs),
// asked in batches so that a fuzz target pays for a pipe's round trip once per batch, not per input. Without
// node the judge cannot start: the target fails, it never skips.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CNodeUrlJudge
{
public:
    struct CQuestion
    {
        std::string m_sLink;
        std::string m_sOwnHost;
    };

    // Starts node on the script; false, with the reason in sError, when it did not start or answer.
    bool Start(const std::string& sScript, std::string& sError);
    // Whether each link stays on the server its Host header names, from pages under http and https alike;
    // false, with the reason in sError, when node did not answer every question.
    bool StaysOnOwnServer(const std::vector<CQuestion>& vecQuestions, std::vector<bool>& vecStays,
                          std::string& sError);
    // Closes node's input and waits for it to end.
    void Stop();
    ~CNodeUrlJudge() { Stop(); }

private:
    pid_t m_nPid = -1;
    int m_nToNode = -1;
    int m_nFromNode = -1;
    std::string m_sPending;
};
