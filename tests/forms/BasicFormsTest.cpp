#include "forms/BasicForms.h"
#include "common/StringHelpers.h"
#include "forms/DLFormFactory.h"
#include "forms/DOMElement.h"
#include "forms/DOMParserException.h"
#include "forms/DOMSource.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string HEAD =
    "<html><head><title>t</title>"
    "<link type=\"text/css\" rel=\"stylesheet\" href=\"/owa/8.1.240.5/themes/base/basic.css\">"
    "</head><body>";
const std::string TAIL = "</body></html>";

std::string ReadPage(const std::string& strBody)
{
    return "<!-- OwaPage = ASP.forms_basic_basicreadmessage_aspx -->" + HEAD + strBody + TAIL;
}

TEST(BasicAttachmentIDs, FromLinksAndOnClickTexts)
{
    using Form = CDLBasicFormWithAttachments;
    const struct
    {
        DWORD (*m_pfn)(const std::string&, std::string&);
        const char* m_pszInput;
        DWORD m_dwRet;
        const char* m_pszID;
        const char* m_pszTrace; // a line of the failure, or null
    } aCases[] = {
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?id=I&attcnt=3&attid0=A&attid1=B&attid2=C%2BD", 0, "C+D",
         nullptr},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?attcnt=1&attid0=A", 0, "A", nullptr},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?id=I&attcnt=0&attid0=A", 13, "",
         "[CDLBasicFormWithAttachments::GetLastAttachmentIDFromURL] Invalid attachment count parameter value "
         "<0>. QS "
         "<?id=I&attcnt=0&attid0=A>."},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?id=I&attcnt=two&attid0=A", 13, "", nullptr},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?id=I&attcnt=2&attid0=A", 13, "",
         "[CDLBasicFormWithAttachments::GetLastAttachmentIDFromURL] last attachment ID parameter <attid1> "
         "was not "
         "found in QS <?id=I&attcnt=2&attid0=A>."},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx?id=I&attcnt=1&attid0=", 13, "", nullptr},
        {&Form::GetLastAttachmentIDFromURL, "a.ashx", 13, "",
         "[CDLBasicFormWithAttachments::GetLastAttachmentIDFromURL] Invalid HREF attribute <a.ashx>."},
        // The id is the call's last argument, however many stand before it.
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "return onClkEmbItem('I','IPM.Note','B%2BC');", 0,
         "B+C", nullptr},
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "return onClkEmbItem('I','B');", 0, "B", nullptr},
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "return onClkEmbItem('I','');", 13, "",
         "[CDLBasicFormWithAtachments::GetAttachmentIDFromEmbeddedItemOnClickAttr] Attachment ID is empty in "
         "<return onClkEmbItem('I','');>."},
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "return onClkEmbItem('I');", 13, "", nullptr},
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "return onClkEmbItem('I','B'", 13, "",
         "[CDLBasicFormWithAtachments::GetAttachmentIDFromEmbeddedItemOnClickAttr] The end of attachment ID "
         "<')> was "
         "not found in <return onClkEmbItem('I','B'>."},
        {&Form::GetAttachmentIDFromEmbeddedItemOnClickAttr, "onClkEmbItem('I','B')", 13, "", nullptr},
        {&Form::GetLastAttachmentIDFromWebReadyLinkOnClickAttr,
         "opnWin('?ae=Item&attcnt=2&attid0=A&attid1=B')", 0, "B", nullptr},
        {&Form::GetLastAttachmentIDFromWebReadyLinkOnClickAttr, "opnWin('')", 13, "",
         "[CDLBasicFormWithAttachments::GetLastAttachmentIDFromWebReadyLinkOnClickAttr] Invalid onClick "
         "attribute "
         "<opnWin('')>. URL argument is empty."},
        {&Form::GetLastAttachmentIDFromWebReadyLinkOnClickAttr, "opnWin('?attcnt=1&attid0=A'", 13, "",
         "[CDLBasicFormWithAttachments::GetLastAttachmentIDFromWebReadyLinkOnClickAttr] Invalid onClick "
         "attribute "
         "<opnWin('?attcnt=1&attid0=A'>. <')> was not found."},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszInput);
        CTraceCapture capture;
        std::string strID = "stale";
        EXPECT_EQ(c.m_pfn(c.m_pszInput, strID), c.m_dwRet);
        EXPECT_EQ(strID, c.m_pszID);
        if (c.m_pszTrace != nullptr)
        {
            EXPECT_TRUE(CTraceCapture::Has(c.m_pszTrace));
        }
    }
}

