// The path of a request target as the web server reads it before it routes the request: an absolute-form
// target reduced to its path, percent escapes decoded once, '\' taken for '/', empty, "." and ".." segments
// resolved, and each segment's trailing dots and blanks dropped as Windows drops them from a name. A path the
// server refuses, or that two readers could route differently, cannot be read: an escape that is not '%'
// and two hex digits, an escaped or raw control character (the server refuses those unless told
// otherwise), a ".." above the root, a segment left empty by the dropping, a ':' (an NTFS stream or a
// drive), bytes that are not UTF-8, or an escape left after the decoding (the server's request filtering
// refuses double escaping). The host derives the request's kind from the path so read, and the worker reads
// it again, so that neither takes another spelling of a path for another place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CRequestPath
{
    // Whether the path could be read; when not, why, and the rest is empty.
    bool m_bReadable = false;
    std::string m_strReason;
    // The path as the server routes it: decoded, one '/' between segments, a trailing '/' kept.
    std::string m_strRouted;
    // The same path spelled as a client that writes it plainly would: only the escapes of characters other
    // than letters, digits, "-._~", '/' and '\' kept as written. A path whose spelling differs from this was
    // written to be read otherwise by someone.
    std::string m_strPlain;
    // The path part of the target as the client wrote it (the absolute form's scheme and host left out).
    std::string m_strWritten;

    static CRequestPath Read(const std::string& strTarget)
    {
        CRequestPath path;
        path.m_strReason = path.ReadTarget(strTarget);
        path.m_bReadable = path.m_strReason.empty();
        if (!path.m_bReadable)
        {
            path.m_strRouted.clear();
            path.m_strPlain.clear();
        }
        return path;
    }

    // Whether the client wrote the path as plainly as it is routed.
    bool IsPlain() const { return m_bReadable && m_strWritten == m_strPlain; }

    // The value of a hex digit of an escape, or -1.
    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

private:
    // One character of the decoded path and how a plain spelling writes it.
    struct SUnit
    {
        unsigned char m_c;
        std::string m_strPlain;
    };

    static bool IsUnreserved(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~';
    }

    static bool StartsWithNoCase(const std::string& str, const char* pszPrefix)
    {
        size_t i = 0;
        for (; pszPrefix[i] != '\0'; ++i)
        {
            if (i >= str.size())
                return false;
            char c = str[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != pszPrefix[i])
                return false;
        }
        return true;
    }

    // The length of the UTF-8 sequence at nPos, or 0 when the bytes there are not one (overlong forms and
    // surrogates included).
    static size_t Utf8Length(const std::string& str, size_t nPos)
    {
        const auto Byte = [&](size_t n) { return static_cast<unsigned char>(str[n]); };
        const unsigned char c = Byte(nPos);
        if (c < 0x80)
            return 1;
        size_t nLen = 0;
        unsigned char cMin = 0x80;
        unsigned char cMax = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            nLen = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            nLen = 3;
            cMin = c == 0xE0 ? 0xA0 : 0x80;
            cMax = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            nLen = 4;
            cMin = c == 0xF0 ? 0x90 : 0x80;
            cMax = c == 0xF4 ? 0x8F : 0xBF;
        }
        if (nLen == 0 || nPos + nLen > str.size() || Byte(nPos + 1) < cMin || Byte(nPos + 1) > cMax)
            return 0;
        for (size_t n = 2; n < nLen; ++n)
        {
            if (Byte(nPos + n) < 0x80 || Byte(nPos + n) > 0xBF)
                return 0;
        }
        return nLen;
    }

    // Empty when read, else why not.
    std::string ReadTarget(const std::string& strTarget)
    {
        std::string strPath = strTarget.substr(0, strTarget.find('?'));
        if (strPath.find('#') != std::string::npos)
            return "a '#' in the path";
        if (StartsWithNoCase(strPath, "http://") || StartsWithNoCase(strPath, "https://"))
        {
            // The absolute form: the server routes by its path alone.
            const size_t nAuthority = strPath.find("//") + 2;
            const size_t nSlash = strPath.find('/', nAuthority);
            strPath = nSlash == std::string::npos ? std::string("/") : strPath.substr(nSlash);
        }
        if (strPath.empty() || strPath[0] != '/')
            return "a target that is not a path";
        m_strWritten = strPath;

        std::vector<SUnit> vecUnits;
        std::string strDecoded;
        for (size_t i = 0; i < strPath.size(); ++i)
        {
            const auto c = static_cast<unsigned char>(strPath[i]);
            if (c <= 0x20 || c == 0x7F)
                return "a control character or blank in the path";
            if (c != '%')
            {
                vecUnits.push_back({c, std::string(1, static_cast<char>(c))});
                strDecoded += static_cast<char>(c);
                continue;
            }
            if (i + 2 >= strPath.size() || HexValue(strPath[i + 1]) < 0 || HexValue(strPath[i + 2]) < 0)
                return "a '%' not followed by two hex digits";
            const auto b =
                static_cast<unsigned char>(HexValue(strPath[i + 1]) * 16 + HexValue(strPath[i + 2]));
            if (b < 0x20 || b == 0x7F)
                return b == 0 ? "an escaped NUL" : "an escaped control character";
            const bool bPlain = IsUnreserved(b) || b == '/' || b == '\\';
            vecUnits.push_back({b, bPlain ? std::string(1, static_cast<char>(b)) : strPath.substr(i, 3)});
            strDecoded += static_cast<char>(b);
            i += 2;
        }
        for (size_t i = 0; i < strDecoded.size();)
        {
            const size_t nLen = Utf8Length(strDecoded, i);
            if (nLen == 0)
                return "bytes that are not UTF-8";
            // U+0080 to U+009F are control characters too.
            if (nLen == 2 && static_cast<unsigned char>(strDecoded[i]) == 0xC2 &&
                static_cast<unsigned char>(strDecoded[i + 1]) < 0xA0)
                return "an escaped control character";
            i += nLen;
        }
        for (size_t i = 0; i + 2 < strDecoded.size(); ++i)
        {
            if (strDecoded[i] == '%' && HexValue(strDecoded[i + 1]) >= 0 && HexValue(strDecoded[i + 2]) >= 0)
                return "an escape left after decoding (double escaping)";
        }

        // Segments between separators; the first unit is the leading '/'.
        std::vector<std::vector<SUnit>> vecSegments;
        std::vector<SUnit> current;
        bool bTrailingSlash = false;
        const auto Text = [](const std::vector<SUnit>& units)
        {
            std::string str;
            for (const SUnit& unit : units)
                str += static_cast<char>(unit.m_c);
            return str;
        };
        std::string strReason;
        const auto EndSegment = [&]()
        {
            const std::string strText = Text(current);
            if (strText.empty() || strText == ".")
                bTrailingSlash = true;
            else if (strText == "..")
            {
                if (vecSegments.empty())
                    strReason = "a \"..\" above the root";
                else
                    vecSegments.pop_back();
                bTrailingSlash = true;
            }
            else
            {
                if (strText.find(':') != std::string::npos)
                    strReason = "a ':' in the path";
                vecSegments.push_back(current);
                bTrailingSlash = false;
            }
            current.clear();
        };
        for (size_t i = 1; i < vecUnits.size() && strReason.empty(); ++i)
        {
            const SUnit& unit = vecUnits[i];
            if (unit.m_c == '/' || unit.m_c == '\\')
                EndSegment();
            else
                current.push_back(unit);
        }
        if (!strReason.empty())
            return strReason;
        if (vecUnits.size() > 1)
        {
            const unsigned char cLast = vecUnits.back().m_c;
            if (cLast == '/' || cLast == '\\')
                bTrailingSlash = true;
            else
                EndSegment();
        }
        if (!strReason.empty())
            return strReason;

        // The names left are read as Windows reads a name: without trailing dots and blanks.
        for (auto& segment : vecSegments)
        {
            while (!segment.empty() && (segment.back().m_c == '.' || segment.back().m_c == ' '))
                segment.pop_back();
            if (segment.empty())
                return "a segment of nothing but dots and blanks";
        }
        m_strRouted.clear();
        m_strPlain.clear();
        for (const auto& segment : vecSegments)
        {
            m_strRouted += '/';
            m_strPlain += '/';
            for (const SUnit& unit : segment)
            {
                m_strRouted += static_cast<char>(unit.m_c);
                m_strPlain += unit.m_strPlain;
            }
        }
        if (vecSegments.empty() || bTrailingSlash)
        {
            m_strRouted += '/';
            m_strPlain += '/';
        }
        return {};
    }
};

