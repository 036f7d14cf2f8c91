#include "general/EncodingSniffer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace
{
bool IsHttpBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Blanks as the <meta> prescan counts them (no vertical tab, but a form feed).
bool IsPrescanBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(std::string_view sv)
{
    if (sv.empty())
        return false;
    for (const char c : sv)
    {
        if (!IsTokenCharacter(c))
            return false;
    }
    return true;
}

bool IsQuotedStringText(std::string_view sv)
{
    for (const char c : sv)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u == 0x7F))
            return false;
    }
    return true;
}

void TrimHttpBlanks(std::string_view& sv)
{
    while (!sv.empty() && IsHttpBlank(sv.front()))
        sv.remove_prefix(1);
    while (!sv.empty() && IsHttpBlank(sv.back()))
        sv.remove_suffix(1);
}

bool StartsWithNoCase(std::string_view sv, std::string_view svPrefix)
{
    if (sv.size() < svPrefix.size())
        return false;
    for (size_t i = 0; i < svPrefix.size(); ++i)
    {
        if (AsciiLower(sv[i]) != svPrefix[i])
            return false;
    }
    return true;
}

// An HTTP quoted string from the opening quote at nPos, its backslashes taken off; nPos ends after it.
std::string QuotedString(std::string_view sv, size_t& nPos)
{
    std::string sValue;
    ++nPos;
    while (nPos < sv.size())
    {
        const char c = sv[nPos++];
        if (c == '"')
            break;
        if (c == '\\')
        {
            if (nPos >= sv.size())
            {
                sValue += '\\';
                break;
            }
            sValue += sv[nPos++];
            continue;
        }
        sValue += c;
    }
    return sValue;
}

// One attribute of the prescan: names and values in lower case, values unquoted and never decoded.
struct CPrescanAttribute
{
    std::string m_sName;
    std::string m_sValue;
};

// Reads the attribute at nPos as the prescan's "get an attribute" does. False when the tag ends there
// (nPos then at its ">") or the bytes end first.
bool GetAttribute(std::string_view sv, size_t& nPos, CPrescanAttribute& attribute)
{
    while (nPos < sv.size() && (IsPrescanBlank(sv[nPos]) || sv[nPos] == '/'))
        ++nPos;
    if (nPos >= sv.size() || sv[nPos] == '>')
        return false;
    attribute.m_sName.clear();
    attribute.m_sValue.clear();
    for (;; ++nPos)
    {
        if (nPos >= sv.size())
            return false;
        const char c = sv[nPos];
        if (c == '=' && !attribute.m_sName.empty())
        {
            ++nPos;
            break;
        }
        if (IsPrescanBlank(c))
        {
            while (nPos < sv.size() && IsPrescanBlank(sv[nPos]))
                ++nPos;
            if (nPos >= sv.size())
                return false;
            if (sv[nPos] != '=')
                return true;
            ++nPos;
            break;
        }
        if (c == '/' || c == '>')
            return true;
        attribute.m_sName += AsciiLower(c);
    }
    while (nPos < sv.size() && IsPrescanBlank(sv[nPos]))
        ++nPos;
    if (nPos >= sv.size())
        return false;
    const char cFirst = sv[nPos];
    if (cFirst == '"' || cFirst == '\'')
    {
        for (++nPos; nPos < sv.size(); ++nPos)
        {
            if (sv[nPos] == cFirst)
            {
                ++nPos;
                return true;
            }
            attribute.m_sValue += sv[nPos];
        }
        return false;
    }
    if (cFirst == '>')
        return true;
    for (; nPos < sv.size(); ++nPos)
    {
        const char c = sv[nPos];
        if (IsPrescanBlank(c) || c == '>')
            return true;
        attribute.m_sValue += c;
    }
    return false;
}

const CEncoding* AsciiCompatible(const CEncoding* pCharSet)
{
    // A page cannot declare a set whose ASCII is not ASCII: it was read up to here as ASCII.
    if (pCharSet == &CEncodingLabels::Utf16Le() || pCharSet == &CEncodingLabels::Utf16Be())
        return &CEncodingLabels::Utf8();
    if (pCharSet != nullptr && std::strcmp(pCharSet->m_pszName, "x-user-defined") == 0)
        return &CEncodingLabels::Windows1252();
    return pCharSet;
}

// What a <meta> declares, read two ways: as the prescan (and Chromium's scanner) takes it, where a charset
// attribute that names no encoding leaves the element without one, and as the HTML Standard's tree builder
// takes it, which then still reads an http-equiv Content-Type.
struct CMetaDeclares
{
    const CEncoding* m_pPrescan = nullptr;
    const CEncoding* m_pTreeBuilder = nullptr;
};

