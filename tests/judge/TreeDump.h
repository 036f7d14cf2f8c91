// gumbo's tree of a page in the canonical dump that tests/browser/treedump.mjs writes for parse5's, so that
// the two parsers the tree judge leans on can be held against each other line by line (treedump.mjs says
// the format). Also the reading of bytes as UTF-8 that a browser does (the Encoding Standard's decoder), so
// that both parsers get the same characters.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TreeDump
{

// The bytes as the Encoding Standard's UTF-8 decoder reads them, written as UTF-8 again: each maximal
// invalid subpart becomes one U+FFFD, a leading byte-order mark goes.
inline std::string AsUtf8(const std::string& strBytes)
{
    static const std::string REPLACEMENT = "\xEF\xBF\xBD";
    std::string strOut;
    size_t i = strBytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < strBytes.size())
    {
        const auto b = static_cast<unsigned char>(strBytes[i]);
        size_t nNeeded = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (b < 0x80)
        {
            strOut += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF)
            nNeeded = 1;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            nNeeded = 2;
            lower = b == 0xE0 ? 0xA0 : 0x80;
            upper = b == 0xED ? 0x9F : 0xBF;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            nNeeded = 3;
            lower = b == 0xF0 ? 0x90 : 0x80;
            upper = b == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            strOut += REPLACEMENT;
            ++i;
            continue;
        }
        size_t n = 1;
        for (; n <= nNeeded && i + n < strBytes.size(); ++n)
        {
            const auto c = static_cast<unsigned char>(strBytes[i + n]);
            if (c < (n == 1 ? lower : 0x80) || c > (n == 1 ? upper : 0xBF))
                break;
        }
        if (n == nNeeded + 1)
            strOut.append(strBytes, i, n);
        else
            strOut += REPLACEMENT;
        i += n;
    }
    return strOut;
}

inline std::string Escape(const char* pText, size_t nLength)
{
    std::string strOut;
    for (size_t i = 0; i < nLength; ++i)
    {
        const auto c = static_cast<unsigned char>(pText[i]);
        if (c == '\\')
            strOut += "\\\\";
        else if (c == '\n')
            strOut += "\\n";
        else if (c == '\r')
            strOut += "\\r";
        else if (c == '\t')
            strOut += "\\t";
        else if (c < 0x20 || c == 0x7F)
        {
            char acHex[8];
            std::snprintf(acHex, sizeof(acHex), "\\x%02x", c);
            strOut += acHex;
        }
        else
            strOut += static_cast<char>(c);
    }
    return strOut;
}

inline std::string Escape(const std::string& strText)
{
    return Escape(strText.data(), strText.size());
}

// An element's local name as the Standard gives it: lower case, an SVG element's in its camel case.
inline std::string ElementName(const GumboElement& element)
{
    std::string strName;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        strName = gumbo_normalized_tagname(element.tag);
    else
    {
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        for (size_t i = 0; i < piece.length; ++i)
            strName += static_cast<char>(std::tolower(static_cast<unsigned char>(piece.data[i])));
    }
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG)
    {
        const GumboStringPiece piece{strName.data(), strName.size()};
        if (const char* pszAdjusted = gumbo_normalize_svg_tagname(&piece))
            strName = pszAdjusted;
    }
    return strName;
}

inline void DumpChildren(const GumboVector& children, int nDepth, std::vector<std::string>& vecLines);

inline void DumpElement(const GumboNode* pNode, int nDepth, std::vector<std::string>& vecLines)
{
    const GumboElement& element = pNode->v.element;
    const std::string strPad = "| " + std::string(static_cast<size_t>(nDepth) * 2, ' ');
    const char* pszNamespace = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? "svg "
                               : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? "math "
                                                                                 : "";
    vecLines.push_back(strPad + "<" + pszNamespace + ElementName(element) + ">");
    std::vector<std::string> vecAttrs;
    for (unsigned i = 0; i < element.attributes.length; ++i)
    {
        const auto* pAttr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        std::string strName = pAttr->name;
        std::string strPrefix;
        if (pAttr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
        {
            strPrefix = pAttr->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK ? "xlink "
                        : pAttr->attr_namespace == GUMBO_ATTR_NAMESPACE_XML ? "xml "
                                                                            : "xmlns ";
            const size_t nColon = strName.find(':');
            if (nColon != std::string::npos)
                strName.erase(0, nColon + 1);
        }
        vecAttrs.push_back(strPrefix + strName + "=\"" + Escape(pAttr->value) + "\"");
    }
    std::sort(vecAttrs.begin(), vecAttrs.end());
    for (const std::string& strAttr : vecAttrs)
        vecLines.push_back(strPad + "  " + strAttr);
    if (pNode->type == GUMBO_NODE_TEMPLATE)
    {
        vecLines.push_back(strPad + "  content");
        DumpChildren(element.children, nDepth + 2, vecLines);
    }
    else
        DumpChildren(element.children, nDepth + 1, vecLines);
}

inline void DumpChildren(const GumboVector& children, int nDepth, std::vector<std::string>& vecLines)
{
    const std::string strPad = "| " + std::string(static_cast<size_t>(nDepth) * 2, ' ');
    std::string strText;
    bool bText = false;
    const auto Flush = [&]()
    {
        if (bText)
            vecLines.push_back(strPad + "\"" + Escape(strText) + "\"");
        strText.clear();
        bText = false;
    };
    for (unsigned i = 0; i < children.length; ++i)
    {
        const auto* pNode = static_cast<const GumboNode*>(children.data[i]);
        switch (pNode->type)
        {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // A CDATA section is text in the Standard's tree, one with the text around it.
            strText += pNode->v.text.text;
            bText = true;
            break;
        case GUMBO_NODE_COMMENT:
            Flush();
            vecLines.push_back(strPad + "<!-- " + Escape(pNode->v.text.text) + " -->");
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            Flush();
            DumpElement(pNode, nDepth, vecLines);
            break;
        default:
            break;
        }
    }
    Flush();
}

// The dump of the tree gumbo builds of strText (valid UTF-8), without the "#page" line.
inline std::vector<std::string> Dump(const std::string& strText)
{
    GumboOutput* pOutput = gumbo_parse_with_options(&kGumboDefaultOptions, strText.data(), strText.size());
    const GumboDocument& document = pOutput->document->v.document;
    std::vector<std::string> vecLines;
    vecLines.push_back(std::string("#mode ") +
                       (document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS           ? "quirks"
                        : document.doc_type_quirks_mode == GUMBO_DOCTYPE_LIMITED_QUIRKS ? "limited-quirks"
                                                                                        : "no-quirks"));
    if (document.has_doctype)
    {
        const std::string strPublic = document.public_identifier;
        const std::string strSystem = document.system_identifier;
        vecLines.push_back("| <!DOCTYPE " + Escape(document.name) +
                           (strPublic.empty() && strSystem.empty()
                                ? std::string()
                                : " \"" + Escape(strPublic) + "\" \"" + Escape(strSystem) + "\"") +
                           ">");
    }
    DumpChildren(document.children, 0, vecLines);
    gumbo_destroy_output(&kGumboDefaultOptions, pOutput);
    return vecLines;
}

} // namespace TreeDump
