#include "fuzz/judge/StandardDecoder.h"

#include "fuzz/judge/EncodingIndexes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace
{
constexpr char32_t REPLACEMENT = 0xFFFD;

bool InRange(unsigned nByte, unsigned nLow, unsigned nHigh)
{
    return nByte >= nLow && nByte <= nHigh;
}

// The index's code point for a pointer; none where the pointer is outside it or maps to nothing.
std::optional<char32_t> CodePoint(std::span<const char32_t> index, uint32_t nPointer)
{
    if (nPointer >= index.size() || index[nPointer] == 0)
        return std::nullopt;
    return index[nPointer];
}

// The byte stream with the standard's "prepend": bytes given back are read before the rest.
class CStream
{
public:
    explicit CStream(std::string_view svBytes) : m_svBytes(svBytes) {}

    // The next byte, or none at the end of the stream.
    std::optional<unsigned> Read()
    {
        if (!m_vecPrepended.empty())
        {
            const unsigned nByte = m_vecPrepended.back();
            m_vecPrepended.pop_back();
            return nByte;
        }
        if (m_nPos == m_svBytes.size())
            return std::nullopt;
        return static_cast<unsigned char>(m_svBytes[m_nPos++]);
    }

    // Gives the bytes back, to be read next in the order given.
    void Prepend(std::initializer_list<unsigned> bytes)
    {
        for (auto it = bytes.end(); it != bytes.begin();)
            m_vecPrepended.push_back(*--it);
    }

private:
    std::string_view m_svBytes;
    size_t m_nPos = 0;
    std::vector<unsigned> m_vecPrepended;
};

std::u32string DecodeUtf8(CStream& stream)
{
    std::u32string sOut;
    char32_t cCodePoint = 0;
    unsigned nSeen = 0;
    unsigned nNeeded = 0;
    unsigned nLower = 0x80;
    unsigned nUpper = 0xBF;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nNeeded == 0)
        {
            if (b <= 0x7F)
                sOut += static_cast<char32_t>(b);
            else if (InRange(b, 0xC2, 0xDF))
            {
                nNeeded = 1;
                cCodePoint = b & 0x1F;
            }
            else if (InRange(b, 0xE0, 0xEF))
            {
                if (b == 0xE0)
                    nLower = 0xA0;
                if (b == 0xED)
                    nUpper = 0x9F;
                nNeeded = 2;
                cCodePoint = b & 0xF;
            }
            else if (InRange(b, 0xF0, 0xF4))
            {
                if (b == 0xF0)
                    nLower = 0x90;
                if (b == 0xF4)
                    nUpper = 0x8F;
                nNeeded = 3;
                cCodePoint = b & 0x7;
            }
            else
                sOut += REPLACEMENT;
            continue;
        }
        if (!InRange(b, nLower, nUpper))
        {
            cCodePoint = nNeeded = nSeen = 0;
            nLower = 0x80;
            nUpper = 0xBF;
            stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        nLower = 0x80;
        nUpper = 0xBF;
        cCodePoint = (cCodePoint << 6) | (b & 0x3F);
        if (++nSeen == nNeeded)
        {
            sOut += cCodePoint;
            cCodePoint = nNeeded = nSeen = 0;
        }
    }
    if (nNeeded != 0)
        sOut += REPLACEMENT;
    return sOut;
}

std::u32string DecodeShiftJis(CStream& stream)
{
    std::u32string sOut;
    unsigned nLead = 0;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nLead != 0)
        {
            const unsigned nL = nLead;
            nLead = 0;
            std::optional<uint32_t> oPointer;
            const unsigned nOffset = b < 0x7F ? 0x40 : 0x41;
            const unsigned nLeadOffset = nL < 0xA0 ? 0x81 : 0xC1;
            if (InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFC))
                oPointer = (nL - nLeadOffset) * 188 + b - nOffset;
            // The user-defined area maps to private use.
            if (oPointer && InRange(*oPointer, 8836, 10715))
            {
                sOut += static_cast<char32_t>(0xE000 - 8836 + *oPointer);
                continue;
            }
            const std::optional<char32_t> oCode =
                oPointer ? CodePoint(CEncodingIndexes::Jis0208(), *oPointer) : std::nullopt;
            if (oCode)
            {
                sOut += *oCode;
                continue;
            }
            if (b <= 0x7F)
                stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        if (b <= 0x80)
            sOut += static_cast<char32_t>(b);
        else if (InRange(b, 0xA1, 0xDF))
            sOut += static_cast<char32_t>(0xFF61 - 0xA1 + b);
        else if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC))
            nLead = b;
        else
            sOut += REPLACEMENT;
    }
    if (nLead != 0)
        sOut += REPLACEMENT;
    return sOut;
}

