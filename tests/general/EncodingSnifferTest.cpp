#include "general/EncodingSniffer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The start of a page whose head runs past the prescan's 1024 bytes: tags Chromium's scanner still takes
// for the head's.
std::string LongHead()
{
    return "<!DOCTYPE html><html><head><title>Mail</title><link rel=stylesheet href=\"/owa/" +
           std::string(1100, 'a') + ".css\">\n";
}
std::string NameOf(const CEncoding* pEncoding)
{
    return pEncoding != nullptr ? pEncoding->m_pszName : "(none)";
}

TEST(EncodingLabels, LabelsAreThoseBrowsersKnowInAnyCase)
{
    const struct
    {
        const char* m_pszLabel;
        const char* m_pszEncoding;
    } aCases[] = {
        {"utf-8", "utf-8"},
        {" UTF8\t", "utf-8"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"Latin1", "windows-1252"},
        {"gb2312", "gbk"},
        {"GB_2312", "gbk"},
        {"gb_2312-80", "gbk"},
        {"csiso58gb231280", "gbk"},
        {"chinese", "gbk"},
        {"gb18030", "gb18030"},
        {"big5-hkscs", "big5"},
        {"cn-big5", "big5"},
        {"x-x-big5", "big5"},
        {"Shift_JIS", "shift_jis"},
        {"windows-31j", "shift_jis"},
        {"ks_c_5601-1987", "euc-kr"},
        {"iso-2022-jp", "iso-2022-jp"},
        {"hz-gb-2312", "replacement"},
        {"iso-2022-kr", "replacement"},
        {"utf-16", "utf-16le"},
        {"iso-8859-8-i", "iso-8859-8-i"},
        {"koi8-ru", "koi8-u"},
        {"x-user-defined", "x-user-defined"},
        // Names ICU knows but browsers do not are no labels.
        {"ibm-943", "(none)"},
        {"utf-7", "(none)"},
        {"x-mac-hebrew", "(none)"},
        {"replacement", "(none)"},
        {"utf 8", "(none)"},
        {"", "(none)"},
        {"windows-1252windows-1252windows-1252", "(none)"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(NameOf(CEncodingLabels::Find(c.m_pszLabel)), c.m_pszEncoding) << c.m_pszLabel;
}

// Each encoding reads through the converter nearest to what browsers make of its bytes.
TEST(EncodingLabels, EncodingsMapToTheNearestConverter)
{
    const struct
    {
        const char* m_pszLabel;
        const char* m_pszIcu;
    } aCases[] = {
        {"gb_2312", "windows-936"},     {"big5-hkscs", "ibm-1375_P100-2008"},
        {"sjis", "ibm-943_P15A-2003"},  {"euc-kr", "windows-949"},
        {"iso-8859-1", "windows-1252"}, {"iso-8859-9", "windows-1254"},
        {"tis-620", "windows-874"},     {"hz-gb-2312", ""},
        {"utf-16be", "UTF-16BE"},       {"iso-2022-jp", "ISO-2022-JP"},
    };
    for (const auto& c : aCases)
    {
        const CEncoding* pEncoding = CEncodingLabels::Find(c.m_pszLabel);
        ASSERT_NE(pEncoding, nullptr) << c.m_pszLabel;
        EXPECT_STREQ(pEncoding->m_pszIcuName, c.m_pszIcu) << c.m_pszLabel;
    }
}

TEST(EncodingSniffer, ContentTypeIsReadAsAMimeType)
{
    const struct
    {
        const char* m_pszHeader;
        const char* m_pszEncoding;
    } aCases[] = {
        {"text/html; charset=shift_jis", "shift_jis"},
        {"Content-Type: text/html; CHARSET=ISO-8859-1", "windows-1252"},
        {"text/html; x-charset=utf-8; charset=shift_jis", "shift_jis"},
        {"text/html;charset=\"big5\"", "big5"},
        {"text/html; charset=\"sh\\ift_jis\"; x=y", "shift_jis"},
        {"text/html; charset = utf-8", "(none)"}, // the name is "charset "
        {"text/html; charset=euc-kr ; q=1", "euc-kr"},
        {"text/html; charset=big5; charset=utf-8", "big5"},
        {"text/html; charset=ibm-943", "(none)"},
        {"text/html; charset=utf-7", "(none)"},
        {"text/html; charset=", "(none)"},
        {"text/html", "(none)"},
        {"charset=utf-8", "(none)"}, // no MIME type
        {"text/html; charset=utf-8\r\nX-Other: charset=big5", "utf-8"},
        {"", "(none)"},
        // More than one media type, or two headers joined: the Fetch Standard's "extract a MIME type".
        {"text/html; charset=utf-8, text/html; charset=iso-2022-jp", "iso-2022-jp"},
        {"text/html; charset=gbk, text/html", "gbk"},
        {"text/html; charset=gbk, TEXT/HTML; x=y", "gbk"},
        {"text/html; charset=gbk, text/plain", "(none)"},
        {"text/html; charset=gbk, */*", "gbk"},
        {"text/html; charset=gbk, nonsense", "gbk"},
        {"text/html; charset=\"big5, x\", text/html", "(none)"}, // the name is "big5, x"
        {"text/html; charset=\"big5\\\", x\", text/plain; charset=euc-kr", "euc-kr"},
        {"text/plain; charset=euc-kr,text/html;charset=big5", "big5"},
        // The charset of the first of a run of one type is kept, a later one's notwithstanding.
        {"text/html; charset=gbk, text/html; charset=big5, text/html", "gbk"},
        {"text/html; charset=utf-8, ", "utf-8"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(NameOf(CEncodingSniffer::FromContentType(c.m_pszHeader)), c.m_pszEncoding) << c.m_pszHeader;
}

TEST(EncodingSniffer, MetaContentNamesItsCharsetAsBrowsersExtractIt)
{
    const struct
    {
        const char* m_pszContent;
        const char* m_pszEncoding;
    } aCases[] = {
        {"text/html; charset=shift_jis", "shift_jis"},
        {"text/html; charset; charset=shift_jis", "shift_jis"},
        {"text/html; CHARSET = 'euc-kr' ", "euc-kr"},
        {"text/html; charset=\"big5", "(none)"},
        {"text/html; charset=gb2312;x", "gbk"},
        {"text/html; charset&#61;big5", "(none)"},
        {"text/html; charset=", "(none)"},
        {"text/html", "(none)"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(NameOf(CEncodingSniffer::FromMetaContent(c.m_pszContent)), c.m_pszEncoding)
            << c.m_pszContent;
}

TEST(EncodingSniffer, PrescanFindsTheMetaBrowsersFind)
{
    const struct
    {
        std::string m_strPage;
        const char* m_pszEncoding;
    } aCases[] = {
        {"<html><head><meta charset=shift_jis></head>", "shift_jis"},
        {"<meta charset=\"EUC-KR\"><html><head></head>", "euc-kr"},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=big5\">", "big5"},
        {"<meta content=\"text/html; charset; charset=shift_jis\" http-equiv=content-type>", "shift_jis"},
        // A content without http-equiv declares nothing.
        {"<meta name=x content=\"charset=shift_jis\"><meta charset=big5>", "big5"},
        {"<meta name=x content=\"charset=shift_jis\">", "(none)"},
        {"<meta http-equiv=content-type content=\"text/html; charset&#61;big5\">", "(none)"},
        {"<!-- <meta charset=big5> --><meta charset=gbk>", "gbk"},
        {"<!--><meta charset=big5>", "big5"},
        {"<p title='<meta charset=big5>'><meta charset=euc-jp>", "euc-jp"},
        {"<script>x='<meta charset=big5>'</script>", "big5"}, // the prescan knows no scripts
        {"<meta charset=utf-16le>", "utf-8"},
        {"<meta charset=x-user-defined>", "windows-1252"},
        {"<meta charset=ibm-943><meta charset=shift_jis>", "shift_jis"},
        {"<meta charset=utf-7>", "(none)"},
        {"<meta charset=big5 charset=gbk>", "big5"},
        {"<meta/charset=euc-kr>", "euc-kr"},
        {"<metacharset=big5>", "(none)"},
        {"<meta charset=big5", "(none)"}, // the bytes end inside the tag
        {std::string(1020, ' ') + "<meta charset=big5>", "(none)"},
        {std::string(990, ' ') + "<meta charset=big5>", "big5"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(NameOf(CEncodingSniffer::Prescan(c.m_strPage)), c.m_pszEncoding) << c.m_strPage;
}

TEST(EncodingSniffer, TheMarkThenTheHeaderThenTheMetaThenUtf8)
{
    const struct
    {
        std::string m_strPage;
        const char* m_pszContentType;
        const char* m_pszEncoding;
        CEncodingSniffer::Source m_eSource;
    } aCases[] = {
        {"\xEF\xBB\xBF<meta charset=big5>", "text/html; charset=shift_jis", "utf-8",
         CEncodingSniffer::Source::ByteOrderMark},
        {"\xFF\xFE<\0h\0", "text/html; charset=utf-8", "utf-16le", CEncodingSniffer::Source::ByteOrderMark},
        {"\xFE\xFF\0<", "text/html", "utf-16be", CEncodingSniffer::Source::ByteOrderMark},
        {"<meta charset=big5>", "text/html; charset=shift_jis", "shift_jis",
         CEncodingSniffer::Source::ContentType},
        {"<meta charset=big5>", "text/html; charset=ibm-943", "big5", CEncodingSniffer::Source::Meta},
        {"<html>", "text/html; charset=x-no-such-set", "utf-8", CEncodingSniffer::Source::Default},
        {"", "", "utf-8", CEncodingSniffer::Source::Default},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszContentType);
        CEncodingSniffer::Source eSource = CEncodingSniffer::Source::Default;
        EXPECT_STREQ(CEncodingSniffer::Sniff(c.m_strPage, c.m_pszContentType, eSource).m_pszName,
                     c.m_pszEncoding);
        EXPECT_EQ(eSource, c.m_eSource);
    }
}

// Browsers combine several media types in different ways: where those name different sets, no reading is
// sure.
TEST(EncodingSniffer, MediaTypesThatNameDifferentSetsAreFound)
{
    const struct
    {
        const char* m_pszHeader;
        bool m_bDiffer;
    } aCases[] = {
        {"text/html; charset=utf-8, text/html; charset=iso-2022-jp", true},
        {"text/html; charset=iso-2022-jp, text/html; charset=utf-8", true},
        {"text/html; charset=utf-8, text/html; charset=UTF8", false},
        {"text/html; charset=latin1, text/html; charset=windows-1252", false},
        {"text/html; charset=utf-8, text/plain", false},
        {"text/html; charset=utf-8, text/html; charset=no-such-set", true},
        // A value the Fetch Standard does not read as a MIME type may be read by a laxer reader.
        {"text/html; charset=utf-8, text/html(x); charset=big5", true},
        {"text/html; charset=utf-8", false},
        {"text/html; charset=\"utf-8, big5\"", false},
    };
    for (const auto& c : aCases)
    {
        std::string sFirst;
        std::string sOther;
        EXPECT_EQ(CEncodingSniffer::ContentTypeCharSetsDiffer(c.m_pszHeader, sFirst, sOther), c.m_bDiffer)
            << c.m_pszHeader;
    }
}

TEST(EncodingSniffer, XmlDeclarationAtThePagesStart)
{
    const struct
    {
        std::string m_strPage;
        const char* m_pszEncoding;
        bool m_bUnsure;
    } aCases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><html>", "windows-1252", false},
        {"<?xml version='1.0' encoding = 'Shift_JIS' ?>", "shift_jis", false},
        {"<?xml encoding=\"utf-16\"?>", "utf-8", false},
        {"<?xml version=\"1.0\"?><meta charset=big5>", "(none)", false},
        {"<?xml ENCODING=\"big5\"?>", "(none)", false},
        {"<?xml encoding=big5?>", "(none)", false},
        {"<?xml version=\"1.0\" encoding=\"no-such-set\"?>", "(none)", false},
        {" <?xml encoding=\"big5\"?>", "(none)", false},
        {"<?XML encoding=\"big5\"?>", "(none)", false},
        {"<html><?xml encoding=\"big5\"?>", "(none)", false},
        {std::string("<\0?\0x\0m\0l\0", 10), "utf-16le", false},
        {std::string("\0<\0?\0x\0m\0l", 10), "utf-16be", false},
        // The declaration's end only after the prescan's bytes: Chromium still reads it, the Standard not.
        {"<?xml encoding=\"big5\"" + std::string(1100, ' ') + "?>", "(none)", true},
        {"<?xml encoding=\"big5\"" + std::string(1100, ' '), "(none)", false},
        // Chromium skips bytes from 0x80 up before the "=", the Standard does not.
        {"<?xml encoding\xA0=\"big5\"?>", "(none)", true},
    };
    for (const auto& c : aCases)
    {
        bool bUnsure = false;
        EXPECT_EQ(NameOf(CEncodingSniffer::FromXmlDeclaration(c.m_strPage, bUnsure)), c.m_pszEncoding)
            << c.m_strPage;
        EXPECT_EQ(bUnsure, c.m_bUnsure) << c.m_strPage;
    }
}

// Where the set is tentative, the HTML Standard's parser changes to the set of the first <meta> its tree
// builder handles, and Chromium to that of the first its scanner reads in the head or the first 1024 bytes.
// The set is the one both end with, or none.
TEST(EncodingSniffer, TheSetBrowsersSettleOnOrNone)
{
    using Source = CEncodingSniffer::Source;
    const std::string strHead = LongHead();
    const std::string strBody = "<body><p>R\xE9sum\xE9.xls</p></body></html>";
    const char* const UNSURE = "(unsure)";
    const struct
    {
        const char* m_pszWhat;
        std::string m_strPage;
        const char* m_pszContentType;
        const char* m_pszEncoding;
        Source m_eSource;
    } aCases[] = {
        {"a later <meta> in the head", strHead + "<meta charset=windows-1252></head>" + strBody, "text/html",
         "windows-1252", Source::LaterMeta},
        {"a later http-equiv in the head",
         strHead + "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\"></head>" +
             strBody,
         "text/html", "windows-1252", Source::LaterMeta},
        {"after an object and a script of the head",
         strHead + "<object></object><script>x='</head>'</script><meta charset=windows-1252>" + strBody, "",
         "windows-1252", Source::LaterMeta},
        {"a name no browser knows, then a later <meta>",
         strHead + "<meta charset=x-no-such-set><meta charset=windows-1252></head>" + strBody, "text/html",
         "windows-1252", Source::LaterMeta},
        {"the first of two later ones", strHead + "<meta charset=koi8-r><meta charset=gbk></head>" + strBody,
         "text/html", "koi8-r", Source::LaterMeta},
        {"a later <meta> of the set read already", strHead + "<meta charset=utf-8></head>" + strBody,
         "text/html", "utf-8", Source::Default},
        {"a later ISO-2022-JP", strHead + "<meta charset=iso-2022-jp></head>" + strBody, "text/html",
         "iso-2022-jp", Source::LaterMeta},
        // Chromium reads what came before the <meta> in the set it had: only ASCII reads alike.
        {"bytes beyond ASCII before a later <meta>",
         "<html><head><title>R\xE9sum\xE9</title>" + strHead.substr(6) + "<meta charset=windows-1252>" +
             strBody,
         "text/html", UNSURE, Source::Default},
        {"an escape before a later <meta>",
         "<html><head><title>\x1B$B</title>" + strHead.substr(6) + "<meta charset=windows-1252>" + strBody,
         "text/html", UNSURE, Source::Default},
        // Past the head, Chromium's scanner has stopped; the Standard's tree builder still handles it.
        {"a later <meta> after </head>", strHead + "</head><meta charset=windows-1252>" + strBody,
         "text/html", UNSURE, Source::Default},
        {"a later <meta> in the body", strHead + "</head><body><p>x<meta charset=windows-1252>" + strBody,
         "text/html", UNSURE, Source::Default},
        {"a later <meta> in a template",
         strHead + "<template><meta charset=windows-1252></template>" + strBody, "text/html", UNSURE,
         Source::Default},
        // Chromium's scanner reads a noscript's text as markup, the tree builder of a page with scripts not.
        {"a later <meta> in a noscript",
         strHead + "<noscript><meta charset=windows-1252></noscript>" + strBody, "text/html", UNSURE,
         Source::Default},
        {"a later <meta> after a noscript that may hide the head's end",
         strHead + "<noscript><!--</noscript><body>--></noscript></head>" + strBody + "<meta charset=gbk>",
         "text/html", UNSURE, Source::Default},
        // A tag in a noscript's text ends the head for Chromium's scanner: a later <meta> after it is read by
        // the tree builder only.
        {"a later <meta> after a noscript with a tag of the body",
         strHead + "<noscript><img src=x></noscript><meta charset=windows-1252></head>" + strBody,
         "text/html", UNSURE, Source::Default},
        {"a noscript of the head, then a later <meta> the same",
         strHead + "<noscript>x</noscript><meta charset=utf-8>" + strBody, "text/html", "utf-8",
         Source::Default},
        // Read by neither.
        {"a later <meta> in a comment", strHead + "<!-- <meta charset=windows-1252> --></head>" + strBody,
         "text/html", "utf-8", Source::Default},
        {"a later <meta> in a script", strHead + "<script>s='<meta charset=windows-1252>'</script>" + strBody,
         "text/html", "utf-8", Source::Default},
        {"a later <meta> in an attribute value",
         strHead + "<link title='<meta charset=windows-1252>'>" + strBody, "text/html", "utf-8",
         Source::Default},
        {"a <meta> the page ends inside", strHead + "<meta charset=windows-1252", "text/html", "utf-8",
         Source::Default},
        // The tree builder reads the http-equiv when the charset names no set, the prescan and Chromium not.
        {"a charset of no set and an http-equiv",
         strHead + "<meta charset=x-no-such-set http-equiv=content-type content=\"charset=windows-1252\">" +
             strBody,
         "text/html", UNSURE, Source::Default},
        // The first <meta> of the head settles it for both; a mail body's own comes too late.
        {"the page's own <meta>, then a mail body's",
         "<html><head><meta charset=utf-8></head><body>" + std::string(1100, 'x') + "<meta charset=gbk>" +
             strBody,
         "text/html", "utf-8", Source::Meta},
        {"a <meta> of the first bytes after the head",
         "<html><head></head><body><meta charset=windows-1252>" + strBody, "text/html", "windows-1252",
         Source::Meta},
        // The prescan reads a title's text, the tokenizer of both browsers not.
        {"a <meta> in the title", "<html><head><title><meta charset=windows-1252></title></head>" + strBody,
         "text/html", UNSURE, Source::Default},
        // An SVG's CDATA section is a bogus comment to Chromium's scanner.
        {"a <meta> in a CDATA section", "<svg><![CDATA[ > <meta charset=gbk> ]]></svg>" + strBody,
         "text/html", UNSURE, Source::Default},
        {"an XML declaration", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><html>" + strBody,
         "text/html", "windows-1252", Source::XmlDeclaration},
        {"an XML declaration and a <meta>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><meta charset=gbk>" + strBody, "text/html", "gbk",
         Source::Meta},
        {"an XML declaration and a later <meta>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + strHead + "<meta charset=gbk>" + strBody,
         "text/html", "gbk", Source::LaterMeta},
        {"an XML declaration of UTF-16", std::string("<\0?\0x\0m\0l\0", 10), "text/html", "utf-16le",
         Source::XmlDeclaration},
        {"an XML declaration that ends late",
         "<?xml encoding=\"big5\"" + std::string(1100, ' ') + "?>" + strBody, "text/html", UNSURE,
         Source::Default},
        // The Content-Type, and the byte-order mark, leave nothing to change.
        {"a charset in the Content-Type", strHead + "<meta charset=windows-1252>" + strBody,
         "text/html; charset=utf-8", "utf-8", Source::ContentType},
        {"a byte-order mark", "\xEF\xBB\xBF" + strHead + "<meta charset=windows-1252>" + strBody, "text/html",
         "utf-8", Source::ByteOrderMark},
        {"two media types of two sets", strBody, "text/html; charset=utf-8, text/html; charset=iso-2022-jp",
         UNSURE, Source::Default},
        {"two headers of one set, joined", strBody, "text/html; charset=utf-8, text/html; charset=utf-8",
         "utf-8", Source::ContentType},
        {"a charset, then another type", "<meta charset=gbk>" + strBody,
         "text/html; charset=big5, text/plain", "gbk", Source::Meta},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszWhat);
        CTokenScan scan;
        scan.Scan(c.m_strPage.data(), 0, c.m_strPage.size());
        const CEncodingSniffer::CSettled settled =
            CEncodingSniffer::Settle(c.m_strPage, c.m_pszContentType, scan, 0);
        if (std::string(c.m_pszEncoding) == UNSURE)
        {
            EXPECT_EQ(settled.m_pEncoding, nullptr) << NameOf(settled.m_pEncoding);
            EXPECT_NE(settled.m_sDoubt.find("is not the one every browser"), std::string::npos)
                << settled.m_sDoubt;
            continue;
        }
        EXPECT_EQ(NameOf(settled.m_pEncoding), c.m_pszEncoding) << settled.m_sDoubt;
        EXPECT_EQ(settled.m_eSource, c.m_eSource);
    }
}

// The page's scan may start past the data's start (a separate HTML start): the sniffer's positions are the
// page's own.
TEST(EncodingSniffer, ThePageMayStartInsideTheScannedText)
{
    const std::string strPrefix = "HTTP/1.1 200 OK\r\n\r\n<meta charset=big5>";
    const std::string strPage = LongHead() + "<meta charset=windows-1252></head><body>x</body>";
    const std::string strText = strPrefix + strPage;
    CTokenScan scan;
    scan.Scan(strText.data(), strPrefix.size(), strText.size());
    const CEncodingSniffer::CSettled settled =
        CEncodingSniffer::Settle(strPage, "text/html", scan, strPrefix.size());
    EXPECT_EQ(NameOf(settled.m_pEncoding), "windows-1252") << settled.m_sDoubt;
}

// Each source names itself in the worker's trace.
TEST(EncodingSniffer, SourcesHaveNames)
{
    EXPECT_STREQ(CEncodingSniffer::SourceName(CEncodingSniffer::Source::XmlDeclaration), "XML declaration");
    EXPECT_STREQ(CEncodingSniffer::SourceName(CEncodingSniffer::Source::LaterMeta),
                 "meta the parser reads later");
}
} // namespace
