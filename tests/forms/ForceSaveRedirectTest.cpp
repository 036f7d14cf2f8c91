#include "forms/DLFormFactory.h"
#include "forms/DocumentViewForceSaveErrorForm.h"
#include "tests/forms/DocViewTestSupport.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// The response the redirect must be, written out apart from the worker.
std::string Redirect(const std::string& strLocation, const std::string& strBodyHref)
{
    const std::string strBody = "<head><title>Document Moved</title></head><body><h1>Object Moved</h1>This "
                                "document may be found <a HREF=\"" +
                                strBodyHref + "\">here</a></body>";
    return "HTTP/1.1 302 Object Moved\r\nLocation:" + strLocation +
           "\r\nContent-Length:" + std::to_string(strBody.size()) +
           "\r\nConnection: close\r\nX-KSProduct: DL_SW\r\nPragma: no-cache\r\nCache-control: "
           "no-cache\r\nCache-control: must-revalidate\r\nCache-control: max-age=0\r\nCache-control: "
           "no-store\r\nCache-control: private\r\nCache-control: proxy-revalidate\r\nCache-control: "
           "s-maxage=0\r\nContent-Type: text/html\r\n\r\n" +
           strBody;
}

std::string ErrorPage(const std::string& strHref)
{
    return "<!-- OwaPage = ASP.auth_error_aspx -->\n<html><head><title>e</title></head><body>"
           "<div id=divErr>Save it.</div><a id=lnkSave href=\"" +
           strHref + "\">Save</a></body></html>";
}

// One run of the factory's row over the page; what the record holds afterwards.
struct CRun
{
    CRun(const std::string& strPage, const std::string& strBasePath) : m_record(strPage)
    {
        DocViewSettings();
        m_record.m_context.RequestFlags = RF_DOCUMENT_VIEW_FORCE_SAVE_HANDLED | RF_PREMIUM_CLIENT;
        m_record.m_context.ControlMessage = CM_NONE;
        m_record.m_context.m_spExchangeURL->m_strBasePath = strBasePath;
        m_record.m_context.m_spRequestInfo->SetServerVariable("HTTP_HOST", "mail.example.test");
        std::unique_ptr<CDLForm> spForm(CDLFormFactory::createForm(&m_record.FormContext()));
        EXPECT_NE(spForm, nullptr);
        if (spForm)
            m_dwCode = spForm->Process();
        if (m_record.m_context.ReplaceBuffer != nullptr)
            m_strResponse.assign(m_record.m_context.ReplaceBuffer, m_record.m_context.ReplaceBufferLength);
    }
    ~CRun() { delete[] m_record.m_context.ReplaceBuffer; }
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    CFormRecord m_record;
    DWORD m_dwCode = 0xFFFFFFFF;
    std::string m_strResponse;
};

TEST(ForceSaveRedirect, TheWholeResponse)
{
    CTraceCapture capture;
    CRun run(ErrorPage("ev.owa?ns=SharepointDocument&amp;ev=GetDoc&amp;URL=http%3a%2f%2fsp%2fa.zip&amp;x=1"),
             "/owa/");
    const std::string strLocation =
        "/owa/ev.owa?ns=SharepointDocument&ev=GetDoc&URL=http%3a%2f%2fsp%2fa.zip&x=1&fidh=" +
        LinkHash("http://sp/a.zip");
    EXPECT_EQ(run.m_dwCode, 0u);
    EXPECT_EQ(run.m_record.m_context.ControlMessage, CM_REPLACE);
    EXPECT_EQ(run.m_strResponse, Redirect(strLocation, "/owa/ev.owa?ns=SharepointDocument&amp;ev=GetDoc&amp;"
                                                       "URL=http%3a%2f%2fsp%2fa.zip&amp;x=1&amp;fidh=" +
                                                           LinkHash("http://sp/a.zip")));
    // The record's length is the buffer's, with no terminating zero counted.
    EXPECT_EQ(run.m_record.m_context.ReplaceBufferLength, run.m_strResponse.size());
    EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] *** Replacing "
                                   "<ASP.auth_error_aspx> form buffer SUCCEEDED! ***"));
    EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] returned dwRet <0>."));
    EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] " + std::string(76, '*')));
    EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] " + std::string(75, '*')));
}