// Reads the <meta> whose attributes start at nPos up to its end (nPos then at its ">"). False when the bytes
// end inside the tag: a tag the tokenizer never finishes declares nothing.
bool ReadMeta(std::string_view sv, size_t& nPos, CEncodingSniffer::PFN_DECODE_REFERENCES pfnDecodeReferences,
              CMetaDeclares& declares)
{
    std::map<std::string, bool> mapSeen;
    bool bGotPragma = false;
    int nNeedPragma = -1; // -1 null, 0 false, 1 true
    const CEncoding* pCharSet = nullptr;
    bool bCharSetFailed = false;
    bool bHasContent = false;
    std::string sContent;
    CPrescanAttribute attribute;
    while (GetAttribute(sv, nPos, attribute))
    {
        if (!mapSeen.emplace(attribute.m_sName, true).second)
            continue;
        // Browsers read a <meta> with their tokenizer, which reads the character references of its values.
        if (pfnDecodeReferences != nullptr)
            attribute.m_sValue = pfnDecodeReferences(attribute.m_sValue);
        for (char& c : attribute.m_sValue)
            c = AsciiLower(c);
        if (attribute.m_sName == "http-equiv")
        {
            if (attribute.m_sValue == "content-type")
                bGotPragma = true;
        }
        else if (attribute.m_sName == "content")
        {
            bHasContent = true;
            sContent = attribute.m_sValue;
            if (pCharSet == nullptr && !bCharSetFailed)
            {
                const CEncoding* pFound = CEncodingSniffer::FromMetaContent(attribute.m_sValue);
                if (pFound != nullptr)
                {
                    pCharSet = pFound;
                    nNeedPragma = 1;
                }
            }
        }
        else if (attribute.m_sName == "charset")
        {
            pCharSet = CEncodingLabels::Find(attribute.m_sValue);
            bCharSetFailed = pCharSet == nullptr;
            nNeedPragma = 0;
            declares.m_pTreeBuilder = pCharSet;
        }
    }
    if (nPos >= sv.size())
        return false;
    if (!(nNeedPragma == -1 || (nNeedPragma == 1 && !bGotPragma) || pCharSet == nullptr))
        declares.m_pPrescan = AsciiCompatible(pCharSet);
    if (declares.m_pTreeBuilder == nullptr && bGotPragma && bHasContent)
        declares.m_pTreeBuilder = CEncodingSniffer::FromMetaContent(sContent);
    declares.m_pTreeBuilder = AsciiCompatible(declares.m_pTreeBuilder);
    return true;
}

// The prescan's <meta>: its encoding, and where its "<" stands.
const CEncoding* PrescanAt(std::string_view svPage,
                           CEncodingSniffer::PFN_DECODE_REFERENCES pfnDecodeReferences, size_t& nFound)
{
    const std::string_view sv = svPage.substr(0, CEncodingSniffer::PRESCAN_LENGTH);
    size_t nPos = 0;
    while (nPos < sv.size())
    {
        if (sv[nPos] != '<')
        {
            ++nPos;
            continue;
        }
        const std::string_view svRest = sv.substr(nPos);
        if (svRest.compare(0, 4, "<!--") == 0)
        {
            // The comment ends at the first "-->", whose dashes may be those of its own "<!--".
            const size_t nEnd = sv.find("-->", nPos + 2);
            if (nEnd == std::string_view::npos)
                return nullptr;
            nPos = nEnd + 3;
            continue;
        }
        if (svRest.size() >= 6 && StartsWithNoCase(svRest, "<meta") &&
            (IsPrescanBlank(svRest[5]) || svRest[5] == '/'))
        {
            const size_t nTag = nPos;
            nPos += 6;
            CMetaDeclares declares;
            if (!ReadMeta(sv, nPos, pfnDecodeReferences, declares))
                return nullptr;
            if (declares.m_pPrescan != nullptr)
            {
                nFound = nTag;
                return declares.m_pPrescan;
            }
            ++nPos;
            continue;
        }
        const bool bEndTag = svRest.size() >= 3 && svRest[1] == '/' && IsAsciiLetter(svRest[2]);
        if ((svRest.size() >= 2 && IsAsciiLetter(svRest[1])) || bEndTag)
        {
            nPos += bEndTag ? 3 : 2;
            while (nPos < sv.size() && !IsPrescanBlank(sv[nPos]) && sv[nPos] != '>')
                ++nPos;
            CPrescanAttribute attribute;
            while (GetAttribute(sv, nPos, attribute))
            {
            }
            ++nPos;
            continue;
        }
        if (svRest.size() >= 2 && (svRest[1] == '!' || svRest[1] == '/' || svRest[1] == '?'))
        {
            const size_t nEnd = sv.find('>', nPos + 2);
            if (nEnd == std::string_view::npos)
                return nullptr;
            nPos = nEnd + 1;
            continue;
        }
        ++nPos;
    }
    return nullptr;
}
} // namespace

