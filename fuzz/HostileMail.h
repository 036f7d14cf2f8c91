// A generator of hostile mail bodies, written into a sample page around the places its rewriter reads, driven
// by bytes (a fuzzer's input, or a seeded generator's). A sender writes the body; OWA's template around it is
// the sample page. The pieces mix what makes a tokenizer without tree construction read a page otherwise
// than the browser: SVG and MathML with their integration points and breakout tags, CDATA, templates,
// tables, select, every raw-text and RCDATA element, comments of every ending, charset declarations, and
// fake copies of what the rewriters look for (the body's end, attachment lists and spans, hidden inputs,
// embedded items, the template comment).
//
// Input: byte 0 picks the page, byte 1 the Content-Type and a cut (bits 0-1: no cut, or the page cut after
// the fraction of byte 2 or byte 2 and 3 give); the rest is up to four fragments split at 0xFF, each a byte
// that picks its place and then its program: a byte below the count of pieces writes that piece, a byte
// above writes that many bytes of the input as they stand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HostileMail
{

inline constexpr std::string_view kPieces[] = {
    // Foreign content and its integration points.
    "<svg>",
    "</svg>",
    "<math>",
    "</math>",
    "<foreignObject>",
    "</foreignObject>",
    "<desc>",
    "</desc>",
    "<title>",
    "</title>",
    "<annotation-xml encoding=\"text/html\">",
    "<annotation-xml>",
    "</annotation-xml>",
    "<annotation-xml encoding=application/xhtml+xml>",
    "<mi>",
    "<mtext>",
    "<mglyph>",
    "<malignmark>",
    "<svg/>",
    "<math><mi>",
    "<svg><desc><svg>",
    "<font color=red>",
    "<font>",
    "<img/>",
    "<br/>",
    "</br>",
    "</p>",
    "<p>",
    "<b>",
    "</b>",
    "<i>",
    "<s>",
    "</s>",
    "<a href=\"#\">",
    "</a>",
    // CDATA, comments, processing instructions and doctype.
    "<![CDATA[",
    "]]>",
    "<!--",
    "-->",
    "--!>",
    "<!-->",
    "<!--->",
    "<?xml version=\"1.0\"?>",
    "<!DOCTYPE html>",
    "<!x>",
    // Templates, tables and select.
    "<template>",
    "</template>",
    "<table>",
    "</table>",
    "<tr>",
    "<td>",
    "</td>",
    "<caption>",
    "<colgroup>",
    "<select>",
    "</select>",
    "<option>",
    "<optgroup>",
    "<input>",
    "<keygen>",
    "<textarea>",
    "</textarea>",
    // Raw text and RCDATA.
    "<script>",
    "</script>",
    "</script/>",
    "<script><!--",
    "<style>",
    "</style>",
    "<xmp>",
    "</xmp>",
    "<iframe>",
    "</iframe>",
    "<noembed>",
    "</noembed>",
    "<noframes>",
    "</noframes>",
    "<noscript>",
    "</noscript>",
    "<plaintext>",
    "<title>",
    "</title>",
    // Charset declarations.
    "<meta charset=\"windows-1252\">",
    "<meta charset=iso-2022-jp>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">",
    "<meta charset=utf-8>",
    // What the rewriters look for, as a sender can fake it.
    "</body>",
    "</BODY>",
    "<body>",
    "</html>",
    "</head>",
    "<head>",
    "<html>",
    "<div id=\"divAtch\">",
    "<div id=divAtt>",
    "</div>",
    "<span id=\"spnAtmt\" level=\"3\" _attid=\"Z\" title=\"t.exe\"><a id=\"lnkAtmt\" "
    "href=\"#\">t.exe</a></span>",
    "<span id=spnAtmt level=1>",
    "</span>",
    "<span class=\"wvsn\">[x]</span>",
    "<a id=\"lnkAtmt\" href=\"#\" title=\"n\" onclick=\"opnEmb(this)\">",
    "<input type=\"hidden\" name=\"hidid\" value=\"V\">",
    "<!-- OwaPage = ASP.forms_premium_readmessage_aspx -->",
    "<!-- OwaPage = ASP.forms_basic_basicreadmessage_aspx -->",
    "<img src=x onerror=alert(1)>",
    // Values and characters that end or begin something.
    "<p title=\"",
    "<p title='",
    "<p title=",
    "\"",
    "'",
    ">",
    "<",
    "</",
    "&",
    "&amp;",
    "&lt;",
    "=",
    " ",
    "\n",
    "\r\n",
    std::string_view("\0", 1),
    "\t",
    "/",
    "-",
    "!",
    "?",
    "x",
    "\xE2\x80\x8E",
    "\xC3\xA9",
};
inline constexpr size_t PIECE_COUNT = sizeof(kPieces) / sizeof(kPieces[0]);
static_assert(PIECE_COUNT < 0xFF, "a piece's byte must stay below 0xFF");

// The places of a page a rewriter reads: its head and title, the template comment, the body's end,
// attachment lists and spans, hidden inputs, embedded items; before or after each of their openings.
inline std::vector<size_t> Anchors(const std::string& strPage)
{
    static constexpr std::string_view kOpenings[] = {
        "<title",       "</title", "<head",   "</head",       "<body",     "</body",  "</html",
        "<!-- OwaPage", "-->",     "divAtch", "divAtt",       "spnAtmt",   "lnkAtmt", "wvsn",
        "hidden",       "_qs=",    "opnEmb",  "onClkEmbItem", "<textarea", "<table",  "<script",
        "</script",     "<form",   "<input",  "<img",         "<a ",
    };
    std::vector<size_t> vecAt;
    for (const std::string_view opening : kOpenings)
    {
        for (size_t n = strPage.find(opening); n != std::string::npos; n = strPage.find(opening, n + 1))
        {
            // The start of the tag around the opening, and the end of it.
            const size_t nOpen = strPage.rfind('<', n);
            vecAt.push_back(nOpen == std::string::npos ? n : nOpen);
            const size_t nClose = strPage.find('>', n);
            if (nClose != std::string::npos)
                vecAt.push_back(nClose + 1);
        }
    }
    return vecAt;
}

struct SMail
{
    size_t m_nPage = 0;
    bool m_bCharsetInHeader = true;
    std::string m_strPage;
};

// The page the bytes write: the sample page with the fragments put in at their places (each place taken in
// the page as it was, the later ones first so that the earlier places stay where they were), then cut.
inline SMail Write(const uint8_t* pData, size_t nSize, const std::vector<std::string>& vecSamples)
{
    SMail mail;
    if (nSize < 2 || vecSamples.empty())
        return mail;
    mail.m_nPage = pData[0] % vecSamples.size();
    const std::string& strSample = vecSamples[mail.m_nPage];
    mail.m_bCharsetInHeader = (pData[1] & 4) == 0;
    const unsigned uCut = pData[1] & 3;
    size_t n = 2;
    size_t nCutAt = 0;
    if (uCut != 0 && n < nSize)
    {
        nCutAt = pData[n++];
        if (uCut >= 2 && n < nSize)
            nCutAt = nCutAt << 8 | pData[n++];
    }
    struct SFragment
    {
        size_t nAt;
        std::string strText;
    };
    std::vector<SFragment> vecFragments;
    const std::vector<size_t> vecAnchors = Anchors(strSample);
    std::vector<size_t> vecTags;
    for (size_t i = 0; i < strSample.size(); ++i)
    {
        if (strSample[i] == '<')
            vecTags.push_back(i);
    }
    while (n < nSize && vecFragments.size() < 4)
    {
        const uint8_t bPlace = pData[n++];
        SFragment fragment;
        if (bPlace < 128 && !vecAnchors.empty())
            fragment.nAt = vecAnchors[bPlace % vecAnchors.size()];
        else if (!vecTags.empty())
            fragment.nAt = vecTags[(bPlace & 127) * vecTags.size() / 128];
        else
            fragment.nAt = strSample.size() * (bPlace & 127) / 128;
        while (n < nSize && pData[n] != 0xFF)
        {
            const uint8_t b = pData[n++];
            if (b < PIECE_COUNT)
            {
                fragment.strText += kPieces[b];
                continue;
            }
            const size_t nRaw = std::min<size_t>(static_cast<size_t>(b - PIECE_COUNT) + 1, nSize - n);
            for (size_t i = 0; i < nRaw; ++i)
            {
                if (pData[n + i] != 0xFF)
                    fragment.strText += static_cast<char>(pData[n + i]);
            }
            n += nRaw;
        }
        ++n; // the separator
        vecFragments.push_back(std::move(fragment));
    }
    // Later places first, so each goes in where it was picked in the sample.
    std::stable_sort(vecFragments.begin(), vecFragments.end(),
                     [](const SFragment& a, const SFragment& b) { return a.nAt > b.nAt; });
    mail.m_strPage = strSample;
    for (const SFragment& fragment : vecFragments)
        mail.m_strPage.insert(fragment.nAt, fragment.strText);
    if (uCut != 0)
    {
        const size_t nScale = uCut >= 2 ? 65536 : 256;
        mail.m_strPage.resize(mail.m_strPage.size() * nCutAt / nScale);
    }
    return mail;
}

} // namespace HostileMail