TEST(ForceSaveRedirect, BasePathAndLinkJoinWithOneSlash)
{
    const std::string strHash = "&fidh=" + LinkHash("a");
    const struct
    {
        const char* m_pszBase;
        const char* m_pszHref;
        std::string m_strLocation;
    } aCases[] = {
        {"/owa/", "ev.owa?URL=a", "/owa/ev.owa?URL=a" + strHash},
        {"/owa", "ev.owa?URL=a", "/owa/ev.owa?URL=a" + strHash},
        {"", "ev.owa?URL=a", "ev.owa?URL=a" + strHash},
        // A root-relative link is already the whole path.
        {"/owa/", "/owa/ev.owa?URL=a", "/owa/ev.owa?URL=a" + strHash},
        {"/owa", "/exchange/ev.owa?URL=a", "/exchange/ev.owa?URL=a" + strHash},
        // An absolute link to the request's own host, in any case and on any port.
        {"/owa/", "https://mail.example.test/owa/ev.owa?URL=a",
         "https://mail.example.test/owa/ev.owa?URL=a" + strHash},
        {"/owa/", "HTTP://Mail.Example.Test:8080/owa/ev.owa?URL=a",
         "HTTP://Mail.Example.Test:8080/owa/ev.owa?URL=a" + strHash},
        // A backslash is sent as "%5C", which no browser reads as a slash: a path, and a user name.
        {"/owa/", "/\\evil.example/ev.owa?URL=a", "/%5Cevil.example/ev.owa?URL=a" + strHash},
        {"/owa/", "http://evil.example\\@mail.example.test/ev.owa?URL=a",
         "http://evil.example%5C@mail.example.test/ev.owa?URL=a" + strHash},
        // The parameter right after "?", and a fragment that must stay behind the hash.
        {"/owa/", "ev.owa?URL=a&amp;b=2#top", "/owa/ev.owa?URL=a&b=2" + strHash + "#top"},
        // What a header value may not carry is percent-encoded; the hash is the parameter's, as the
        // download's check unescapes it either way.
        {"/owa/", "ev.owa?x=a b&amp;URL=a", "/owa/ev.owa?x=a%20b&URL=a" + strHash},
        {"/owa/", "ev.owa?URL=a&amp;n=caf\xC3\xA9|{}", "/owa/ev.owa?URL=a&n=caf%C3%A9%7C%7B%7D" + strHash},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszHref);
        CRun run(ErrorPage(c.m_pszHref), c.m_pszBase);
        EXPECT_EQ(run.m_dwCode, 0u);
        const std::string strLine = "Location:" + c.m_strLocation + "\r\n";
        EXPECT_EQ(run.m_strResponse.find(strLine), 27u) << run.m_strResponse;
    }
    // A raw non-ASCII parameter and its escaped form are one file: one hash.
    CRun raw(ErrorPage("ev.owa?URL=\xC3\xA9.doc"), "/owa/");
    CRun escaped(ErrorPage("ev.owa?URL=%C3%A9.doc"), "/owa/");
    const std::string strLocation =
        "Location:/owa/ev.owa?URL=%C3%A9.doc&fidh=" + LinkHash("\xC3\xA9.doc") + "\r\n";
    EXPECT_NE(raw.m_strResponse.find(strLocation), std::string::npos) << raw.m_strResponse;
    EXPECT_NE(escaped.m_strResponse.find(strLocation), std::string::npos) << escaped.m_strResponse;
}

