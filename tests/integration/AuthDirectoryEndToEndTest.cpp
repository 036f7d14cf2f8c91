// Authentication complete end to end with OWA's settings and users' languages from a real directory server:
// the worker, loaded by the host, reads them at start and per user.
#include "tests/integration/AuthDirectoryTreeSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <utility>

namespace
{
using namespace auth_tree;

// The directory's OWA settings for this server: direct file access on for private computers and off for
// public ones; .DOC and .txt allowed (so .doc, also on the block list, is allowed), .exe blocked, .zip
// force-save, every other type force-save.
class AuthDirectoryEndToEnd : public CAuthDirectoryTreeTest
{
};

std::string DocumentURL(const std::string& strFile)
{
    return "/owa/ev.owa?ns=UncDocument&ev=GetDoc&URL=" + strFile + "&fidh=" + Hash(strFile);
}

TEST_F(AuthDirectoryEndToEnd, DocumentViewByOWALevel)
{
    const struct
    {
        const char* m_pszName;
        std::string m_strFile;
        DWORD m_dwCriteriaID;
        bool m_bPublic;
        bool m_bDenied;
    } aRows[] = {
        {"allowed by OWA", "/d/a.txt", SET_HASHES, false, false},
        {"on both lists: the allow list wins", "/d/a.doc", SET_HASHES, false, false},
        {"force-save by OWA", "/d/a.zip", SET_HASHES, false, false},
        {"a type on no list: force-save", "/d/a.xyz", SET_HASHES, false, false},
        {"blocked by OWA", "/d/a.exe", SET_HASHES, false, true},
        {"allowed by OWA, Open and Save off", "/d/a.txt", SET_HASHES_NO_OPEN_NO_SAVE, false, true},
        {"allowed by OWA, on the worker's blocked list", "/d/a.pdf", SET_HASHES_BLOCKED_LIST, false, true},
        {"a public computer", "/d/a.txt", SET_HASHES, true, true},
    };
    for (const auto& row : aRows)
    {
        SCOPED_TRACE(row.m_pszName);
        CInputs inputs;
        inputs.m_dwCriteriaID = row.m_dwCriteriaID;
        if (row.m_bPublic)
            inputs.m_vecHeaders = {"Cookie: cadata=\"1xyz\""};
        const CHostResult result = Run(DocumentURL(row.m_strFile), inputs);
        EXPECT_EQ(AuthComplete(result)->m_dwCode, 0u);
        EXPECT_EQ(AuthComplete(result)->m_dwControlMessage, row.m_bDenied ? CM_COMPLETED : CM_IGNORE);
        EXPECT_EQ(result.m_bResponseSent, row.m_bDenied);
        const std::string strPassedOn = "/owa/ev.owa?ns=UncDocument&ev=GetDoc&URL=" + row.m_strFile;
        EXPECT_EQ(result.m_strURL, row.m_bDenied ? DocumentURL(row.m_strFile) : strPassedOn);
    }
}

TEST_F(AuthDirectoryEndToEnd, ViewCarriesOWALevel)
{
    const std::pair<const char*, const char*> aFiles[] = {
        {"cmVwb3J0LnR4dA%3D%3D", "3"}, // report.txt
        {"cnVuLmV4ZQ%3D%3D", "1"},     // run.exe
        {"YS56aXA%3D", "2"},           // a.zip
    };
    for (const auto& file : aFiles)
    {
        SCOPED_TRACE(file.first);
        CInputs inputs;
        const CHostResult result =
            Run(std::string("/X-Dorvel/bin/view.htm?owaal=3&fn=") + file.first, inputs);
        EXPECT_EQ(AuthComplete(result)->m_dwControlMessage, CM_HANDLED_REDIRECTED);
        EXPECT_EQ(result.m_strURL,
                  std::string("/X-Dorvel/bin/dorvel.srf?fn=") + file.first + "&owaal=" + file.second);
    }
}

// The level is the first file's; a viewer that read the second would open x.exe as an allowed file.
TEST_F(AuthDirectoryEndToEnd, ViewNamingTwoFilesIsRefused)
{
    const std::string strText = "YS50eHQ%3D"; // a.txt: allowed
    const std::string strExe = "eC5leGU%3D";  // x.exe: blocked
    for (const std::string& strQuery :
         {"fn=" + strText + "&fn=" + strExe, "FN=" + strText + "&fn=" + strExe,
          "%66n=" + strText + "&fn=" + strExe, "fn=" + strText + "&WR340U1=" + strExe})
    {
        SCOPED_TRACE(strQuery);
        const CHostResult result = Run("/X-Dorvel/bin/view.htm?" + strQuery, CInputs());
        EXPECT_EQ(AuthComplete(result)->m_dwControlMessage, CM_COMPLETED);
        EXPECT_EQ(result.m_strResponseSent, DENIAL_EN);
        EXPECT_TRUE(HeadersSet(result).empty());
    }
    const CHostResult result = Run("/X-Dorvel/bin/view.htm?fn=" + strText, CInputs());
    EXPECT_EQ(result.m_strURL, "/X-Dorvel/bin/dorvel.srf?fn=" + strText + "&owaal=3");
}

// The type of a document is the one of the file the server opens: a URL's path without its query or
// fragment, a name without trailing dots, blanks and stream; every spelling decides as plan.zip does (OWA
// forces archives to be saved; one set blocks them itself).
TEST_F(AuthDirectoryEndToEnd, DocumentViewDecidesByTheFileTheServerOpens)
{
    for (const std::string& strFile :
         {std::string("http://portal.example.test/docs/plan.zip"),
          std::string("http://portal.example.test/docs/plan.zip?.txt"),
          std::string("http://portal.example.test/docs/plan.zip#.txt"),
          std::string("http://portal.example.test/docs/plan.zip::$DATA"),
          std::string("http://portal.example.test/docs/plan.zip%2E"),
          std::string("\\\\files\\share\\plan.zip."), std::string("\\\\files\\share\\plan.zip::$DATA"),
          std::string("\\\\files\\share\\plan.zip ")})
    {
        SCOPED_TRACE(strFile);
        std::string strEscaped;
        for (char c : strFile)
        {
            static const char s_szHex[] = "0123456789ABCDEF";
            const auto b = static_cast<unsigned char>(c);
            if (std::isalnum(b) != 0 || c == '.' || c == '-' || c == '_')
                strEscaped += c;
            else
                strEscaped += std::string("%") + s_szHex[b >> 4] + s_szHex[b & 0xF];
        }
        // The hash is of the value as the worker's link gives it, which the host decodes.
        const std::string strURL =
            "/owa/ev.owa?ns=SharepointDocument&ev=GetDoc&URL=" + strEscaped + "&fidh=" + Hash(strFile);
        for (const auto& [dwSet, bDenied] : std::initializer_list<std::pair<DWORD, bool>>{
                 {SET_HASHES_BLOCKED_ZIP, true}, {SET_HASHES, false}})
        {
            SCOPED_TRACE(dwSet);
            CInputs inputs;
            inputs.m_dwCriteriaID = dwSet;
            const CHostResult result = Run(strURL, inputs);
            EXPECT_EQ(AuthComplete(result)->m_dwCode, 0u);
            EXPECT_EQ(result.m_bResponseSent, bDenied);
        }
    }
    // A name no file can have is no type: the download cannot be decided and is refused.
    CInputs inputs;
    inputs.m_dwCriteriaID = SET_HASHES;
    const std::string strFile = "\\\\files\\share\\plan.zip?.txt";
    const CHostResult result =
        Run("/owa/ev.owa?ns=UncDocument&ev=GetDoc&URL=%5C%5Cfiles%5Cshare%5Cplan.zip%3F.txt"
            "&fidh=" +
                Hash(strFile),
            inputs);
    EXPECT_EQ(AuthComplete(result)->m_dwCode, 13u);
    EXPECT_EQ(result.m_strResponseSent, DENIAL_EN);
}

// The level is the one of the file Windows opens by the name: run.exe, however its name is spelt.
TEST_F(AuthDirectoryEndToEnd, ViewLevelIsTheOneOfTheFileWindowsOpens)
{
    const std::pair<std::string, const char*> aFiles[] = {
        {"run.exe", "1"},    {"run.exe.", "1"},       {"run.exe ", "1"},
        {"run.exe. .", "1"}, {"run.exe::$DATA", "1"}, {"run.exe:x.txt", "1"},
        {"a\\run.exe", "1"}, {"report.txt.", "3"},    {"report.txt::$DATA", "3"},
    };
    for (const auto& [strName, pszLevel] : aFiles)
    {
        SCOPED_TRACE(strName);
        std::string strFile = strName;
        Base64EncodeInPlace(strFile);
        std::string strEscaped;
        for (char c : strFile)
            strEscaped += c == '=' ? std::string("%3D") : c == '+' ? std::string("%2B") : std::string(1, c);
        const CHostResult result = Run("/X-Dorvel/bin/view.htm?owaal=3&fn=" + strEscaped, CInputs());
        EXPECT_EQ(AuthComplete(result)->m_dwControlMessage, CM_HANDLED_REDIRECTED);
        EXPECT_EQ(result.m_strURL, "/X-Dorvel/bin/dorvel.srf?fn=" + strEscaped + "&owaal=" + pszLevel);
    }
    // Base64 another reader would read otherwise names a file without a level: refused.
    const CHostResult result = Run("/X-Dorvel/bin/view.htm?fn=c2NyaXB0LnZicw%3d%3dF4LnR4dA%3d%3d", CInputs());
    EXPECT_EQ(AuthComplete(result)->m_dwControlMessage, CM_COMPLETED);
    EXPECT_EQ(result.m_strResponseSent, DENIAL_EN);
}

// With OWA's lists read, report.txt would reach the viewer at level 3 and run.exe at 1: no other method and
// no other spelling of the viewer's path gets either there with the client's own level, or with none.
TEST_F(AuthDirectoryEndToEnd, ViewerRequestsInOtherMethodsAndSpellingsAreRefused)
{
    const std::string strText = "fn=cmVwb3J0LnR4dA%3D%3D"; // report.txt
    const std::string strExe = "fn=cnVuLmV4ZQ%3D%3D";      // run.exe
    const struct
    {
        const char* m_pszName;
        const char* m_pszMethod;
        std::string m_strURL;
        bool m_bAnonymous;
        std::string m_strPassedOn; // empty: refused with the denial page
    } aRows[] = {
        {"the plain view request", "GET", "/X-Dorvel/bin/view.htm?" + strText + "&owaal=3&CMC245=1", false,
         "/X-Dorvel/bin/dorvel.srf?" + strText + "&owaal=3"},
        {"an escaped folder", "GET", "/%58-Dorvel/bin/dorvel.srf?" + strExe + "&owaal=3&CMC245=1", false, ""},
        {"backslashes", "GET", "/X-Dorvel\\bin\\dorvel.srf?" + strExe + "&owaal=3&CMC245=1", false, ""},
        {"a dot segment", "GET", "/X-Dorvel/./bin/view.htm?" + strExe + "&owaal=3", false, ""},
        {"PUT", "PUT", "/X-Dorvel/bin/dorvel.srf?" + strExe, false, ""},
        {"PROPFIND", "PROPFIND", "/X-Dorvel/bin/dorvel.srf?" + strExe, false, ""},
        {"anonymous PROPFIND", "PROPFIND", "/X-Dorvel/bin/dorvel.srf?" + strExe, true, ""},
        {"HEAD", "HEAD", "/X-Dorvel/bin/dorvel.srf?" + strExe + "&owaal=3", false, ""},
    };
    for (const auto& row : aRows)
    {
        SCOPED_TRACE(row.m_pszName);
        CInputs inputs;
        inputs.m_strMethod = row.m_pszMethod;
        if (row.m_bAnonymous)
            inputs.m_strUser.clear();
        const CHostResult result = Run(row.m_strURL, inputs);
        if (row.m_strPassedOn.empty())
        {
            EXPECT_EQ(result.m_strResponseSent, DENIAL_EN);
            EXPECT_EQ(result.m_vecNotifications.front().m_dwControlMessage, CM_COMPLETED);
            EXPECT_TRUE(HeadersSet(result).empty());
            EXPECT_EQ(result.m_strURL, row.m_strURL);
            continue;
        }
        EXPECT_FALSE(result.m_bResponseSent);
        EXPECT_EQ(result.m_strURL, row.m_strPassedOn);
    }
}

TEST_F(AuthDirectoryEndToEnd, DenialInTheDirectorysLanguage)
{
    // bob's culture is de-DE: it wins over the browser's French.
    CInputs inputs;
    inputs.m_dwCriteriaID = SET_IP_ONLY;
    inputs.m_strUser = "EXAMPLE\\bob";
    inputs.m_vecHeaders = {"Accept-Language: fr"};
    const CHostResult result = Run("/owa/attachment.ashx?attach=1&id=X", inputs);
    const std::string strGerman = "Sie sind nicht berechtigt, diese Datei anzuzeigen.";
    EXPECT_EQ(
        result.m_strResponseSent,
        "HTTP/1.0 401 OK\r\nContent-Length: " + std::to_string(232 + strGerman.size()) +
            "\r\nContent-Type: text/html\r\n\r\n" +
            DENIAL_EN.substr(DENIAL_EN.find("<HTML>"), DENIAL_EN.find("You are") - DENIAL_EN.find("<HTML>")) +
            strGerman + "</b></P></BODY></HTML>");
}
} // namespace
