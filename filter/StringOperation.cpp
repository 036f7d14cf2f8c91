#include "filter/StringOperation.h"

#include <cstdint>

namespace
{
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

bool CStringOperation::Decode64(std::string& strText)
{
    if (strText.empty())
        return false;
    // Only the alphabet, then at most two '=' that fill the last group, and nothing after them: a reader
    // that skipped what it does not know, or stopped at the fill, would read another name than this one.
    const size_t nFill = strText.find('=');
    const size_t nData = nFill == std::string::npos ? strText.size() : nFill;
    const size_t nFillCount = strText.size() - nData;
    if (strText.find_first_not_of('=', nData) != std::string::npos || nFillCount > 2 || nData % 4 == 1 ||
        (nFillCount != 0 && (nData + nFillCount) % 4 != 0))
        return false;
    std::string strOut;
    strOut.reserve(nData / 4 * 3 + 3);
    uint32_t nBits = 0;
    int nCount = 0;
    for (size_t i = 0; i < nData; ++i)
    {
        const int nValue = Base64Value(strText[i]);
        if (nValue < 0)
            return false;
        nBits = (nBits << 6) | static_cast<uint32_t>(nValue);
        if (++nCount == 4)
        {
            strOut.push_back(static_cast<char>((nBits >> 16) & 0xFF));
            strOut.push_back(static_cast<char>((nBits >> 8) & 0xFF));
            strOut.push_back(static_cast<char>(nBits & 0xFF));
            nBits = 0;
            nCount = 0;
        }
    }
    if (nCount == 2)
        strOut.push_back(static_cast<char>((nBits >> 4) & 0xFF));
    else if (nCount == 3)
    {
        strOut.push_back(static_cast<char>((nBits >> 10) & 0xFF));
        strOut.push_back(static_cast<char>((nBits >> 2) & 0xFF));
    }
    const size_t nNul = strOut.find('\0');
    if (nNul != std::string::npos)
        strOut.erase(nNul);
    strText = std::move(strOut);
    return true;
}