TEST(ForceSaveRedirect, HostileLinksAreRefusedAndThePageGoesOutAsItIs)
{
    const struct
    {
        const char* m_pszName;
        std::string m_strHref;
        const char* m_pszLine;
    } aCases[] = {
        {"CR LF written as references", "ev.owa?URL=a&#13;&#10;Set-Cookie: s=1",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link holds a control character; the error page "
         "goes "
         "out as it is."},
        {"CR LF as they are", "ev.owa?URL=a\r\nLocation: http://evil.example/",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link holds a control character; the error page "
         "goes "
         "out as it is."},
        {"a lone LF", "ev.owa?URL=a&#x0a;", nullptr},
        {"a tab", "ev.owa?URL=a\tb", nullptr},
        {"another server", "//evil.example/owa/ev.owa?URL=a",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link names another server; the error page goes "
         "out as "
         "it is."},
        {"another server, absolute", "https://evil.example/owa/ev.owa?URL=a",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link names another server; the error page goes "
         "out as it is."},
        {"another server behind this one's name as user",
         "http://mail.example.test@evil.example/ev.owa?URL=a", nullptr},
        // The backslash goes out as "%5C", which ends no host: the "@" after it ends a user name.
        {"another server behind a backslash", "http://mail.example.test\\@evil.example/ev.owa?URL=a",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link names another server; the error page goes "
         "out as it is."},
        {"another server behind a port and a backslash",
         "http://mail.example.test:443&#92;@evil.example/ev.owa?URL=a", nullptr},
        {"a host a browser cannot read", "http://mail.example.test%2F.evil.example/ev.owa?URL=a",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link names no server a browser can read; the "
         "error "
         "page goes out as it is."},
        {"another server behind this one's name", "http://mail.example.test.evil.example/ev.owa?URL=a",
         nullptr},
        {"another server without the slashes", "http:evil.example/ev.owa?URL=a", nullptr},
        {"another server after three slashes", "https:///evil.example/ev.owa?URL=a", nullptr},
        {"another server, written with references", "https&#58;//evil.example/ev.owa?URL=a", nullptr},
        {"script", "javascript:alert(document.cookie)//?URL=a",
         "[CDLDocumentViewForceSaveErrorForm::Process] The link is no web link; the error page goes out as "
         "it "
         "is."},
        {"script, upper case and a reference", "JavaScript&#58;alert(1)//?URL=a", nullptr},
        {"data", "data:text/html,x?URL=a", nullptr},
        {"no URL parameter", "ev.owa?ns=SharepointDocument&amp;ev=GetDoc",
         "[CDLDocumentViewForceSaveErrorForm::GetFileIDHashValue] GetURLParamValue() failed. URL "
         "<ev.owa?ns=SharepointDocument&ev=GetDoc> Param <URL>."},
        {"an empty URL parameter", "ev.owa?x=1&amp;URL=&amp;y=2",
         "[CDLDocumentViewForceSaveErrorForm::GetFileIDHashValue] Param <URL> in <ev.owa?x=1&URL=&y=2> URL "
         "is "
         "empty."},
        {"an empty link", "",
         "[CDLDocumentViewForceSaveErrorForm::Process] href atribute is missing or empty <<a id=lnkSave "
         "href=\"\">>."},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        CTraceCapture capture;
        CRun run(ErrorPage(c.m_strHref), "/owa/");
        EXPECT_EQ(run.m_dwCode, 13u);
        EXPECT_EQ(run.m_record.m_context.ReplaceBuffer, nullptr);
        EXPECT_EQ(run.m_record.m_context.ReplaceBufferLength, 0u);
        EXPECT_EQ(run.m_record.m_context.ControlMessage, CM_NONE);
        EXPECT_EQ(run.m_record.m_list.Count(), 0u);
        if (c.m_pszLine != nullptr)
        {
            EXPECT_TRUE(CTraceCapture::Has(c.m_pszLine)) << c.m_pszLine;
        }
        EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] *** Replacing "
                                       "<ASP.auth_error_aspx> form buffer FAILED! ***"));
    }
}

