#include "forms/WebDecoder.h"

#include "forms/WebEncodingIndexes.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

using CWebSet = CWebDecoder::ESet;

bool Between(unsigned nByte, unsigned nFirst, unsigned nLast)
{
    return nByte >= nFirst && nByte <= nLast;
}

// The index's code point of a pointer, or 0 for none.
char32_t Lookup(std::span<const char32_t> index, uint32_t nPointer)
{
    return nPointer < index.size() ? index[nPointer] : 0;
}

unsigned ByteAt(std::string_view sv, size_t nPos)
{
    return static_cast<unsigned char>(sv[nPos]);
}

// A lead byte and the byte after it: the pair's code points, or an error that takes the second byte along
// unless it is ASCII (read again then).
struct CPairReading
{
    char32_t m_cFirst = 0;
    char32_t m_cSecond = 0;
};

CPairReading ReadShiftJisPair(unsigned nLead, unsigned nTrail)
{
    if (!Between(nTrail, 0x40, 0x7E) && !Between(nTrail, 0x80, 0xFC))
        return {};
    const uint32_t nPointer =
        (nLead - (nLead < 0xA0 ? 0x81 : 0xC1)) * 188 + nTrail - (nTrail < 0x7F ? 0x40 : 0x41);
    // The user-defined rows are private use.
    if (Between(nPointer, 8836, 10715))
        return {static_cast<char32_t>(0xE000 - 8836 + nPointer)};
    return {Lookup(CWebEncodingIndexes::Jis0208(), nPointer)};
}

CPairReading ReadBig5Pair(unsigned nLead, unsigned nTrail)
{
    if (!Between(nTrail, 0x40, 0x7E) && !Between(nTrail, 0xA1, 0xFE))
        return {};
    const uint32_t nPointer = (nLead - 0x81) * 157 + nTrail - (nTrail < 0x7F ? 0x40 : 0x62);
    // Four pairs are a letter and a combining mark.
    switch (nPointer)
    {
    case 1133:
        return {0x00CA, 0x0304};
    case 1135:
        return {0x00CA, 0x030C};
    case 1164:
        return {0x00EA, 0x0304};
    case 1166:
        return {0x00EA, 0x030C};
    default:
        return {Lookup(CWebEncodingIndexes::Big5(), nPointer)};
    }
}

CPairReading ReadEucKrPair(unsigned nLead, unsigned nTrail)
{
    if (!Between(nTrail, 0x41, 0xFE))
        return {};
    return {Lookup(CWebEncodingIndexes::EucKr(), (nLead - 0x81) * 190 + nTrail - 0x41)};
}

CPairReading ReadGbPair(unsigned nLead, unsigned nTrail)
{
    if (!Between(nTrail, 0x40, 0x7E) && !Between(nTrail, 0x80, 0xFE))
        return {};
    return {Lookup(CWebEncodingIndexes::Gb18030(),
                   (nLead - 0x81) * 190 + nTrail - (nTrail < 0x7F ? 0x40 : 0x41))};
}

CPairReading ReadEucJpPair(unsigned nLead, unsigned nTrail, bool bJis0212)
{
    if (!Between(nLead, 0xA1, 0xFE) || !Between(nTrail, 0xA1, 0xFE))
        return {};
    return {Lookup(bJis0212 ? CWebEncodingIndexes::Jis0212() : CWebEncodingIndexes::Jis0208(),
                   (nLead - 0xA1) * 94 + nTrail - 0xA1)};
}

bool IsLead(CWebSet eSet, unsigned nByte)
{
    switch (eSet)
    {
    case CWebSet::ShiftJis:
        return Between(nByte, 0x81, 0x9F) || Between(nByte, 0xE0, 0xFC);
    case CWebSet::EucJp:
        return nByte == 0x8E || nByte == 0x8F || Between(nByte, 0xA1, 0xFE);
    default:
        return Between(nByte, 0x81, 0xFE);
    }
}

// The code point of a four-byte gb18030 sequence's pointer, or 0 for none.
char32_t GbRangesCodePoint(uint32_t nPointer)
{
    if ((nPointer > 39419 && nPointer < 189000) || nPointer > 1237575)
        return 0;
    if (nPointer == 7457)
        return 0xE7C7;
    const auto ranges = CWebEncodingIndexes::Gb18030Ranges();
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), nPointer,
                                     [](uint32_t n, const CWebEncodingIndexes::CRange& range)
                                     { return n < range.m_nPointer; });
    if (it == ranges.begin())
        return 0;
    return std::prev(it)->m_cCodePoint + (nPointer - std::prev(it)->m_nPointer);
}
} // namespace