// The kind of request the server's routing makes of a path (read as above) under the filter's
// subscriptions: under the viewer's virtual folder 22 for a show path, 25 for its GetFile.js, 20 otherwise;
// OWA's attachment handler 5, its event handler 4, another OWA page with an "ae" parameter 2; 0 for anything
// else.
inline unsigned RequestKindOfPath(const std::string& strRoutedPath, bool bHasActionParam,
                                  const std::string& strVirtualFolder)
{
    const auto Lower = [](const std::string& str)
    {
        std::string strLower;
        for (char c : str)
            strLower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return strLower;
    };
    const std::string strLower = Lower(strRoutedPath);
    const std::string strFolder = Lower(strVirtualFolder);
    if (!strFolder.empty() &&
        (strLower.find("/" + strFolder + "/") != std::string::npos || strLower == "/" + strFolder))
    {
        if (strLower.size() >= 11 && strLower.compare(strLower.size() - 11, 11, "/getfile.js") == 0)
            return 25;
        if (strLower.find("/cmd/show/file/") != std::string::npos)
            return 22;
        return 20;
    }
    if (strLower.rfind("/owa/", 0) != 0 && strLower != "/owa")
        return 0;
    const std::string strFile = strLower.substr(strLower.rfind('/') + 1);
    if (strFile == "attachment.ashx")
        return 5;
    if (strFile == "ev.owa")
        return 4;
    return bHasActionParam ? 2 : 0;
}