// The base path comes from the request's own path: "//host/..." there makes a relative link another
// server's once joined, so the redirect is checked as it goes out.
TEST(ForceSaveRedirect, ABasePathThatNamesAnotherServerIsRefused)
{
    for (const char* pszBase : {"//evil.example/owa/", "///evil.example/owa/", "http://evil.example/owa/"})
    {
        SCOPED_TRACE(pszBase);
        CTraceCapture capture;
        CRun run(ErrorPage("ev.owa?URL=a"), pszBase);
        EXPECT_EQ(run.m_dwCode, 13u);
        EXPECT_EQ(run.m_record.m_context.ReplaceBuffer, nullptr);
        EXPECT_EQ(run.m_record.m_context.ControlMessage, CM_NONE);
        EXPECT_TRUE(CTraceCapture::Has("[CDLDocumentViewForceSaveErrorForm::Process] The link names another "
                                       "server; the error page goes out as it is."));
    }
}

TEST(ForceSaveRedirect, PagesWithoutALink)
{
    const struct
    {
        const char* m_pszPage;
        const char* m_pszLine;
    } aCases[] = {
        {"<!-- OwaPage = ASP.auth_error_aspx --><html><head></head><body>no link</body></html>",
         "[CDLDocumentViewForceSaveErrorForm::Process] <A> tag was not found inside <BODY> element!"},
        {"<!-- OwaPage = ASP.auth_error_aspx --><html><head></head><body><a name=x>x</a></body></html>",
         "[CDLDocumentViewForceSaveErrorForm::Process] href atribute is missing or empty <<a name=x>>."},
        // Only the BODY's links count.
        {"<!-- OwaPage = ASP.auth_error_aspx --><html><head><a "
         "href=\"ev.owa?URL=a\"></a></head><body></body></html>",
         "[CDLDocumentViewForceSaveErrorForm::Process] <A> tag was not found inside <BODY> element!"},
    };
    for (const auto& c : aCases)
    {
        CTraceCapture capture;
        CRun run(c.m_pszPage, "/owa/");
        EXPECT_EQ(run.m_dwCode, 13u) << c.m_pszPage;
        EXPECT_EQ(run.m_record.m_context.ReplaceBuffer, nullptr);
        EXPECT_TRUE(CTraceCapture::Has(c.m_pszLine)) << c.m_pszLine;
    }
}

TEST(ForceSaveRedirect, AVeryLongLinkIsSentWhole)
{
    const std::string strName(100000, 'n');
    CRun run(ErrorPage("ev.owa?URL=" + strName + "&amp;q=%22%3E"), "/owa/");
    ASSERT_EQ(run.m_dwCode, 0u);
    const std::string strLocation = "/owa/ev.owa?URL=" + strName + "&q=%22%3E&fidh=" + LinkHash(strName);
    EXPECT_EQ(run.m_strResponse, Redirect(strLocation, "/owa/ev.owa?URL=" + strName +
                                                           "&amp;q=%22%3E&amp;fidh=" + LinkHash(strName)));
}

TEST(ForceSaveRedirect, OnlyItsOwnPageAndFlag)
{
    DocViewSettings();
    const struct
    {
        const char* m_pszTemplate;
        DWORD m_dwFlags;
        bool m_bForm;
    } aCases[] = {
        {"ASP.auth_error_aspx", RF_DOCUMENT_VIEW_FORCE_SAVE_HANDLED, true},
        {"ASP.auth_error_aspx", RF_DOCUMENT_VIEW_DIRECT_FILE_ACCESS, false},
        {"ASP.auth_logoff_aspx", RF_DOCUMENT_VIEW_FORCE_SAVE_HANDLED, false},
    };
    for (const auto& c : aCases)
    {
        CFormRecord record(std::string("<!-- OwaPage = ") + c.m_pszTemplate +
                           " --><html><head></head><body><a href=\"ev.owa?URL=a\">x</a></body></html>");
        record.m_context.RequestFlags = c.m_dwFlags;
        std::unique_ptr<CDLForm> spForm(CDLFormFactory::createForm(&record.FormContext()));
        EXPECT_EQ(spForm != nullptr, c.m_bForm) << c.m_pszTemplate;
        EXPECT_EQ(dynamic_cast<CDLDocumentViewForceSaveErrorForm*>(spForm.get()) != nullptr, c.m_bForm);
    }
}
} // namespace
