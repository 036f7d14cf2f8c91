// The character set a browser reads a page in, found the way browsers find it: the page's byte-order mark,
// then the charset parameter of the response's Content-Type, then a <meta> declaration among the page's
// first 1024 bytes, then an XML declaration at the page's very start, then UTF-8, OWA's own default. A name
// that is no label of a known encoding counts as no declaration at all, as browsers skip it.
//
// Without a mark or a Content-Type charset that choice is tentative: browsers take a <meta> they read later
// still, each in its own way (the HTML Standard's parser wherever its tree builder handles a <meta>,
// Chromium's while it is still in the page's head or its first 1024 bytes). Settle follows both and names
// the set only where they end alike.
#pragma once

#include "contract/TokenScan.h"
#include "general/EncodingLabels.h"

#include <cstdint>
#include <string>
#include <string_view>

class CEncodingSniffer
{
public:
    enum class Source
    {
        ByteOrderMark,
        ContentType,
        Meta,
        XmlDeclaration,
        // A <meta> past the prescan's bytes, or one the prescan does not see, that browsers change to.
        LaterMeta,
        Default,
    };

    // How many of the page's first bytes the <meta> prescan reads.
    static constexpr size_t PRESCAN_LENGTH = 1024;

    // What reads the character references of a <meta>'s attribute values (text in, text out), or null to
    // read them as written.
    using PFN_DECODE_REFERENCES = std::string (*)(const std::string& sValue);

    // The set browsers end with, or none when they may end with different ones (m_sDoubt then says why, as
    // a sentence without its full stop).
    struct CSettled
    {
        const CEncoding* m_pEncoding = nullptr;
        Source m_eSource = Source::Default;
        std::string m_sDoubt;
    };

    // The set browsers read the whole page in. scan holds the page's tokens, the page's first byte at
    // nScanOffset of it.
    static CSettled Settle(std::string_view svPage, std::string_view svContentType, const CTokenScan& scan,
                           uint64_t nScanOffset, PFN_DECODE_REFERENCES pfnDecodeReferences = nullptr);

    // The page's encoding as the first bytes tell it, and where it was found.
    static const CEncoding& Sniff(std::string_view svPage, std::string_view svContentType, Source& eSource,
                                  PFN_DECODE_REFERENCES pfnDecodeReferences = nullptr);

    // Each step alone; null when the step finds nothing.
    static const CEncoding* FromByteOrderMark(std::string_view svPage);
    // A Content-Type header's value (or the header with its name), read as the Fetch Standard extracts a
    // MIME type: values split at commas outside quoted strings, each read as a MIME type, the last one that
    // is one decides, keeping the charset of an earlier one of the same type when it has none itself.
    static const CEncoding* FromContentType(std::string_view svContentType);
    // The charset parameter's value as the header gives it, before any label lookup; false when the header
    // has none.
    static bool ContentTypeCharSet(std::string_view svContentType, std::string& sValue);
    // Whether the header's media types name sets of more than one encoding between them (browsers combine
    // such lists each their own way): sFirst and sOther are two of them.
    static bool ContentTypeCharSetsDiffer(std::string_view svContentType, std::string& sFirst,
                                          std::string& sOther);
    // The <meta charset> or <meta http-equiv=Content-Type content=...> of the page's first bytes.
    static const CEncoding* Prescan(std::string_view svPage,
                                    PFN_DECODE_REFERENCES pfnDecodeReferences = nullptr);
    // The encoding of an XML declaration at the page's start (<?xml ... encoding="..."?>, or UTF-16's
    // "<?x" in either byte order). bUnsure: the declaration does not end within the prescan's bytes, or
    // holds bytes that browsers skip differently.
    static const CEncoding* FromXmlDeclaration(std::string_view svPage, bool& bUnsure);
    // The encoding a meta element's content attribute names ("text/html; charset=shift_jis").
    static const CEncoding* FromMetaContent(std::string_view svContent);

    static const char* SourceName(Source eSource);
};