// The item id of a read page from each of its sources, and the hash the download check will recompute.
TEST(BasicReadItem, ItemIDFromEachSourceAndItsHash)
{
    GeneralSettingsWithResources();
    const std::string strList =
        "<input type=hidden name=hidid value=\"HID&amp;1\">"
        "<div id=divAtt><span id=spnAtmt level=3><img src=a.gif> "
        "<a id=lnkAtmt href=\"attachment.ashx?attach=1&amp;ID=FROMLINK&amp;attcnt=1\">a</a>"
        "</span></div>";
    const struct
    {
        const char* m_pszName;
        std::vector<std::pair<std::string, std::string>> m_vecParams;
        std::string m_strBody;
        bool m_bValid;
        const char* m_pszItemID;
        std::vector<std::string> m_vecAttIDs;
        std::string m_strHashed; // what the hash is made of
    } aCases[] = {
        {"id alone", {{"id", "X"}}, strList, true, "X", {}, "X"},
        // The ids joined whole, as the download check joins them: 5 and 6 hash as one id 56 does.
        {"id and two attachments",
         {{"id", "X"}, {"attcnt", "2"}, {"attid0", "5"}, {"attid1", "6"}},
         strList,
         true,
         "X",
         {"5", "6"},
         "X56"},
        {"id and one attachment",
         {{"id", "X"}, {"attcnt", "1"}, {"attid0", "56"}},
         strList,
         true,
         "X",
         {"56"},
         "X56"},
        {"a count without its ids",
         {{"id", "X"}, {"attcnt", "2"}, {"attid0", "5"}},
         strList,
         false,
         "",
         {},
         ""},
        {"PreFormAction in any case wins over id",
         {{"ae", "preformACTION"}, {"id", "X"}},
         strList,
         true,
         "HID&1",
         {},
         "HID&1"},
        {"PreFormAction without the input",
         {{"ae", "PreFormAction"}},
         "<div id=divAtt></div>",
         false,
         "",
         {},
         ""},
        {"PreFormAction with an empty input",
         {{"ae", "PreFormAction"}},
         "<input name=hidid value=\"\">",
         false,
         "",
         {},
         ""},
        {"SaveClose: the id inside the link",
         {{"a", "SaveClose"}},
         strList,
         true,
         "FROMLINK",
         {},
         "FROMLINK"},
        {"SaveClose: a link without the id",
         {{"a", "saveclose"}},
         "<div id=divAtt><a id=lnkAtmt href=\"attachment.ashx?attach=1\">a</a></div>",
         false,
         "",
         {},
         ""},
        {"SaveClose without the list", {{"a", "SaveClose"}}, "<p>none</p>", false, "", {}, ""},
        {"no source", {{"a", "Open"}}, strList, false, "", {}, ""},
        {"an empty id: nothing to hash", {{"id", ""}}, strList, true, "", {}, ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        CFormRecord record(ReadPage(c.m_strBody));
        for (const auto& param : c.m_vecParams)
            record.m_context.m_spRequestInfo->AddParam(param.first, param.second);
        CDLBasicFormReadItem form(&record.FormContext(), 1);
        EXPECT_EQ(form.m_bIsInstanceValid, c.m_bValid);
        if (!c.m_bValid)
            continue;
        EXPECT_EQ(form.m_sItemID, c.m_pszItemID);
        EXPECT_EQ(form.m_vecAttachmentIDs, c.m_vecAttIDs);
        EXPECT_EQ(form.m_sItemIDHash,
                  c.m_strHashed.empty() ? "" : HashToDecimalString(c.m_strHashed.c_str()));
    }
}

TEST(BasicItemIDVariables, EachFormDeclaresItsIDAndHash)
{
    GeneralSettingsWithResources();
    const auto Page = [](const char* pszTemplate, const std::string& strValue)
    {
        return std::string("<!-- OwaPage = ") + pszTemplate + " -->" + HEAD + "<form name=delFrm>" +
               "<input type=hidden name=hidid value=\"" + strValue + "\"></form>" + TAIL;
    };
    {
        CFormRecord record(Page("ASP.forms_basic_basiceditmessage_aspx", ""));
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        ASSERT_TRUE(form.m_bIsInstanceValid) << "an edit page may have no item id yet";
        std::string strScript;
        EXPECT_TRUE(form.AppendItemIDAndItemIDHashJavaScriptVariable(false, strScript));
        EXPECT_EQ(strScript, "var g_sKSDLItemID=null;\r\nvar g_sKSDLItemIDHash=null;\r\n");
        CTraceCapture capture;
        strScript.clear();
        EXPECT_FALSE(form.AppendItemIDAndItemIDHashJavaScriptVariable(true, strScript));
        EXPECT_EQ(strScript, "var g_sKSDLItemID=null;\r\n");
        EXPECT_TRUE(
            CTraceCapture::Has("[CDLBasicFormEditItem::AppendItemIDAndItemIDHashJavaScriptVariable] Direct "
                               "attachment access is enabled on this form, but Item ID hash value is not "
                               "available."));
    }
    {
        CFormRecord record(Page("ASP.forms_basic_basiceditmessage_aspx", "E&quot;&amp;1"));
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        std::string strScript;
        EXPECT_TRUE(form.AppendItemIDAndItemIDHashJavaScriptVariable(true, strScript));
        EXPECT_EQ(strScript, "var g_sKSDLItemID=\"E\\x22\\x261\";\r\nvar g_sKSDLItemIDHash=\"" +
                                 HashToDecimalString("E\"&1") + "\";\r\n")
            << "the page's &quot; is the browser's quote";
    }
    {
        CTraceCapture capture;
        CFormRecord record(Page("ASP.forms_basic_basicattachmentmanager_aspx", ""));
        CDLBasicFormAttachmentManager form(&record.FormContext(), 1);
        EXPECT_FALSE(form.m_bIsInstanceValid) << "an attachment manager without its item is left alone";
        EXPECT_TRUE(CTraceCapture::Has(
            "[CDLBasicFormWithAttachments::InitItemIDFromHiddenInputTag_CalculateItemIDHash] "
            "Empty Item ID is not allowed on this form."));
    }
    {
        CFormRecord record(Page("ASP.forms_basic_basicattachmentmanager_aspx", "M"));
        CDLBasicFormAttachmentManager form(&record.FormContext(), 1);
        std::string strScript;
        EXPECT_TRUE(form.AppendItemIDAndItemIDHashJavaScriptVariable(false, strScript));
        EXPECT_EQ(strScript, "var g_sKSDLItemID=\"M\";\r\nvar g_sKSDLItemIDHash=null;\r\n");
    }
    {
        CFormRecord record(ReadPage(""));
        record.m_context.m_spRequestInfo->AddParam("id", "R");
        record.m_context.m_spRequestInfo->AddParam("attcnt", "1");
        record.m_context.m_spRequestInfo->AddParam("attid0", "\");x(\"");
        CDLBasicFormReadItem form(&record.FormContext(), 1);
        std::string strScript;
        EXPECT_TRUE(form.AppendItemIDAndItemIDHashJavaScriptVariable(true, strScript));
        EXPECT_EQ(strScript,
                  "var g_oKSDLItemIDAttIDs=new Array(\"R\",\"\\x22);x(\\x22\");\r\nvar g_sKSDLItemIDHash=\"" +
                      HashToDecimalString("R\");x(\"") + "\";\r\n");
    }
}

// The attachment SPANs of a read page, each rewritten on its own; the list is the host's to apply.
TEST(BasicAttachmentSpan, EachKindOfAttachment)
{
    GeneralSettingsWithResources();
    const struct
    {
        const char* m_pszName;
        std::string m_strSpan;
        DWORD m_dwRet;
        std::string m_strExpected; // the SPAN after the host applied the list; empty: no edit
    } aCases[] = {
        // No link of OWA's: the new anchor holds the icon's neighbours up to the WebReady SPAN and is closed
        // there, not left open to the end of the page.
        {"WebReady link only",
         "<span id=spnAtmt level=2><img src=a.gif> r.doc <span class=wvsn><a id=wvLnk href=# "
         "onclick=\"opnWin('?ae=Item&amp;attcnt=1&amp;attid0=W')\"><img src=w.gif></a></span></span>",
         0,
         "<img src=a.gif><a href=\"#\" onclick=\"return f_KSDLOnClick(event);\" oncontextmenu=\"return "
         "false;\" "
         "onmousedown='return f_KSDLOnMouseDown(event,\"r.doc\",\"W\",\"\",1,0,1,0,1,1,1,1);' "
         "onmouseup=\"return f_KSDLOnMouseUp(event);\"> r.doc </a><span class=wvsn>"},
        // A name that holds a tag is not wrapped: the paragraph the sender opened would still be open at the
        // anchor's end tag, and the browser would move the rest of the name into copies of the anchor.
        {"no link of OWA's, a tag in the name",
         "<span id=spnAtmt level=2><img src=a.gif> <p title=\"r.doc</span>\" x>r.doc <span class=wvsn><a "
         "id=wvLnk href=# onclick=\"opnWin('?ae=Item&amp;attcnt=1&amp;attid0=W')\"><img "
         "src=w.gif></a></span></span>",
         0, "<img src=a.gif> <p title=\"r.doc</span>\" x>r.doc <span class=wvsn>"},
        {"blocked by OWA, no link", "<span id=spnAtmt level=1><img src=a.gif> s.exe</span>", 0,
         "<span id=spnAtmt level=1><a href='javascript:f_ShowExtBlockedMsg();' title=\"Attachment is "
         "blocked\">"},
        {"no link at level 2", "<span id=spnAtmt level=2><img src=a.gif> s.exe</span>", 13, ""},
        {"embedded item at level 3",
         "<span id=spnAtmt level=3><a id=lnkAtmt href=# title='a \"b\"' "
         "onclick=\"return onClkEmbItem('I','IPM.Note','E');\">m</a></span>",
         0,
         "<a href=\"#\" onclick=\"return onClkEmbItem('I','IPM.Note','E');\" title='a \"b\"'><img "
         "src=\"KSScripts/Dorvel/1.5/Find.GIF\""},
        {"embedded item at level 1",
         "<span id=spnAtmt level=1><a id=lnkAtmt href=# "
         "onclick=\"return onClkEmbItem('I','E');\">m</a></span>",
         0, ""},
        {"a level out of range",
         "<span id=spnAtmt level=4><a id=lnkAtmt href=\"a?attcnt=1&amp;attid0=A\">a</a></span>", 13, ""},
        {"OWA's link without its href", "<span id=spnAtmt level=3><a id=lnkAtmt>a</a></span>", 13, ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        const std::string strPage = ReadPage("<div id=divAtt>" + c.m_strSpan + "</div>");
        CFormRecord record(strPage);
        record.m_context.m_spRequestInfo->AddParam("id", "X");
        CDLBasicFormReadItem form(&record.FormContext(), 1);
        ASSERT_TRUE(form.m_bIsInstanceValid);
        CDOMElement span = record.FormContext().m_spDom->getBody().getFirstElementByTagName("SPAN");
        bool bDirect = true;
        EXPECT_EQ(form.ProcessAttachmentSPANelement(span, bDirect), c.m_dwRet);
        EXPECT_FALSE(bDirect) << "no directory: OWA allows no direct file access";
        if (c.m_strExpected.empty())
        {
            if (c.m_dwRet == 0)
            {
                EXPECT_TRUE(record.m_list.IsEmpty());
            }
            continue;
        }
        const std::string strApplied = record.m_page.Applied(record.m_list);
        EXPECT_NE(strApplied.find(c.m_strExpected), std::string::npos) << strApplied;
        size_t nOpen = 0;
        size_t nClose = 0;
        for (size_t n = 0; (n = strApplied.find("<a ", n)) != std::string::npos; ++n)
            ++nOpen;
        for (size_t n = 0; (n = strApplied.find("</a>", n)) != std::string::npos; ++n)
            ++nClose;
        EXPECT_EQ(nOpen, nClose) << strApplied;
    }
}

// The attach buttons of an edit page, found and edited one by one.
TEST(BasicAttachButtons, FindingAndRemovingTheControls)
{
    GeneralSettingsWithResources();
    const auto Page = [](const std::string& strBody)
    {
        return "<!-- OwaPage = ASP.forms_basic_basiceditmessage_aspx -->" + HEAD +
               "<input type=hidden name=hidid value=\"E\">" + strBody + TAIL;
    };
    const std::string strButton = "<td class=tbBtn><a id=lnkHdrattachfile href=# onclick=\"return "
                                  "onClkTb('attachfile');\"><img src=a.gif></a></td>";
    {
        // The cell after the button is no divider: only the button's cell goes.
        CTraceCapture capture;
        const std::string strPage =
            Page("<a href=# onclick=\"return onClkTb('attachfile');\">before</a><table><tr>" + strButton +
                 "<td class=x>y</td></tr></table>");
        CFormRecord record(strPage);
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        Position nEnd = 0;
        EXPECT_EQ(form.RemoveAttachFileToolbarButtonLink(nEnd), 0u);
        EXPECT_TRUE(
            CTraceCapture::Has("[CDLBasicFormWithAttachButtons::RemoveAttachFileToolbarButtonLink] Toolbar "
                               "divider next to attach file button was not found."));
        EXPECT_EQ(record.m_page.Applied(record.m_list).find("a.gif"), std::string::npos);
        EXPECT_NE(record.m_page.Applied(record.m_list).find("<td class=x>y</td>"), std::string::npos);
        // A content link before the button is not the one: the search starts after the removed cell.
        EXPECT_TRUE(form.GetContentAttachmentsLink(nEnd).isEmpty());
        EXPECT_TRUE(CTraceCapture::Has(
            "[CDLBasicFormWithAttachButtons::GetContentAttachmentsLink] "
            "CDOMSource::scanForString() failed. string <return onClkTb('attachfile');>."));
        EXPECT_FALSE(form.GetContentAttachmentsLink(0).isEmpty());
    }
    // A button without a cell of its own goes alone: whatever shares its place, and the divider of the
    // cell it shares, stay; the search for the content link starts after the button.
    const struct
    {
        const char* m_pszName;
        std::string m_strBody;
        std::string m_strKept;
        const char* m_pszTraceLine;
    } aShared[] = {
        {"outside a cell", "<div><a id=lnkHdrattachfile href=#><img src=a.gif></a></div>", "<div></div>",
         "[CDLBasicFormWithAttachButtons::RemoveAttachFileToolbarButtonLink] Attach file toolbar button cell "
         "was not found."},
        {"in a cell with another button",
         "<table><tr><td class=tbBtn><a id=lnkHdrattachfile href=#><img src=a.gif></a> <a id=lnkHdrsend "
         "href=#>Send</a></td><td class=dv></td></tr></table>",
         "<tr><td class=tbBtn> <a id=lnkHdrsend href=#>Send</a></td><td class=dv></td></tr>",
         "[CDLBasicFormWithAttachButtons::RemoveAttachFileToolbarButtonLink] Attach file toolbar button cell "
         "holds more than the button."},
    };
    for (const auto& c : aShared)
    {
        SCOPED_TRACE(c.m_pszName);
        CTraceCapture capture;
        CFormRecord record(Page(c.m_strBody));
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        Position nEnd = 0;
        EXPECT_EQ(form.RemoveAttachFileToolbarButtonLink(nEnd), 0u);
        const std::string strApplied = record.m_page.Applied(record.m_list);
        EXPECT_EQ(strApplied.find("lnkHdrattachfile"), std::string::npos) << strApplied;
        EXPECT_EQ(strApplied.find("a.gif"), std::string::npos) << strApplied;
        EXPECT_NE(strApplied.find(c.m_strKept), std::string::npos) << strApplied;
        EXPECT_EQ(nEnd, record.m_page.Body().find("a.gif></a>") + 10);
        EXPECT_TRUE(CTraceCapture::Has(c.m_pszTraceLine));
        EXPECT_TRUE(CTraceCapture::Has("[CDLBasicFormWithAttachButtons::RemoveAttachFileToolbarButtonLink] "
                                       "The button alone is removed."));
    }
    {
        // Disabled: the tags go, the picture stays and greys out; a missing content link is an error.
        CFormRecord record(Page("<table><tr>" + strButton + "</tr></table>"));
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        Position nEnd = 0;
        EXPECT_EQ(form.DisableAttachFileToolbarButtonLink(nEnd), 0u);
        EXPECT_EQ(form.DisableContentAttachmentsLink(nEnd), 13u);
        EXPECT_NE(record.m_page.Applied(record.m_list)
                      .find("<td class=tbBtn><img src=a.gif style=\"" +
                            std::string(ATTACH_BUTTON_GREYED_STYLE) + "\"></td>"),
                  std::string::npos)
            << record.m_page.Applied(record.m_list);
    }
    {
        CFormRecord record(Page("<p>no toolbar</p>"));
        CDLBasicFormEditItem form(&record.FormContext(), 1);
        Position nEnd = 7;
        CTraceCapture capture;
        EXPECT_EQ(form.DisableAttachFileToolbarButtonLink(nEnd), 13u);
        EXPECT_EQ(nEnd, 0u);
        EXPECT_TRUE(CTraceCapture::Has("[CDLBasicFormWithAttachButtons::GetAttachFileToolbarButtonLink] "
                                       "CDOMElement::getElementById() returned an undefined element. ID "
                                       "<lnkHdrattachfile>."));
    }
}

// The edits of one page, each step as Process runs it but for the script block of localized texts (which
// needs the product's resource library): false when a step fails or throws, as Process would.
bool EditDamagedPage(CFormRecord& record)
{
    std::unique_ptr<CDLForm> spForm(CDLFormFactory::createForm(&record.FormContext()));
    if (spForm == nullptr)
        return false;
    try
    {
        CDOMElement& body = record.FormContext().m_spDom->getBody();
        if (auto* pButtons = dynamic_cast<CDLBasicFormWithAttachButtons*>(spForm.get()))
        {
            Position nEnd = 0;
            if (pButtons->RemoveAttachFileToolbarButtonLink(nEnd) != ERROR_SUCCESS)
                return false;
            if (dynamic_cast<CDLBasicFormEditItem*>(spForm.get()) != nullptr &&
                pButtons->RemoveContentAttachmentsLink(nEnd) != ERROR_SUCCESS)
                return false;
        }
        if (auto* pAttachments = dynamic_cast<CDLBasicFormWithAttachments*>(spForm.get()))
        {
            CDOMElement list = body.getElementById("divAtt");
            if (list.isEmpty())
                list = body.getFirstElementByName("delFrm");
            bool bDirect = false;
            if (list.isEmpty() || pAttachments->InsertContextMenu() != ERROR_SUCCESS ||
                pAttachments->ProcessAttachments(list, bDirect) != ERROR_SUCCESS)
                return false;
        }
    }
    catch (const CDOMParserException&)
    {
        return false;
    }
    return !record.m_list.IsEmpty();
}

// Pages cut short or with one quote or bracket taken out: a rewrite either fails, and the page goes out as
// it came, or leaves a list the host's applier takes whole.
TEST(BasicPages, DamagedPagesGiveAListTheHostApplies)
{
    GeneralSettingsWithResources();
    const std::filesystem::path samples = std::filesystem::path(DLSW_SOURCE_DIR) / "samples" / "pages";
    std::vector<std::string> vecPages;
    for (const char* pszPage : {"basic-read-item.html", "basic-edit-item.html",
                                "basic-attachment-manager.html", "basic-calendar-scheduling-tab.html"})
    {
        const std::string strPage = ReadFileText((samples / pszPage).string());
        ASSERT_FALSE(strPage.empty()) << pszPage;
        vecPages.push_back(strPage);
        for (size_t nCut = 60; nCut < strPage.size(); nCut += 7)
            vecPages.push_back(strPage.substr(0, nCut));
        for (size_t nPos = 60; nPos < strPage.size(); ++nPos)
        {
            if (strPage[nPos] == '"' || strPage[nPos] == '>' || strPage[nPos] == '\'' || strPage[nPos] == '<')
                vecPages.push_back(strPage.substr(0, nPos) + strPage.substr(nPos + 1));
        }
    }
    size_t nEdited = 0;
    size_t nRefused = 0;
    for (const std::string& strPage : vecPages)
    {
        CFormRecord record(strPage);
        record.m_context.m_spRequestInfo->AddParam("id", "X");
        if (!EditDamagedPage(record))
            continue;
        ++nEdited;
        // A list the worker's own check refuses never reaches the host: the page goes out as it came. Tags
        // the parser finds inside another tag's quoted value can make two deletes meet.
        std::string strReason;
        if (!CheckBufferInstructionList(record.m_list, reinterpret_cast<uintptr_t>(record.m_page.Data()),
                                        record.m_page.Body().size(), strReason))
        {
            ++nRefused;
            continue;
        }
        SCOPED_TRACE(strPage);
        record.m_page.Applied(record.m_list);
    }
    EXPECT_GT(nEdited, vecPages.size() / 4) << "most damaged pages are still edited";
    EXPECT_LT(nRefused * 20, nEdited) << "few lists are refused";
}

} // namespace
