// The Encoding Standard's decoders of the sets whose pages the worker edits, written from the standard's
// algorithms over its own index tables: what a browser makes of a page's bytes, error for error (each
// error is one U+FFFD, and an ASCII byte that ended a broken sequence is read again as itself).
#pragma once

#include <string>
#include <string_view>

class CStandardDecoder
{
public:
    enum class ESet
    {
        Utf8,
        ShiftJis,
        Big5,
        EucKr,
        // GBK's decoder is gb18030's.
        Gbk,
        Gb18030,
        EucJp,
        Windows1252,
    };

    // The code points of the bytes, decoded as a whole stream (its end included).
    static std::u32string Decode(ESet eSet, std::string_view svBytes);
};