CWebDecoder::ESet CWebDecoder::ByName(std::string_view svName)
{
    if (svName == "shift_jis")
        return ESet::ShiftJis;
    if (svName == "big5")
        return ESet::Big5;
    if (svName == "euc-kr")
        return ESet::EucKr;
    if (svName == "gbk" || svName == "gb18030")
        return ESet::Gb18030;
    if (svName == "euc-jp")
        return ESet::EucJp;
    return ESet::None;
}

std::u32string CWebDecoder::Decode(ESet eSet, std::string_view sv)
{
    std::u32string sOut;
    sOut.reserve(sv.size());
    for (size_t nPos = 0; nPos < sv.size();)
    {
        const unsigned nByte = ByteAt(sv, nPos);
        if (nByte < 0x80)
        {
            sOut += static_cast<char32_t>(nByte);
            ++nPos;
            continue;
        }
        // Single bytes beyond ASCII of their own.
        if (eSet == ESet::ShiftJis && (nByte == 0x80 || Between(nByte, 0xA1, 0xDF)))
        {
            sOut += nByte == 0x80 ? char32_t{0x80} : static_cast<char32_t>(0xFF61 - 0xA1 + nByte);
            ++nPos;
            continue;
        }
        if (eSet == ESet::Gb18030 && nByte == 0x80)
        {
            sOut += 0x20AC;
            ++nPos;
            continue;
        }
        if (!IsLead(eSet, nByte))
        {
            sOut += REPLACEMENT_CHARACTER;
            ++nPos;
            continue;
        }
        if (nPos + 1 == sv.size())
        {
            sOut += REPLACEMENT_CHARACTER;
            break;
        }
        const unsigned nNext = ByteAt(sv, nPos + 1);
        // gb18030's four bytes: lead, digit, lead, digit.
        if (eSet == ESet::Gb18030 && Between(nNext, 0x30, 0x39))
        {
            if (nPos + 2 == sv.size() || (nPos + 3 == sv.size() && Between(ByteAt(sv, nPos + 2), 0x81, 0xFE)))
            {
                sOut += REPLACEMENT_CHARACTER;
                break;
            }
            const unsigned nThird = ByteAt(sv, nPos + 2);
            if (!Between(nThird, 0x81, 0xFE))
            {
                // The lead alone is the error; the digit and the byte after it are read again.
                sOut += REPLACEMENT_CHARACTER;
                ++nPos;
                continue;
            }
            const unsigned nFourth = ByteAt(sv, nPos + 3);
            if (!Between(nFourth, 0x30, 0x39))
            {
                sOut += REPLACEMENT_CHARACTER;
                ++nPos;
                continue;
            }
            const char32_t c = GbRangesCodePoint((nByte - 0x81) * 12600 + (nNext - 0x30) * 1260 +
                                                 (nThird - 0x81) * 10 + nFourth - 0x30);
            sOut += c != 0 ? c : REPLACEMENT_CHARACTER;
            nPos += 4;
            continue;
        }
        // EUC-JP's half-width katakana and its three-byte JIS X 0212 characters.
        size_t nLeadPos = nPos;
        bool bJis0212 = false;
        if (eSet == ESet::EucJp && nByte == 0x8E && Between(nNext, 0xA1, 0xDF))
        {
            sOut += static_cast<char32_t>(0xFF61 - 0xA1 + nNext);
            nPos += 2;
            continue;
        }
        if (eSet == ESet::EucJp && nByte == 0x8F && Between(nNext, 0xA1, 0xFE))
        {
            if (nPos + 2 == sv.size())
            {
                sOut += REPLACEMENT_CHARACTER;
                break;
            }
            bJis0212 = true;
            nLeadPos = nPos + 1;
        }
        const unsigned nLead = ByteAt(sv, nLeadPos);
        const unsigned nTrail = ByteAt(sv, nLeadPos + 1);
        CPairReading reading;
        switch (eSet)
        {
        case ESet::ShiftJis:
            reading = ReadShiftJisPair(nLead, nTrail);
            break;
        case ESet::Big5:
            reading = ReadBig5Pair(nLead, nTrail);
            break;
        case ESet::EucKr:
            reading = ReadEucKrPair(nLead, nTrail);
            break;
        case ESet::Gb18030:
            reading = ReadGbPair(nLead, nTrail);
            break;
        case ESet::EucJp:
            reading = ReadEucJpPair(nLead, nTrail, bJis0212);
            break;
        case ESet::None:
            break;
        }
        if (reading.m_cFirst != 0)
        {
            sOut += reading.m_cFirst;
            if (reading.m_cSecond != 0)
                sOut += reading.m_cSecond;
            nPos = nLeadPos + 2;
            continue;
        }
        sOut += REPLACEMENT_CHARACTER;
        // A byte beyond ASCII that broke the pair went with it; an ASCII byte is read again.
        nPos = nTrail < 0x80 ? nLeadPos + 1 : nLeadPos + 2;
    }
    return sOut;
}
