// The judge of a rewrite that is not the worker: gumbo, a parser that follows the HTML Standard's tree
// construction, reads the page as the host got it and the page as the host sent it, and the two trees are
// compared node by node. Header only: every .cpp of this folder is a target of its own.
//
// What the worker may do, and nothing else:
// - add nodes of its own: an element is the worker's when the '<' of its start tag is a byte of an insert.
//   A worker's element that holds any of the page's nodes (it wraps them) must be ended by the worker's own
//   end tag; it then stands for its children, which take its place. Its own text and elements go.
// - add attributes of its own to a page's start tag: an attribute is the worker's when the first byte of its
//   name is a byte of an insert; its value holds no byte of the page.
// - put text inside a value of a page's attribute: the page's bytes of that value stay all of it, in order.
// - delete a page's attribute (with the blanks before it) or a run of whole nodes of the page: every node or
//   attribute a delete touches lies wholly inside it, and nothing else of a start tag goes.
// Every other node of the rewrite is the page's: the original's tree, less what the deletes took, must come
// back exactly. Nodes are told apart by where they start in the page, not only by what they hold: an element
// by the offset of its start tag's '<' (implied elements, which have none, by name), its namespace, its name
// and its attributes (each by name, the offset it starts at and its value as read); a text, comment or CDATA
// node by its start and its text as read (texts next to each other once the worker's nodes are gone count
// as one, as they would have been parsed; the worker's text read as one with the page's must read as written,
// its CR LF as the tokenizer reads it, LF). So a page's node that moved (into a worker's element, out of an
// SVG, into a table's foster parent), a page's text read as markup, a tag of the page read as text, a
// comment or a raw-text element that ends elsewhere, all fail.
// The worker's own markup must read as it wrote it: the elements each insert opens, in order, are those gumbo
// reads from that insert alone (as a fragment in the element the rewrite puts it in), with the same
// attributes; an insert that begins with an end tag ends one of the worker's own elements; attributes put
// into a page's tag are those the insert reads as in a tag of its own. Every attribute of the worker's has a
// name of letters, digits, '_' and '-', as the worker writes them: another is a value of the worker's that
// ended early (whether a value reads as the worker meant it is the browser suite's to judge).
#pragma once