std::u32string DecodeBig5(CStream& stream)
{
    std::u32string sOut;
    unsigned nLead = 0;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nLead != 0)
        {
            const unsigned nL = nLead;
            nLead = 0;
            std::optional<uint32_t> oPointer;
            const unsigned nOffset = b < 0x7F ? 0x40 : 0x62;
            if (InRange(b, 0x40, 0x7E) || InRange(b, 0xA1, 0xFE))
                oPointer = (nL - 0x81) * 157 + (b - nOffset);
            // Four pointers are two code points each.
            if (oPointer)
            {
                static const struct
                {
                    uint32_t m_nPointer;
                    char32_t m_cFirst;
                    char32_t m_cSecond;
                } s_aPairs[] = {
                    {1133, 0xCA, 0x304}, {1135, 0xCA, 0x30C}, {1164, 0xEA, 0x304}, {1166, 0xEA, 0x30C}};
                bool bPair = false;
                for (const auto& pair : s_aPairs)
                {
                    if (*oPointer == pair.m_nPointer)
                    {
                        sOut += pair.m_cFirst;
                        sOut += pair.m_cSecond;
                        bPair = true;
                    }
                }
                if (bPair)
                    continue;
            }
            const std::optional<char32_t> oCode =
                oPointer ? CodePoint(CEncodingIndexes::Big5(), *oPointer) : std::nullopt;
            if (oCode)
            {
                sOut += *oCode;
                continue;
            }
            if (b <= 0x7F)
                stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        if (b <= 0x7F)
            sOut += static_cast<char32_t>(b);
        else if (InRange(b, 0x81, 0xFE))
            nLead = b;
        else
            sOut += REPLACEMENT;
    }
    if (nLead != 0)
        sOut += REPLACEMENT;
    return sOut;
}

std::u32string DecodeEucKr(CStream& stream)
{
    std::u32string sOut;
    unsigned nLead = 0;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nLead != 0)
        {
            const unsigned nL = nLead;
            nLead = 0;
            std::optional<char32_t> oCode;
            if (InRange(b, 0x41, 0xFE))
                oCode = CodePoint(CEncodingIndexes::EucKr(), (nL - 0x81) * 190 + (b - 0x41));
            if (oCode)
            {
                sOut += *oCode;
                continue;
            }
            if (b <= 0x7F)
                stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        if (b <= 0x7F)
            sOut += static_cast<char32_t>(b);
        else if (InRange(b, 0x81, 0xFE))
            nLead = b;
        else
            sOut += REPLACEMENT;
    }
    if (nLead != 0)
        sOut += REPLACEMENT;
    return sOut;
}

// The code point of a four-byte gb18030 pointer, by the ranges.
std::optional<char32_t> Gb18030RangesCodePoint(uint32_t nPointer)
{
    if ((nPointer > 39419 && nPointer < 189000) || nPointer > 1237575)
        return std::nullopt;
    if (nPointer == 7457)
        return 0xE7C7;
    const CEncodingIndexes::CRange* pLast = nullptr;
    for (const CEncodingIndexes::CRange& range : CEncodingIndexes::Gb18030Ranges())
    {
        if (range.m_nPointer > nPointer)
            break;
        pLast = &range;
    }
    if (pLast == nullptr)
        return std::nullopt;
    return pLast->m_cCodePoint + (nPointer - pLast->m_nPointer);
}

