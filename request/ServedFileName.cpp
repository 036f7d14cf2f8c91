#include "request/ServedFileName.h"

#include "common/StringHelpers.h"

#include <cctype>

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Characters Windows refuses in a file name; ':' is not among them, since it starts a stream's name.
bool IsForbiddenInName(unsigned char c)
{
    return c < 0x20 || c == '?' || c == '*' || c == '"' || c == '<' || c == '>' || c == '|';
}

bool IsSpecialScheme(const std::string& strScheme)
{
    const ci_string csScheme = ToCi(strScheme);
    return csScheme == "http" || csScheme == "https" || csScheme == "ftp" || csScheme == "file" ||
           csScheme == "ws" || csScheme == "wss";
}

// The length of the URL scheme the text starts with, without its ':'; 0 when it starts with none. A
// single letter is a drive, not a scheme.
size_t SchemeLength(const std::string& strText)
{
    if (strText.empty() || std::isalpha(static_cast<unsigned char>(strText[0])) == 0)
        return 0;
    size_t n = 1;
    while (n < strText.size() && (std::isalnum(static_cast<unsigned char>(strText[n])) != 0 ||
                                  strText[n] == '+' || strText[n] == '-' || strText[n] == '.'))
        ++n;
    return n >= 2 && n < strText.size() && strText[n] == ':' ? n : 0;
}

// Percent escapes decoded as the server decodes a path; a '%' that starts none stays.
std::string PercentDecoded(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == '%' && i + 2 < strText.size() && HexDigitValue(strText[i + 1]) >= 0 &&
            HexDigitValue(strText[i + 2]) >= 0)
        {
            strOut += static_cast<char>(HexDigitValue(strText[i + 1]) * 16 + HexDigitValue(strText[i + 2]));
            i += 2;
        }
        else
            strOut += strText[i];
    }
    return strOut;
}

// The URL Standard's dot segments, which end a path in a folder.
bool IsDotSegment(const std::string& strSegment)
{
    const ci_string cs = ToCi(strSegment);
    return cs == "." || cs == "%2e" || cs == ".." || cs == ".%2e" || cs == "%2e." || cs == "%2e%2e";
}
} // namespace

bool CServedFileName::FromWindowsPath(const std::string& strPath, std::string& strName)
{
    strName.clear();
    std::string strText = strPath;
    // "\\?\" and "\\.\" only tell Windows to take the path as it stands.
    if (strText.size() >= 4 && IsSeparator(strText[0]) && IsSeparator(strText[1]) &&
        (strText[2] == '?' || strText[2] == '.') && IsSeparator(strText[3]))
        strText.erase(0, 4);
    for (char c : strText)
    {
        if (IsForbiddenInName(static_cast<unsigned char>(c)))
            return false;
    }
    size_t nStart = 0;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        if (IsSeparator(strText[i]))
            nStart = i + 1;
    }
    std::string strLast = strText.substr(nStart);
    if (nStart == 0 && strLast.size() >= 2 && std::isalpha(static_cast<unsigned char>(strLast[0])) != 0 &&
        strLast[1] == ':')
        strLast.erase(0, 2); // "C:name" names a file of drive C's current folder
    // The file is the name before its stream: "a.vbs:x", "a.vbs::$DATA" open a.vbs.
    strLast.erase(std::min(strLast.find(':'), strLast.size()));
    // Windows drops trailing dots and blanks of a name: "a.vbs. ." opens a.vbs.
    while (!strLast.empty() && (strLast.back() == '.' || strLast.back() == ' '))
        strLast.pop_back();
    if (strLast.empty())
        return false;
    strName = strLast;
    return true;
}

bool CServedFileName::FromDocument(const std::string& strDocument, std::string& strName)
{
    strName.clear();
    size_t nFirst = 0;
    size_t nEnd = strDocument.size();
    while (nFirst < nEnd && static_cast<unsigned char>(strDocument[nFirst]) <= 0x20)
        ++nFirst;
    while (nEnd > nFirst && static_cast<unsigned char>(strDocument[nEnd - 1]) <= 0x20)
        --nEnd;
    std::string strText;
    for (size_t i = nFirst; i < nEnd; ++i)
    {
        if (strDocument[i] != '\t' && strDocument[i] != '\n' && strDocument[i] != '\r')
            strText += strDocument[i];
    }
    const size_t nScheme = SchemeLength(strText);
    if (nScheme == 0)
        return FromWindowsPath(strDocument, strName);

    const bool bSpecial = IsSpecialScheme(strText.substr(0, nScheme));
    std::string strRest = strText.substr(nScheme + 1);
    strRest.erase(std::min(strRest.find_first_of("?#"), strRest.size()));
    if (bSpecial)
    {
        for (char& c : strRest)
        {
            if (c == '\\')
                c = '/';
        }
    }
    size_t nPath = 0;
    if (bSpecial || strRest.rfind("//", 0) == 0)
    {
        // The authority, after any number of slashes in a special scheme, ends at the path's first '/'.
        while (nPath < strRest.size() && strRest[nPath] == '/')
            ++nPath;
        nPath = strRest.find('/', nPath);
        if (nPath == std::string::npos)
            return false;
    }
    const size_t nSlash = strRest.rfind('/');
    const std::string strSegment =
        nSlash == std::string::npos || nSlash < nPath ? strRest.substr(nPath) : strRest.substr(nSlash + 1);
    if (strSegment.empty() || IsDotSegment(strSegment))
        return false;
    return FromWindowsPath(PercentDecoded(strSegment), strName);
}

ci_string CServedFileName::ExtensionOf(const std::string& strName)
{
    const size_t nDot = strName.rfind('.');
    return nDot == std::string::npos ? ci_string() : ToCi(strName.substr(nDot + 1));
}