#include "WorkerHarness.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GumboTreeJudge
{

using WorkerHarness::SRewrite;

struct SParse
{
    GumboOutput* m_pOutput = nullptr;
    const char* m_pBase = nullptr;
    size_t m_nSize = 0;
    GumboOptions m_options = kGumboDefaultOptions;

    // The tree points into strText, which must outlive it.
    SParse(const std::string& strText, GumboTag eContext = GUMBO_TAG_LAST)
        : m_pBase(strText.data()), m_nSize(strText.size())
    {
        m_options.fragment_context = eContext;
        m_options.fragment_namespace = GUMBO_NAMESPACE_HTML;
        m_pOutput = gumbo_parse_with_options(&m_options, strText.data(), strText.size());
    }
    SParse(std::string&&, GumboTag = GUMBO_TAG_LAST) = delete;
    SParse(const SParse&) = delete;
    SParse& operator=(const SParse&) = delete;
    ~SParse() { gumbo_destroy_output(&m_options, m_pOutput); }
    size_t OffsetOf(const char* p) const { return static_cast<size_t>(p - m_pBase); }
};

// An element's name as its start tag writes it, lower case (gumbo names only the tags it knows).
inline std::string NameOf(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    std::string strName;
    for (size_t i = 1; i < element.original_tag.length; ++i)
    {
        const char c = element.original_tag.data[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>')
            break;
        strName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strName;
}

inline const GumboVector* ChildrenOf(const GumboNode* pNode)
{
    if (pNode->type == GUMBO_NODE_DOCUMENT)
        return &pNode->v.document.children;
    if (pNode->type == GUMBO_NODE_ELEMENT || pNode->type == GUMBO_NODE_TEMPLATE)
        return &pNode->v.element.children;
    return nullptr;
}

inline bool IsElement(const GumboNode* pNode)
{
    return pNode->type == GUMBO_NODE_ELEMENT || pNode->type == GUMBO_NODE_TEMPLATE;
}

// A node of one side as it is compared: every position an offset in the page.
struct SNode
{
    static constexpr size_t NONE = SRewrite::NONE;
    static constexpr size_t ANY = NONE - 1; // a text of the rewrite whose start in the page is not known
    enum EKind
    {
        ELEMENT,
        TEXT,
        CDATA,
        COMMENT
    } m_eKind = ELEMENT;
    std::string m_strName; // element
    int m_nNamespace = 0;
    size_t m_nStart = NONE; // page offset; NONE for an implied element
    struct SAttr
    {
        std::string m_strName;
        size_t m_nStart;
        std::string m_strValue;          // as read; compared unless the worker wrote into it
        std::vector<size_t> m_vecValue;  // the page's offsets of the value as written, quotes and all
        bool m_bWorkerWroteInto = false; // the worker put text inside it
    };
    std::vector<SAttr> m_vecAttrs;
    std::vector<SNode> m_vecChildren;
    std::string m_strText; // text, CDATA, comment: as read
};

inline std::string Describe(const SNode& node)
{
    const std::string strAt =
        node.m_nStart == SNode::NONE ? "implied" : "at " + std::to_string(node.m_nStart);
    switch (node.m_eKind)
    {
    case SNode::ELEMENT:
        return "<" + node.m_strName + "> (namespace " + std::to_string(node.m_nNamespace) + ", " + strAt +
               ")";
    case SNode::TEXT:
        return "text \"" + node.m_strText.substr(0, 60) + "\" (" + strAt + ")";
    case SNode::CDATA:
        return "CDATA \"" + node.m_strText.substr(0, 60) + "\" (" + strAt + ")";
    default:
        return "comment \"" + node.m_strText.substr(0, 60) + "\" (" + strAt + ")";
    }
}

class CTreeJudge
{
public:
    // Empty when the rewrite of strPage is the page with only the worker's own edits; else what differs.
    std::string Judge(const std::string& strPage, const SRewrite& rewrite, const CHostResult& result)
    {
        m_pPage = &strPage;
        m_pRewrite = &rewrite;
        m_pResult = &result;
        m_strWhy.clear();
        SParse original(strPage);
        SParse rewritten(rewrite.m_strText);
        m_pOriginal = &original;
        m_pRewritten = &rewritten;
        std::vector<const void*> vecRemoved;
        for (const CHostInstruction& instruction : result.m_vecInstructions)
        {
            if (instruction.m_dwKind != BI_INSERT)
                TakeDelete(static_cast<size_t>(instruction.m_llPosition),
                           static_cast<size_t>(instruction.m_llPosition) + instruction.m_dwLength);
        }
        if (!m_strWhy.empty())
            return m_strWhy;
        std::vector<SNode> vecOriginal;
        std::vector<SNode> vecRewritten;
        ProjectOriginal(original.m_pOutput->document, vecOriginal);
        ProjectRewrite(rewritten.m_pOutput->document, vecRewritten);
        if (!m_strWhy.empty())
            return m_strWhy;
        Compare(vecOriginal, vecRewritten, "document");
        if (!m_strWhy.empty())
            return m_strWhy;
        CheckInserts(rewritten.m_pOutput->document);
        return m_strWhy;
    }

private:
    const std::string* m_pPage = nullptr;
    const SRewrite* m_pRewrite = nullptr;
    const CHostResult* m_pResult = nullptr;
    const SParse* m_pOriginal = nullptr;
    const SParse* m_pRewritten = nullptr;
    std::vector<const GumboNode*> m_vecRemovedNodes;
    std::vector<const GumboAttribute*> m_vecRemovedAttrs;
    std::vector<const GumboNode*> m_vecUnwrapped; // elements whose start tag a delete took
    std::vector<size_t> m_vecOrphanedEnds;        // their end tags' offsets in the page
    std::string m_strWhy;

    void Fail(const std::string& strWhy)
    {
        if (m_strWhy.empty())
            m_strWhy = strWhy;
    }

    size_t FromOf(size_t nRewriteOffset) const
    {
        // The rewrite's end is the page's end.
        if (nRewriteOffset >= m_pRewrite->m_vecFrom.size())
            return m_pPage->size();
        return m_pRewrite->m_vecFrom[nRewriteOffset];
    }
    bool IsWorkers(size_t nRewriteOffset) const { return FromOf(nRewriteOffset) == SNode::NONE; }

    // Where a node of the original ends: its end tag's end, else the furthest of its start tag and children.
    size_t ExtentEnd(const GumboNode* pNode) const
    {
        if (!IsElement(pNode))
        {
            const GumboText& text = pNode->v.text;
            return text.start_pos.offset + text.original_text.length;
        }
        const GumboElement& element = pNode->v.element;
        size_t nEnd = element.start_pos.offset + element.original_tag.length;
        if (element.original_end_tag.length != 0)
            nEnd = std::max<size_t>(nEnd, element.end_pos.offset + element.original_end_tag.length);
        for (unsigned i = 0; i < element.children.length; ++i)
            nEnd = std::max(nEnd, ExtentEnd(static_cast<const GumboNode*>(element.children.data[i])));
        return nEnd;
    }

    static bool Inside(size_t nBegin, size_t nEnd, size_t a, size_t b) { return nBegin >= a && nEnd <= b; }
    static bool Meets(size_t nBegin, size_t nEnd, size_t a, size_t b) { return nBegin < b && a < nEnd; }

    // A delete of [a, b) of the page: the nodes and attributes it takes, each whole.
    void TakeDelete(size_t a, size_t b)
    {
        bool bTook = false;
        TakeDeleteIn(m_pOriginal->m_pOutput->document, a, b, bTook);
        if (!bTook)
            Fail("a delete at " + std::to_string(a) + " of " + std::to_string(b - a) +
                 " bytes takes no whole node or attribute of the page");
    }

    void TakeDeleteIn(const GumboNode* pParent, size_t a, size_t b, bool& bTook)
    {
        const GumboVector* pChildren = ChildrenOf(pParent);
        for (unsigned i = 0; i < pChildren->length; ++i)
        {
            const auto* pNode = static_cast<const GumboNode*>(pChildren->data[i]);
            if (pNode->type == GUMBO_NODE_DOCUMENT)
                continue;
            if (!IsElement(pNode))
            {
                const size_t nBegin = pNode->v.text.start_pos.offset;
                const size_t nEnd = ExtentEnd(pNode);
                if (Inside(nBegin, nEnd, a, b) && nEnd > nBegin)
                {
                    m_vecRemovedNodes.push_back(pNode);
                    bTook = true;
                }
                else if (Meets(nBegin, nEnd, a, b))
                    Fail("a delete at " + std::to_string(a) + " takes part of the text or comment at " +
                         std::to_string(nBegin));
                continue;
            }
            const GumboElement& element = pNode->v.element;
            if (element.original_tag.length == 0)
            {
                TakeDeleteIn(pNode, a, b, bTook);
                continue;
            }
            const size_t nBegin = element.start_pos.offset;
            const size_t nTagEnd = nBegin + element.original_tag.length;
            const size_t nEnd = ExtentEnd(pNode);
            if (Inside(nBegin, nEnd, a, b))
            {
                m_vecRemovedNodes.push_back(pNode);
                bTook = true;
                continue;
            }
            if (a == nBegin && b == nTagEnd)
            {
                // The worker replaces the start tag with its own: the element goes, its children take its
                // place, and its end tag may end the worker's element.
                m_vecUnwrapped.push_back(pNode);
                if (element.original_end_tag.length != 0)
                    m_vecOrphanedEnds.push_back(element.end_pos.offset);
                bTook = true;
                TakeDeleteIn(pNode, a, b, bTook);
                continue;
            }
            if (Meets(nBegin, nTagEnd, a, b))
            {
                TakeAttributes(element, a, b, bTook);
                continue;
            }
            if (element.original_end_tag.length != 0 &&
                Meets(element.end_pos.offset, element.end_pos.offset + element.original_end_tag.length, a, b))
            {
                Fail("a delete at " + std::to_string(a) + " takes part of the end tag at " +
                     std::to_string(element.end_pos.offset));
                continue;
            }
            if (Meets(nBegin, nEnd, a, b))
                TakeDeleteIn(pNode, a, b, bTook);
        }
    }

    void TakeAttributes(const GumboElement& element, size_t a, size_t b, bool& bTook)
    {
        const size_t nBegin = element.start_pos.offset;
        if (a <= nBegin || b >= nBegin + element.original_tag.length)
        {
            Fail("a delete at " + std::to_string(a) + " takes part of the tag at " + std::to_string(nBegin));
            return;
        }
        std::vector<bool> vecCovered(b - a, false);
        for (unsigned i = 0; i < element.attributes.length; ++i)
        {
            const auto* pAttr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const size_t nAttrBegin = pAttr->name_start.offset;
            const size_t nAttrEnd =
                pAttr->original_value.length != 0
                    ? m_pOriginal->OffsetOf(pAttr->original_value.data) + pAttr->original_value.length
                    : pAttr->name_start.offset + pAttr->original_name.length;
            if (!Meets(nAttrBegin, nAttrEnd, a, b))
                continue;
            if (!Inside(nAttrBegin, nAttrEnd, a, b))
            {
                Fail("a delete at " + std::to_string(a) + " takes part of the attribute at " +
                     std::to_string(nAttrBegin));
                return;
            }
            m_vecRemovedAttrs.push_back(pAttr);
            bTook = true;
            // The '=' and the blanks around it belong to the attribute too.
            for (size_t n = nAttrBegin; n < nAttrEnd; ++n)
                vecCovered[n - a] = true;
        }
        for (size_t n = a; n < b; ++n)
        {
            const char c = (*m_pPage)[n];
            if (!vecCovered[n - a] && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            {
                Fail("a delete at " + std::to_string(a) + " takes '" + std::string(1, c) +
                     "' of the tag at " + std::to_string(nBegin) + ", which is no attribute");
                return;
            }
        }
    }

    bool Removed(const GumboNode* pNode) const
    {
        return std::find(m_vecRemovedNodes.begin(), m_vecRemovedNodes.end(), pNode) !=
               m_vecRemovedNodes.end();
    }
    bool Removed(const GumboAttribute* pAttr) const
    {
        return std::find(m_vecRemovedAttrs.begin(), m_vecRemovedAttrs.end(), pAttr) !=
               m_vecRemovedAttrs.end();
    }

    static void Append(std::vector<SNode>& vecOut, SNode node)
    {
        // Texts next to each other read as one, as the parser would have read them.
        if (node.m_eKind == SNode::TEXT && !vecOut.empty() && vecOut.back().m_eKind == SNode::TEXT)
        {
            vecOut.back().m_strText += node.m_strText;
            return;
        }
        vecOut.push_back(std::move(node));
    }

    static SNode TextNode(const GumboNode* pNode, size_t nStart)
    {
        SNode node;
        node.m_eKind = pNode->type == GUMBO_NODE_CDATA     ? SNode::CDATA
                       : pNode->type == GUMBO_NODE_COMMENT ? SNode::COMMENT
                                                           : SNode::TEXT;
        node.m_nStart = nStart;
        node.m_strText = pNode->v.text.text;
        return node;
    }

    // The original's nodes, less what the deletes took.
    void ProjectOriginal(const GumboNode* pParent, std::vector<SNode>& vecOut)
    {
        const GumboVector* pChildren = ChildrenOf(pParent);
        for (unsigned i = 0; i < pChildren->length; ++i)
        {
            const auto* pNode = static_cast<const GumboNode*>(pChildren->data[i]);
            if (Removed(pNode))
                continue;
            if (!IsElement(pNode))
            {
                Append(vecOut, TextNode(pNode, pNode->v.text.start_pos.offset));
                continue;
            }
            if (std::find(m_vecUnwrapped.begin(), m_vecUnwrapped.end(), pNode) != m_vecUnwrapped.end())
            {
                ProjectOriginal(pNode, vecOut);
                continue;
            }
            const GumboElement& element = pNode->v.element;
            SNode node;
            node.m_strName = NameOf(element);
            node.m_nNamespace = element.tag_namespace;
            if (element.original_tag.length != 0)
                node.m_nStart = element.start_pos.offset;
            for (unsigned j = 0; j < element.attributes.length; ++j)
            {
                const auto* pAttr = static_cast<const GumboAttribute*>(element.attributes.data[j]);
                if (Removed(pAttr))
                    continue;
                SNode::SAttr attr{pAttr->name, pAttr->name_start.offset, pAttr->value, {}, false};
                const size_t nValue = m_pOriginal->OffsetOf(pAttr->original_value.data);
                for (size_t n = 0; n < pAttr->original_value.length; ++n)
                    attr.m_vecValue.push_back(nValue + n);
                node.m_vecAttrs.push_back(std::move(attr));
            }
            ProjectOriginal(pNode, node.m_vecChildren);
            vecOut.push_back(std::move(node));
        }
    }

    // Whether any node under pNode is the page's.
    bool HoldsPage(const GumboNode* pNode) const
    {
        const GumboVector* pChildren = ChildrenOf(pNode);
        for (unsigned i = 0; pChildren != nullptr && i < pChildren->length; ++i)
        {
            const auto* pChild = static_cast<const GumboNode*>(pChildren->data[i]);
            if (!IsElement(pChild))
            {
                if (!IsWorkers(pChild->v.text.start_pos.offset))
                    return true;
                continue;
            }
            const GumboElement& element = pChild->v.element;
            if ((element.original_tag.length != 0 && !IsWorkers(element.start_pos.offset)) ||
                HoldsPage(pChild))
                return true;
        }
        return false;
    }

    // The rewrite's nodes as the page's, the worker's own taken out.
    void ProjectRewrite(const GumboNode* pParent, std::vector<SNode>& vecOut)
    {
        const GumboVector* pChildren = ChildrenOf(pParent);
        for (unsigned i = 0; i < pChildren->length; ++i)
        {
            const auto* pNode = static_cast<const GumboNode*>(pChildren->data[i]);
            if (!IsElement(pNode))
            {
                ProjectText(pNode, vecOut);
                continue;
            }
            const GumboElement& element = pNode->v.element;
            const bool bExplicit = element.original_tag.length != 0;
            if (bExplicit && IsWorkers(element.start_pos.offset))
            {
                if (HoldsPage(pNode))
                {
                    const bool bEndsItself =
                        element.original_end_tag.length != 0 &&
                        (IsWorkers(element.end_pos.offset) ||
                         std::find(m_vecOrphanedEnds.begin(), m_vecOrphanedEnds.end(),
                                   FromOf(element.end_pos.offset)) != m_vecOrphanedEnds.end());
                    if (!bEndsItself)
                        Fail("the page's nodes fell into the worker's <" + NameOf(element) + "> at " +
                             std::to_string(element.start_pos.offset) + " of the rewrite, which the worker " +
                             "does not end itself");
                    ProjectRewrite(pNode, vecOut);
                }
                for (unsigned j = 0; j < element.attributes.length; ++j)
                    CheckWorkersAttribute(*static_cast<const GumboAttribute*>(element.attributes.data[j]));
                continue;
            }
            if (!bExplicit && IsWorkers(element.start_pos.offset) && !HoldsPage(pNode))
                continue; // an element implied by the worker's own markup, holding only the worker's
            SNode node;
            node.m_strName = NameOf(element);
            node.m_nNamespace = element.tag_namespace;
            if (bExplicit)
                node.m_nStart = FromOf(element.start_pos.offset);
            for (unsigned j = 0; j < element.attributes.length; ++j)
            {
                const auto* pAttr = static_cast<const GumboAttribute*>(element.attributes.data[j]);
                if (IsWorkers(pAttr->name_start.offset))
                {
                    CheckWorkersAttribute(*pAttr);
                    continue;
                }
                SNode::SAttr attr{pAttr->name, FromOf(pAttr->name_start.offset), pAttr->value, {}, false};
                const size_t nValue = m_pRewritten->OffsetOf(pAttr->original_value.data);
                for (size_t n = 0; n < pAttr->original_value.length; ++n)
                {
                    if (IsWorkers(nValue + n))
                        attr.m_bWorkerWroteInto = true;
                    else
                        attr.m_vecValue.push_back(FromOf(nValue + n));
                }
                node.m_vecAttrs.push_back(std::move(attr));
            }
            ProjectRewrite(pNode, node.m_vecChildren);
            vecOut.push_back(std::move(node));
        }
    }

    // A text of the rewrite: the page's text, less the worker's own text the parser read as one with it
    // (a blank the worker writes after its markup runs into the page's blank that follows). The worker's
    // text may only stand before or after the page's, and must read as it is written.
    void ProjectText(const GumboNode* pNode, std::vector<SNode>& vecOut)
    {
        const GumboText& text = pNode->v.text;
        const size_t nBegin = text.start_pos.offset;
        const size_t nEnd = nBegin + text.original_text.length;
        size_t nFirst = nEnd;
        size_t nLast = nEnd;
        for (size_t n = nBegin; n < nEnd; ++n)
        {
            if (IsWorkers(n))
                continue;
            if (nFirst == nEnd)
                nFirst = n;
            nLast = n;
        }
        if (nFirst == nEnd && nEnd > nBegin)
            return; // the worker's own
        SNode node = TextNode(pNode, FromOf(nFirst == nEnd ? nBegin : nFirst));
        for (size_t n = nFirst; n < nLast; ++n)
        {
            if (IsWorkers(n))
            {
                Fail("the worker's insert at " + std::to_string(n) +
                     " of the rewrite falls inside the page's " + Describe(node));
                return;
            }
        }
        if (nFirst == nEnd || (nFirst == nBegin && nLast + 1 >= nEnd))
        {
            Append(vecOut, std::move(node));
            return;
        }
        const std::string& strRewrite = m_pRewrite->m_strText;
        const std::string strWrittenPrefix = strRewrite.substr(nBegin, nFirst - nBegin);
        const std::string strWrittenSuffix = strRewrite.substr(nLast + 1, nEnd - nLast - 1);
        // The worker's text as the tokenizer reads it: its line breaks (the worker writes CR LF) as LF. A CR
        // of the worker's right before the page's LF would take that LF into its own line break, and a CR
        // of the page's right before the worker's LF the worker's: either is text that does not read as
        // written.
        const bool bBreakAcross =
            (!strWrittenPrefix.empty() && strWrittenPrefix.back() == '\r' && strRewrite[nFirst] == '\n') ||
            (!strWrittenSuffix.empty() && strWrittenSuffix.front() == '\n' && strRewrite[nLast] == '\r');
        const std::string strPrefix = WithLineFeeds(strWrittenPrefix);
        const std::string strSuffix = WithLineFeeds(strWrittenSuffix);
        const bool bPlain = !bBreakAcross && (strPrefix + strSuffix).find_first_of(std::string("&\0<", 3)) ==
                                                 std::string::npos;
        const std::string& strRead = node.m_strText;
        if (node.m_eKind != SNode::TEXT || !bPlain || strRead.size() < strPrefix.size() + strSuffix.size() ||
            strRead.compare(0, strPrefix.size(), strPrefix) != 0 ||
            strRead.compare(strRead.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
        {
            Fail("the worker's text and the page's read as one " + Describe(node) + " at " +
                 std::to_string(nBegin) + " of the rewrite (the worker's \"" + strPrefix +
                 "\" before it, \"" + strSuffix + "\" after it)");
            return;
        }
        node.m_strText =
            strRead.substr(strPrefix.size(), strRead.size() - strPrefix.size() - strSuffix.size());
        // The page's text starts at its first character, which gumbo does not say once the worker's text
        // comes first: a tag the parser ignored may stand between them. Its place among the nodes still
        // counts.
        if (nFirst != nBegin)
            node.m_nStart = SNode::ANY;
        Append(vecOut, std::move(node));
    }

    // Text as the tokenizer reads it before the tree builder sees it: CR LF and a lone CR become LF.
    static std::string WithLineFeeds(const std::string& strText)
    {
        std::string strRead;
        for (size_t i = 0; i < strText.size(); ++i)
        {
            if (strText[i] != '\r')
                strRead += strText[i];
            else if (i + 1 >= strText.size() || strText[i + 1] != '\n')
                strRead += '\n';
        }
        return strRead;
    }

    bool HoldsPageByte(size_t nBegin, size_t nLength) const
    {
        for (size_t n = nBegin; n < nBegin + nLength; ++n)
        {
            if (!IsWorkers(n))
                return true;
        }
        return false;
    }

    // The worker names its attributes with letters, digits, '_' and '-' alone: any other name it yields
    // (he said "hi".doc split into _ksdlattfilename="he said " and hi".doc") is a value of the worker's
    // that ended before the worker meant it to.
    static bool IsWorkersKindOfName(const char* pszName)
    {
        for (const char* p = pszName; *p != '\0'; ++p)
        {
            const char c = *p;
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
        }
        return *pszName != '\0';
    }

    void CheckWorkersAttribute(const GumboAttribute& attr)
    {
        if (!IsWorkersKindOfName(attr.name))
        {
            Fail("the worker's attribute at " + std::to_string(attr.name_start.offset) +
                 " of the rewrite reads with the name " + std::string(attr.name) +
                 ": a value of the worker's ended early");
            return;
        }
        const size_t nValue = m_pRewritten->OffsetOf(attr.original_value.data);
        if (HoldsPageByte(nValue, attr.original_value.length))
            Fail("the page's text became part of the value of the worker's attribute " +
                 std::string(attr.name) + " at " + std::to_string(attr.name_start.offset) +
                 " of the rewrite");
    }

    void Compare(const std::vector<SNode>& vecOriginal, const std::vector<SNode>& vecRewritten,
                 const std::string& strWhere)
    {
        for (size_t i = 0; i < std::max(vecOriginal.size(), vecRewritten.size()) && m_strWhy.empty(); ++i)
        {
            if (i >= vecOriginal.size())
            {
                Fail("in " + strWhere + ", the rewrite has the page's " + Describe(vecRewritten[i]) +
                     " where the original has no more nodes");
                return;
            }
            if (i >= vecRewritten.size())
            {
                Fail("in " + strWhere + ", the rewrite lacks the page's " + Describe(vecOriginal[i]));
                return;
            }
            const SNode& a = vecOriginal[i];
            const SNode& b = vecRewritten[i];
            const bool bSameStart =
                a.m_nStart == b.m_nStart || (a.m_eKind == SNode::TEXT && b.m_nStart == SNode::ANY);
            if (a.m_eKind != b.m_eKind || !bSameStart || a.m_strName != b.m_strName ||
                a.m_nNamespace != b.m_nNamespace || a.m_strText != b.m_strText)
            {
                Fail("in " + strWhere + ", the original has " + Describe(a) + " where the rewrite has " +
                     Describe(b));
                return;
            }
            if (a.m_eKind != SNode::ELEMENT)
                continue;
            if (a.m_vecAttrs.size() != b.m_vecAttrs.size())
            {
                Fail("the page's attributes of " + Describe(a) + " are " +
                     std::to_string(a.m_vecAttrs.size()) + " in the original and " +
                     std::to_string(b.m_vecAttrs.size()) + " in the rewrite");
                return;
            }
            for (size_t j = 0; j < a.m_vecAttrs.size(); ++j)
            {
                const SNode::SAttr& x = a.m_vecAttrs[j];
                const SNode::SAttr& y = b.m_vecAttrs[j];
                const bool bSameValue =
                    y.m_bWorkerWroteInto ? x.m_vecValue == y.m_vecValue : x.m_strValue == y.m_strValue;
                if (x.m_strName != y.m_strName || x.m_nStart != y.m_nStart || !bSameValue)
                {
                    Fail("the attribute " + x.m_strName + "=\"" + x.m_strValue + "\" of " + Describe(a) +
                         " reads as " + y.m_strName + "=\"" + y.m_strValue + "\" in the rewrite");
                    return;
                }
            }
            Compare(a.m_vecChildren, b.m_vecChildren, Describe(a));
        }
    }

    // The worker's own markup, insert by insert, read as it reads alone.
    void CheckInserts(const GumboNode* pDocument)
    {
        std::vector<const GumboNode*> vecElements;
        CollectElements(pDocument, vecElements);
        const std::vector<size_t>& vecInsert = m_pRewrite->m_vecInsert;
        for (size_t k = 0; k < m_pResult->m_vecInstructions.size() && m_strWhy.empty(); ++k)
        {
            const CHostInstruction& instruction = m_pResult->m_vecInstructions[k];
            if (instruction.m_dwKind != BI_INSERT)
                continue;
            const auto itFirst = std::find(vecInsert.begin(), vecInsert.end(), k);
            if (itFirst == vecInsert.end())
                continue;
            const auto nFirst = static_cast<size_t>(itFirst - vecInsert.begin());
            const std::string& strText = instruction.m_strText;
            const size_t nMark = strText.find_first_not_of(" \t\r\n\f");
            // An end tag the worker writes ends one of its own elements.
            if (nMark != std::string::npos && strText.compare(nMark, 2, "</") == 0)
            {
                const size_t nAt = nFirst + nMark;
                const bool bEnds =
                    std::any_of(vecElements.begin(), vecElements.end(),
                                [&](const GumboNode* pNode)
                                {
                                    const GumboElement& e = pNode->v.element;
                                    return e.original_end_tag.length != 0 && e.end_pos.offset == nAt &&
                                           e.original_tag.length != 0 && IsWorkers(e.start_pos.offset);
                                });
                if (!bEnds)
                    Fail("the worker's end tag at " + std::to_string(nAt) + " of the rewrite (" +
                         strText.substr(0, 60) + ") ends none of its own elements");
            }
            // The elements the insert opens in the rewrite, and the attributes it puts into a page's tag.
            std::vector<const GumboNode*> vecOpened;
            const GumboNode* pHost = nullptr;
            std::vector<const GumboAttribute*> vecAttrs;
            for (const GumboNode* pNode : vecElements)
            {
                const GumboElement& e = pNode->v.element;
                if (e.original_tag.length == 0)
                    continue;
                if (e.start_pos.offset < vecInsert.size() && vecInsert[e.start_pos.offset] == k)
                    vecOpened.push_back(pNode);
                for (unsigned j = 0; j < e.attributes.length; ++j)
                {
                    const auto* pAttr = static_cast<const GumboAttribute*>(e.attributes.data[j]);
                    if (pAttr->name_start.offset < vecInsert.size() &&
                        vecInsert[pAttr->name_start.offset] == k && !IsWorkers(e.start_pos.offset))
                    {
                        vecAttrs.push_back(pAttr);
                        pHost = pNode;
                    }
                }
            }
            if (pHost != nullptr)
            {
                CheckInsertedAttributes(strText, vecAttrs, nFirst);
                continue;
            }
            if (nMark == std::string::npos || strText[nMark] != '<')
                continue;
            GumboTag eContext = GUMBO_TAG_BODY;
            if (!vecOpened.empty())
            {
                const GumboNode* pParent = vecOpened.front()->parent;
                if (pParent != nullptr && IsElement(pParent) &&
                    pParent->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                    pParent->v.element.tag != GUMBO_TAG_UNKNOWN && pParent->v.element.tag != GUMBO_TAG_HTML)
                    eContext = pParent->v.element.tag;
            }
            SParse alone(strText, eContext);
            std::vector<const GumboNode*> vecAlone;
            CollectElements(alone.m_pOutput->document, vecAlone);
            vecAlone.erase(std::remove_if(vecAlone.begin(), vecAlone.end(),
                                          [](const GumboNode* p)
                                          { return p->v.element.original_tag.length == 0; }),
                           vecAlone.end());
            if (!SameElements(vecAlone, vecOpened))
                Fail("the worker's insert at " + std::to_string(nFirst) + " of the rewrite (" +
                     strText.substr(0, 80) + ") opens " + std::to_string(vecOpened.size()) +
                     " elements there and " + std::to_string(vecAlone.size()) + " when read alone" +
                     (vecOpened.empty() ? std::string()
                                        : ", the first <" + NameOf(vecOpened[0]->v.element) + ">"));
        }
    }

    void CheckInsertedAttributes(const std::string& strText,
                                 const std::vector<const GumboAttribute*>& vecAttrs, size_t nFirst)
    {
        const std::string strTag = "<x" + strText + ">";
        SParse alone(strTag, GUMBO_TAG_BODY);
        std::vector<const GumboNode*> vecAlone;
        CollectElements(alone.m_pOutput->document, vecAlone);
        std::vector<std::pair<std::string, std::string>> vecExpected;
        for (const GumboNode* pNode : vecAlone)
        {
            if (NameOf(pNode->v.element) != "x")
                continue;
            for (unsigned j = 0; j < pNode->v.element.attributes.length; ++j)
            {
                const auto* pAttr = static_cast<const GumboAttribute*>(pNode->v.element.attributes.data[j]);
                vecExpected.emplace_back(pAttr->name, pAttr->value);
            }
        }
        std::vector<std::pair<std::string, std::string>> vecGot;
        for (const GumboAttribute* pAttr : vecAttrs)
        {
            if (!IsWorkersKindOfName(pAttr->name))
            {
                Fail("the worker's attributes at " + std::to_string(nFirst) + " of the rewrite (" +
                     strText.substr(0, 80) + ") read with the name " + std::string(pAttr->name) +
                     ": a value of the worker's ended early");
                return;
            }
            vecGot.emplace_back(pAttr->name, pAttr->value);
        }
        if (vecExpected != vecGot)
            Fail("the worker's attributes at " + std::to_string(nFirst) + " of the rewrite (" +
                 strText.substr(0, 80) + ") read otherwise in the page's tag than alone");
    }

    static bool SameElements(const std::vector<const GumboNode*>& vecA,
                             const std::vector<const GumboNode*>& vecB)
    {
        if (vecA.size() != vecB.size())
            return false;
        for (size_t i = 0; i < vecA.size(); ++i)
        {
            const GumboElement& a = vecA[i]->v.element;
            const GumboElement& b = vecB[i]->v.element;
            if (NameOf(a) != NameOf(b) || a.tag_namespace != b.tag_namespace ||
                a.attributes.length != b.attributes.length)
                return false;
            for (unsigned j = 0; j < a.attributes.length; ++j)
            {
                const auto* x = static_cast<const GumboAttribute*>(a.attributes.data[j]);
                const auto* y = static_cast<const GumboAttribute*>(b.attributes.data[j]);
                if (std::string_view(x->name) != y->name || std::string_view(x->value) != y->value)
                    return false;
            }
        }
        return true;
    }

    static void CollectElements(const GumboNode* pNode, std::vector<const GumboNode*>& vecOut)
    {
        const GumboVector* pChildren = ChildrenOf(pNode);
        for (unsigned i = 0; pChildren != nullptr && i < pChildren->length; ++i)
        {
            const auto* pChild = static_cast<const GumboNode*>(pChildren->data[i]);
            if (!IsElement(pChild))
                continue;
            vecOut.push_back(pChild);
            CollectElements(pChild, vecOut);
        }
    }
};

} // namespace GumboTreeJudge