std::u32string DecodeGb18030(CStream& stream)
{
    std::u32string sOut;
    unsigned nFirst = 0;
    unsigned nSecond = 0;
    unsigned nThird = 0;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nThird != 0)
        {
            if (!InRange(b, 0x30, 0x39))
            {
                stream.Prepend({nSecond, nThird, b});
                nFirst = nSecond = nThird = 0;
                sOut += REPLACEMENT;
                continue;
            }
            const std::optional<char32_t> oCode =
                Gb18030RangesCodePoint(((nFirst - 0x81) * (10 * 126 * 10)) + ((nSecond - 0x30) * (10 * 126)) +
                                       ((nThird - 0x81) * 10) + b - 0x30);
            nFirst = nSecond = nThird = 0;
            sOut += oCode ? *oCode : REPLACEMENT;
            continue;
        }
        if (nSecond != 0)
        {
            if (InRange(b, 0x81, 0xFE))
            {
                nThird = b;
                continue;
            }
            stream.Prepend({nSecond, b});
            nFirst = nSecond = 0;
            sOut += REPLACEMENT;
            continue;
        }
        if (nFirst != 0)
        {
            if (InRange(b, 0x30, 0x39))
            {
                nSecond = b;
                continue;
            }
            const unsigned nLead = nFirst;
            nFirst = 0;
            std::optional<char32_t> oCode;
            const unsigned nOffset = b < 0x7F ? 0x40 : 0x41;
            if (InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFE))
                oCode = CodePoint(CEncodingIndexes::Gb18030(), (nLead - 0x81) * 190 + (b - nOffset));
            if (oCode)
            {
                sOut += *oCode;
                continue;
            }
            if (b <= 0x7F)
                stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        if (b <= 0x7F)
            sOut += static_cast<char32_t>(b);
        else if (b == 0x80)
            sOut += 0x20AC;
        else if (InRange(b, 0x81, 0xFE))
            nFirst = b;
        else
            sOut += REPLACEMENT;
    }
    if (nFirst != 0 || nSecond != 0 || nThird != 0)
        sOut += REPLACEMENT;
    return sOut;
}

std::u32string DecodeEucJp(CStream& stream)
{
    std::u32string sOut;
    unsigned nLead = 0;
    bool bJis0212 = false;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (nLead == 0x8E && InRange(b, 0xA1, 0xDF))
        {
            nLead = 0;
            sOut += static_cast<char32_t>(0xFF61 - 0xA1 + b);
            continue;
        }
        if (nLead == 0x8F && InRange(b, 0xA1, 0xFE))
        {
            bJis0212 = true;
            nLead = b;
            continue;
        }
        if (nLead != 0)
        {
            const unsigned nL = nLead;
            nLead = 0;
            std::optional<char32_t> oCode;
            if (InRange(nL, 0xA1, 0xFE) && InRange(b, 0xA1, 0xFE))
                oCode = CodePoint(bJis0212 ? CEncodingIndexes::Jis0212() : CEncodingIndexes::Jis0208(),
                                  (nL - 0xA1) * 94 + b - 0xA1);
            bJis0212 = false;
            if (oCode)
            {
                sOut += *oCode;
                continue;
            }
            if (b <= 0x7F)
                stream.Prepend({b});
            sOut += REPLACEMENT;
            continue;
        }
        if (b <= 0x7F)
            sOut += static_cast<char32_t>(b);
        else if (b == 0x8E || b == 0x8F || InRange(b, 0xA1, 0xFE))
            nLead = b;
        else
            sOut += REPLACEMENT;
    }
    if (nLead != 0)
        sOut += REPLACEMENT;
    return sOut;
}

std::u32string DecodeWindows1252(CStream& stream)
{
    std::u32string sOut;
    while (const std::optional<unsigned> oByte = stream.Read())
    {
        const unsigned b = *oByte;
        if (b <= 0x7F)
            sOut += static_cast<char32_t>(b);
        else
            sOut += CodePoint(CEncodingIndexes::Windows1252(), b - 0x80).value_or(REPLACEMENT);
    }
    return sOut;
}
} // namespace

std::u32string CStandardDecoder::Decode(ESet eSet, std::string_view svBytes)
{
    CStream stream(svBytes);
    switch (eSet)
    {
    case ESet::Utf8:
        return DecodeUtf8(stream);
    case ESet::ShiftJis:
        return DecodeShiftJis(stream);
    case ESet::Big5:
        return DecodeBig5(stream);
    case ESet::EucKr:
        return DecodeEucKr(stream);
    case ESet::Gbk:
    case ESet::Gb18030:
        return DecodeGb18030(stream);
    case ESet::EucJp:
        return DecodeEucJp(stream);
    case ESet::Windows1252:
        return DecodeWindows1252(stream);
    }
    return {};
}