const CEncoding* CEncodingSniffer::FromByteOrderMark(std::string_view svPage)
{
    if (svPage.size() >= 3 && svPage.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return &CEncodingLabels::Utf8();
    if (svPage.size() >= 2 && svPage.compare(0, 2, "\xFE\xFF") == 0)
        return &CEncodingLabels::Utf16Be();
    if (svPage.size() >= 2 && svPage.compare(0, 2, "\xFF\xFE") == 0)
        return &CEncodingLabels::Utf16Le();
    return nullptr;
}

namespace
{
// The header's value alone: its name taken off, cut at its line's end.
std::string_view HeaderValue(std::string_view sv)
{
    const size_t nLineEnd = sv.find_first_of("\r\n");
    if (nLineEnd != std::string_view::npos)
        sv = sv.substr(0, nLineEnd);
    TrimHttpBlanks(sv);
    if (StartsWithNoCase(sv, "content-type:"))
    {
        sv.remove_prefix(13);
        TrimHttpBlanks(sv);
    }
    return sv;
}

// The values of a header that may list several, as the Fetch Standard splits them: at each comma outside a
// quoted string, each value's tabs and spaces around it taken off. Two headers of the same name come here
// as one value, joined with ", ".
std::vector<std::string_view> SplitHeaderValues(std::string_view sv)
{
    std::vector<std::string_view> vecValues;
    size_t nStart = 0;
    size_t nPos = 0;
    for (;;)
    {
        while (nPos < sv.size() && sv[nPos] != ',')
        {
            if (sv[nPos] == '"')
            {
                // A quoted string, its backslashes escaping the next character.
                for (++nPos; nPos < sv.size() && sv[nPos] != '"'; ++nPos)
                {
                    if (sv[nPos] == '\\' && nPos + 1 < sv.size())
                        ++nPos;
                }
                if (nPos < sv.size())
                    ++nPos;
                continue;
            }
            ++nPos;
        }
        std::string_view svValue = sv.substr(nStart, nPos - nStart);
        while (!svValue.empty() && (svValue.front() == ' ' || svValue.front() == '\t'))
            svValue.remove_prefix(1);
        while (!svValue.empty() && (svValue.back() == ' ' || svValue.back() == '\t'))
            svValue.remove_suffix(1);
        vecValues.push_back(svValue);
        if (nPos >= sv.size())
            return vecValues;
        nStart = ++nPos;
    }
}

// One media type, as the Fetch Standard parses a MIME type: its essence in lower case, and its first valid
// charset parameter.
struct CMediaType
{
    std::string m_sEssence;
    bool m_bHasCharSet = false;
    std::string m_sCharSet;
};

bool ParseMediaType(std::string_view sv, CMediaType& type)
{
    TrimHttpBlanks(sv);
    // type "/" subtype, each a token, or the value is no MIME type and has no parameters.
    const size_t nSlash = sv.find('/');
    if (nSlash == std::string_view::npos || !IsToken(sv.substr(0, nSlash)))
        return false;
    size_t nPos = sv.find(';', nSlash + 1);
    std::string_view svSubtype =
        sv.substr(nSlash + 1, nPos == std::string_view::npos ? sv.npos : nPos - nSlash - 1);
    TrimHttpBlanks(svSubtype);
    if (!IsToken(svSubtype))
        return false;
    type.m_sEssence.clear();
    for (const char c : sv.substr(0, nSlash))
        type.m_sEssence += AsciiLower(c);
    type.m_sEssence += '/';
    for (const char c : svSubtype)
        type.m_sEssence += AsciiLower(c);
    type.m_bHasCharSet = false;
    type.m_sCharSet.clear();
    while (nPos < sv.size())
    {
        ++nPos; // the ";"
        while (nPos < sv.size() && IsHttpBlank(sv[nPos]))
            ++nPos;
        std::string sName;
        while (nPos < sv.size() && sv[nPos] != ';' && sv[nPos] != '=')
            sName += AsciiLower(sv[nPos++]);
        if (nPos >= sv.size())
            break;
        if (sv[nPos] == ';')
            continue;
        ++nPos; // the "="
        if (nPos >= sv.size())
            break;
        std::string sParameter;
        if (sv[nPos] == '"')
        {
            sParameter = QuotedString(sv, nPos);
            while (nPos < sv.size() && sv[nPos] != ';')
                ++nPos;
        }
        else
        {
            const size_t nEnd = sv.find(';', nPos);
            std::string_view svValue =
                sv.substr(nPos, nEnd == std::string_view::npos ? sv.npos : nEnd - nPos);
            while (!svValue.empty() && IsHttpBlank(svValue.back()))
                svValue.remove_suffix(1);
            nPos = nEnd == std::string_view::npos ? sv.size() : nEnd;
            if (svValue.empty())
                continue;
            sParameter = svValue;
        }
        // The first charset parameter counts; a later one is a duplicate.
        if (!type.m_bHasCharSet && sName == "charset" && IsQuotedStringText(sParameter))
        {
            type.m_sCharSet = sParameter;
            type.m_bHasCharSet = true;
        }
    }
    return true;
}

bool ContainsNoCase(std::string_view sv, std::string_view svWord)
{
    for (size_t i = 0; i + svWord.size() <= sv.size(); ++i)
    {
        if (StartsWithNoCase(sv.substr(i), svWord))
            return true;
    }
    return false;
}
} // namespace

bool CEncodingSniffer::ContentTypeCharSet(std::string_view svContentType, std::string& sValue)
{
    sValue.clear();
    // The Fetch Standard's "extract a MIME type".
    std::string sEssence;
    bool bHasCharSet = false;
    std::string sCharSet;
    bool bFound = false;
    CMediaType last;
    for (const std::string_view svValue : SplitHeaderValues(HeaderValue(svContentType)))
    {
        CMediaType type;
        if (!ParseMediaType(svValue, type) || type.m_sEssence == "*/*")
            continue;
        if (type.m_sEssence != sEssence)
        {
            bHasCharSet = type.m_bHasCharSet;
            sCharSet = type.m_sCharSet;
            sEssence = type.m_sEssence;
        }
        else if (!type.m_bHasCharSet && bHasCharSet)
        {
            type.m_bHasCharSet = true;
            type.m_sCharSet = sCharSet;
        }
        last = std::move(type);
        bFound = true;
    }
    if (!bFound || !last.m_bHasCharSet)
        return false;
    sValue = last.m_sCharSet;
    return true;
}

bool CEncodingSniffer::ContentTypeCharSetsDiffer(std::string_view svContentType, std::string& sFirst,
                                                 std::string& sOther)
{
    const std::vector<std::string_view> vecValues = SplitHeaderValues(HeaderValue(svContentType));
    if (vecValues.size() < 2)
        return false;
    bool bAny = false;
    const CEncoding* pFirst = nullptr;
    for (const std::string_view svValue : vecValues)
    {
        CMediaType type;
        if (!ParseMediaType(svValue, type))
        {
            // A reader less strict than the Fetch Standard's may still take its charset.
            if (ContainsNoCase(svValue, "charset"))
            {
                sFirst = bAny ? sFirst : std::string(svValue);
                sOther = svValue;
                return true;
            }
            continue;
        }
        if (!type.m_bHasCharSet)
            continue;
        const CEncoding* pEncoding = CEncodingLabels::Find(type.m_sCharSet);
        if (!bAny)
        {
            bAny = true;
            pFirst = pEncoding;
            sFirst = type.m_sCharSet;
        }
        else if (pEncoding != pFirst)
        {
            sOther = type.m_sCharSet;
            return true;
        }
    }
    return false;
}

const CEncoding* CEncodingSniffer::FromContentType(std::string_view svContentType)
{
    std::string sValue;
    if (!ContentTypeCharSet(svContentType, sValue))
        return nullptr;
    return CEncodingLabels::Find(sValue);
}

const CEncoding* CEncodingSniffer::FromMetaContent(std::string_view sv)
{
    size_t nPos = 0;
    for (;;)
    {
        size_t nFound = std::string_view::npos;
        for (size_t i = nPos; i + 7 <= sv.size(); ++i)
        {
            if (StartsWithNoCase(sv.substr(i), "charset"))
            {
                nFound = i;
                break;
            }
        }
        if (nFound == std::string_view::npos)
            return nullptr;
        nPos = nFound + 7;
        while (nPos < sv.size() && IsPrescanBlank(sv[nPos]))
            ++nPos;
        if (nPos >= sv.size())
            return nullptr;
        if (sv[nPos] == '=')
            break;
        // "charset" without its "=": the search goes on after it.
    }
    ++nPos;
    while (nPos < sv.size() && IsPrescanBlank(sv[nPos]))
        ++nPos;
    if (nPos >= sv.size())
        return nullptr;
    const char cFirst = sv[nPos];
    if (cFirst == '"' || cFirst == '\'')
    {
        const size_t nClose = sv.find(cFirst, nPos + 1);
        if (nClose == std::string_view::npos)
            return nullptr;
        return CEncodingLabels::Find(sv.substr(nPos + 1, nClose - nPos - 1));
    }
    size_t nEnd = nPos;
    while (nEnd < sv.size() && !IsPrescanBlank(sv[nEnd]) && sv[nEnd] != ';')
        ++nEnd;
    return CEncodingLabels::Find(sv.substr(nPos, nEnd - nPos));
}

const CEncoding* CEncodingSniffer::Prescan(std::string_view svPage, PFN_DECODE_REFERENCES pfnDecodeReferences)
{
    size_t nFound = 0;
    return PrescanAt(svPage, pfnDecodeReferences, nFound);
}

const CEncoding* CEncodingSniffer::FromXmlDeclaration(std::string_view svPage, bool& bUnsure)
{
    bUnsure = false;
    if (svPage.size() >= 6 && svPage.compare(0, 6, std::string_view("<\0?\0x\0", 6)) == 0)
        return &CEncodingLabels::Utf16Le();
    if (svPage.size() >= 6 && svPage.compare(0, 6, std::string_view("\0<\0?\0x", 6)) == 0)
        return &CEncodingLabels::Utf16Be();
    if (svPage.compare(0, 5, "<?xml") != 0)
        return nullptr;
    const size_t nEnd = svPage.substr(0, PRESCAN_LENGTH).find('>');
    if (nEnd == std::string_view::npos)
    {
        // Chromium waits for the declaration's end however far it is; the HTML Standard reads no further
        // than the prescan's bytes.
        bUnsure = svPage.find('>') != std::string_view::npos;
        return nullptr;
    }
    const std::string_view svDeclaration = svPage.substr(0, nEnd);
    size_t nPos = svDeclaration.find("encoding");
    if (nPos == std::string_view::npos)
        return nullptr;
    nPos += 8;
    // Blanks and stray control bytes are skipped around the "=". Chromium skips bytes from 0x80 up there
    // too, the Standard does not.
    auto SkipBlanks = [&]()
    {
        while (nPos < svDeclaration.size() && static_cast<unsigned char>(svDeclaration[nPos]) <= ' ')
            ++nPos;
        if (nPos < svDeclaration.size() && static_cast<unsigned char>(svDeclaration[nPos]) >= 0x80)
            bUnsure = true;
    };
    SkipBlanks();
    if (nPos >= svDeclaration.size() || svDeclaration[nPos] != '=')
        return nullptr;
    ++nPos;
    SkipBlanks();
    if (bUnsure)
        return nullptr;
    if (nPos >= svDeclaration.size() || (svDeclaration[nPos] != '"' && svDeclaration[nPos] != '\''))
        return nullptr;
    const size_t nClose = svDeclaration.find(svDeclaration[nPos], nPos + 1);
    if (nClose == std::string_view::npos)
        return nullptr;
    const CEncoding* pEncoding = CEncodingLabels::Find(svDeclaration.substr(nPos + 1, nClose - nPos - 1));
    if (pEncoding == &CEncodingLabels::Utf16Le() || pEncoding == &CEncodingLabels::Utf16Be())
        return &CEncodingLabels::Utf8();
    return pEncoding;
}

namespace
{
// A <meta> tag of the page, and what it declares to each reader.
struct CMetaSeen
{
    size_t m_nPos = 0; // its "<"
    size_t m_nEnd = 0; // its ">"
    bool m_bToken = false;
    CMetaDeclares m_declares;
};

bool EqualsNoCase(std::string_view sv, std::string_view svLower)
{
    return sv.size() == svLower.size() && StartsWithNoCase(sv, svLower);
}

// Whether a <meta tag with attributes opens at nPos.
bool MetaOpensAt(std::string_view sv, size_t nPos)
{
    return nPos + 6 <= sv.size() && StartsWithNoCase(sv.substr(nPos), "<meta") &&
           (IsPrescanBlank(sv[nPos + 5]) || sv[nPos + 5] == '/');
}

bool ReadMetaAt(std::string_view sv, size_t nPos, bool bToken,
                CEncodingSniffer::PFN_DECODE_REFERENCES pfnDecodeReferences, CMetaSeen& meta)
{
    meta.m_nPos = nPos;
    meta.m_bToken = bToken;
    size_t nAttributes = nPos + 6;
    if (!ReadMeta(sv, nAttributes, pfnDecodeReferences, meta.m_declares))
        return false;
    meta.m_nEnd = nAttributes;
    return meta.m_declares.m_pPrescan != nullptr || meta.m_declares.m_pTreeBuilder != nullptr;
}

// The tags Chromium's <meta> scanner takes for the head's (start tags of html and head too): any other
// tag, and any end tag of another name, ends the head for it.
bool KeepsChromiumInHead(std::string_view svName, bool bEndTag)
{
    static const char* const HEAD_TAGS[] = {"script", "noscript", "style", "link",
                                            "meta",   "object",   "title", "base"};
    for (const char* pszTag : HEAD_TAGS)
    {
        if (EqualsNoCase(svName, pszTag))
            return true;
    }
    return !bEndTag && (EqualsNoCase(svName, "html") || EqualsNoCase(svName, "head"));
}

// What a reader that takes the first declaration it reads ends with, given every declaration it may read in
// the page's order (the encoding each declares to it, null for none) and whether it surely reads each:
// null when that cannot be told, pOdd then the declaration that leaves it open. A reader that reads none
// stays with pStart.
template <class TDeclares, class TSure>
const CEncoding* FirstTaken(const std::vector<const CMetaSeen*>& vecMetas, TDeclares Declares, TSure Sure,
                            const CEncoding* pStart, const CMetaSeen*& pDecider, const CMetaSeen*& pOdd)
{
    pDecider = nullptr;
    pOdd = nullptr;
    const CEncoding* pTaken = nullptr;
    for (const CMetaSeen* pMeta : vecMetas)
    {
        const CEncoding* pDeclared = Declares(*pMeta);
        if (pDeclared == nullptr)
            continue;
        if (pTaken == nullptr)
            pTaken = pDeclared;
        else if (pDeclared != pTaken)
        {
            // Which of the two the reader takes depends on whether it read the first.
            pOdd = pMeta;
            return nullptr;
        }
        if (Sure(*pMeta))
        {
            pDecider = pMeta;
            return pTaken;
        }
        if (pTaken != pStart)
            pOdd = pMeta;
    }
    if (pTaken == nullptr || pTaken == pStart)
    {
        pOdd = nullptr;
        return pStart;
    }
    // Every declaration names one set, but the reader may read none of them.
    return nullptr;
}

std::string Named(const CEncoding* pEncoding)
{
    return std::string("<") + pEncoding->m_pszName + ">";
}
} // namespace

CEncodingSniffer::CSettled CEncodingSniffer::Settle(std::string_view svPage, std::string_view svContentType,
                                                    const CTokenScan& scan, uint64_t nScanOffset,
                                                    PFN_DECODE_REFERENCES pfnDecodeReferences)
{
    CSettled settled;
    if ((settled.m_pEncoding = FromByteOrderMark(svPage)) != nullptr)
    {
        settled.m_eSource = Source::ByteOrderMark;
        return settled;
    }
    std::string sFirst;
    std::string sOther;
    if (ContentTypeCharSetsDiffer(svContentType, sFirst, sOther))
    {
        settled.m_sDoubt = "Character set <" + sFirst +
                           "> of the Content-Type is not the one every browser settles on: another of its "
                           "media types names <" +
                           sOther + ">";
        return settled;
    }
    if ((settled.m_pEncoding = FromContentType(svContentType)) != nullptr)
    {
        settled.m_eSource = Source::ContentType;
        return settled;
    }

    // The set is tentative: where each reader starts.
    bool bXmlUnsure = false;
    const CEncoding* pXml = FromXmlDeclaration(svPage, bXmlUnsure);
    if (bXmlUnsure)
    {
        settled.m_sDoubt = "Character set of the XML declaration at the page's start is not the one every "
                           "browser settles on";
        return settled;
    }
    if (pXml == &CEncodingLabels::Utf16Le() || pXml == &CEncodingLabels::Utf16Be())
    {
        // Read as UTF-16 from its first bytes on, the page holds no <meta> either reader looks at.
        settled.m_pEncoding = pXml;
        settled.m_eSource = Source::XmlDeclaration;
        return settled;
    }
    size_t nPrescan = 0;
    const CEncoding* pPrescan = PrescanAt(svPage, pfnDecodeReferences, nPrescan);
    const CEncoding* pStandardStart = pPrescan != nullptr ? pPrescan
                                      : pXml != nullptr   ? pXml
                                                          : &CEncodingLabels::Utf8();
    const CEncoding* pChromiumStart = pXml != nullptr ? pXml : &CEncodingLabels::Utf8();
    const Source eStart = pPrescan != nullptr ? Source::Meta
                          : pXml != nullptr   ? Source::XmlDeclaration
                                              : Source::Default;

    // The page's tokens: every <meta> tag, where Chromium's scanner leaves the head, and the first tag before
    // which its scanner and the page's scan may read the page apart (a noscript, whose text it reads as
    // markup, an svg or a math, whose CDATA sections it reads as bogus comments).
    const size_t nSize = svPage.size();
    size_t nHeadEnd = nSize;
    bool bHeadDone = false;
    size_t nApart = nSize;
    bool bNoscriptInHead = false;
    std::vector<CMetaSeen> vecMetas;
    for (uint64_t n = scan.NextTokenStart(nScanOffset); n != CTokenScan::NONE; n = scan.NextTokenStart(n + 1))
    {
        const size_t nPos = static_cast<size_t>(n - nScanOffset);
        if (nPos >= nSize)
            break;
        if (bHeadDone && nPos >= PRESCAN_LENGTH)
        {
            // Past what Chromium's scanner reads, only the tree builder's <meta> tags matter.
            CMetaSeen meta;
            if (MetaOpensAt(svPage, nPos) && ReadMetaAt(svPage, nPos, true, pfnDecodeReferences, meta))
                vecMetas.push_back(meta);
            continue;
        }
        size_t nName = nPos + 1;
        const bool bEndTag = nName < nSize && svPage[nName] == '/';
        if (bEndTag)
            ++nName;
        if (nName >= nSize || !IsAsciiLetter(svPage[nName]))
            continue;
        size_t nNameEnd = nName;
        while (nNameEnd < nSize && !IsPrescanBlank(svPage[nNameEnd]) && svPage[nNameEnd] != '/' &&
               svPage[nNameEnd] != '>')
            ++nNameEnd;
        const std::string_view svName = svPage.substr(nName, nNameEnd - nName);
        if (!bEndTag && nApart == nSize &&
            (EqualsNoCase(svName, "noscript") || EqualsNoCase(svName, "svg") || EqualsNoCase(svName, "math")))
        {
            nApart = nPos;
            bNoscriptInHead = !bHeadDone && EqualsNoCase(svName, "noscript");
        }
        if (!bHeadDone && !KeepsChromiumInHead(svName, bEndTag))
        {
            nHeadEnd = nPos;
            bHeadDone = true;
        }
        CMetaSeen meta;
        if (!bEndTag && MetaOpensAt(svPage, nPos) &&
            ReadMetaAt(svPage, nPos, true, pfnDecodeReferences, meta))
            vecMetas.push_back(meta);
    }

    // What Chromium's scanner may read: its head and the first 1024 bytes, the <meta> tags there that are no
    // tokens of the page's scan too (in a noscript's text, say). Text of a noscript in the head, read as
    // markup, may hide where the head ends: then any <meta> of the page may be read.
    const size_t nWindow = bNoscriptInHead ? nSize : std::min(nSize, std::max(nHeadEnd, PRESCAN_LENGTH));
    std::vector<CMetaSeen> vecHidden;
    for (size_t nPos = svPage.find('<'); nPos < nWindow; nPos = svPage.find('<', nPos + 1))
    {
        CMetaSeen meta;
        if (MetaOpensAt(svPage, nPos) && !scan.IsTokenStart(nScanOffset + nPos) &&
            ReadMetaAt(svPage, nPos, false, pfnDecodeReferences, meta))
            vecHidden.push_back(meta);
    }
    std::vector<const CMetaSeen*> vecTree;
    std::vector<const CMetaSeen*> vecChromium;
    for (const CMetaSeen& meta : vecMetas)
    {
        vecTree.push_back(&meta);
        if (meta.m_nPos < nWindow)
            vecChromium.push_back(&meta);
    }
    for (const CMetaSeen& meta : vecHidden)
        vecChromium.push_back(&meta);
    std::sort(vecChromium.begin(), vecChromium.end(),
              [](const CMetaSeen* p1, const CMetaSeen* p2) { return p1->m_nPos < p2->m_nPos; });

    // The HTML Standard's tree builder changes to the first set a <meta> it handles declares: surely one in
    // the head. Chromium takes the first its scanner reads: surely one in the head, or well inside the first
    // 1024 bytes, where both read the page alike.
    const CMetaSeen* pTreeDecider = nullptr;
    const CMetaSeen* pTreeOdd = nullptr;
    const CEncoding* pTree = FirstTaken(
        vecTree, [](const CMetaSeen& meta) { return meta.m_declares.m_pTreeBuilder; },
        [nHeadEnd](const CMetaSeen& meta) { return meta.m_nPos < nHeadEnd; }, pStandardStart, pTreeDecider,
        pTreeOdd);
    constexpr size_t SCANNER_SLACK = 8;
    const CMetaSeen* pChromiumDecider = nullptr;
    const CMetaSeen* pChromiumOdd = nullptr;
    const CEncoding* pChromium = FirstTaken(
        vecChromium, [](const CMetaSeen& meta) { return meta.m_declares.m_pPrescan; },
        [nHeadEnd, nApart](const CMetaSeen& meta)
        {
            return meta.m_bToken && meta.m_nPos < nApart &&
                   (meta.m_nPos < nHeadEnd || meta.m_nPos + SCANNER_SLACK < PRESCAN_LENGTH);
        },
        pChromiumStart, pChromiumDecider, pChromiumOdd);
    if (pTree == nullptr || pChromium == nullptr || pTree != pChromium)
    {
        const CMetaSeen* pOdd = pTree == nullptr ? pTreeOdd : pChromium == nullptr ? pChromiumOdd : nullptr;
        if (pOdd == nullptr)
            pOdd = pTree != pStandardStart ? pTreeDecider : pChromiumDecider;
        const CEncoding* pDeclared = pOdd == nullptr ? nullptr
                                     : pOdd->m_declares.m_pTreeBuilder != nullptr
                                         ? pOdd->m_declares.m_pTreeBuilder
                                         : pOdd->m_declares.m_pPrescan;
        settled.m_sDoubt =
            "Character set " + Named(pStandardStart) + " is not the one every browser settles on";
        if (pOdd != nullptr && pDeclared != nullptr)
            settled.m_sDoubt +=
                ": a <meta> at <" + std::to_string(pOdd->m_nPos) + "> declares " + Named(pDeclared);
        return settled;
    }
    // Chromium reads what it has before the <meta> in the set it started with: only bytes both sets read
    // alike (ASCII without the escape of ISO-2022-JP) come out the same however the page's bytes arrive.
    if (pChromium != pChromiumStart && pChromiumDecider != nullptr &&
        pChromiumDecider->m_nPos + SCANNER_SLACK >= PRESCAN_LENGTH)
    {
        bool bAlike = std::strcmp(pChromiumStart->m_pszName, "replacement") != 0;
        for (size_t i = 0; bAlike && i < pChromiumDecider->m_nEnd; ++i)
            bAlike = static_cast<unsigned char>(svPage[i]) < 0x80 && svPage[i] != '\x1B';
        if (!bAlike)
        {
            settled.m_sDoubt = "Character set " + Named(pChromium) + " of the <meta> at <" +
                               std::to_string(pChromiumDecider->m_nPos) +
                               "> is not the one every browser reads the bytes before it in";
            return settled;
        }
    }
    settled.m_pEncoding = pTree;
    settled.m_eSource = pTree == pStandardStart ? eStart : Source::LaterMeta;
    return settled;
}

const CEncoding& CEncodingSniffer::Sniff(std::string_view svPage, std::string_view svContentType,
                                         Source& eSource, PFN_DECODE_REFERENCES pfnDecodeReferences)
{
    const CEncoding* pEncoding = FromByteOrderMark(svPage);
    eSource = Source::ByteOrderMark;
    if (pEncoding == nullptr)
    {
        pEncoding = FromContentType(svContentType);
        eSource = Source::ContentType;
    }
    if (pEncoding == nullptr)
    {
        pEncoding = Prescan(svPage, pfnDecodeReferences);
        eSource = Source::Meta;
    }
    if (pEncoding == nullptr)
    {
        bool bUnsure = false;
        pEncoding = FromXmlDeclaration(svPage, bUnsure);
        eSource = Source::XmlDeclaration;
    }
    if (pEncoding == nullptr)
    {
        pEncoding = &CEncodingLabels::Utf8();
        eSource = Source::Default;
    }
    return *pEncoding;
}

const char* CEncodingSniffer::SourceName(Source eSource)
{
    switch (eSource)
    {
    case Source::ByteOrderMark:
        return "byte-order mark";
    case Source::ContentType:
        return "Content-Type";
    case Source::Meta:
        return "meta";
    case Source::XmlDeclaration:
        return "XML declaration";
    case Source::LaterMeta:
        return "meta the parser reads later";
    default:
        return "default";
    }
}
