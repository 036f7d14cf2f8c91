// Text conversions of the viewer's request parameters.
#pragma once

#include <string>

class CStringOperation
{
public:
    // Replaces Base64 text (standard alphabet) by what it stands for, up to its first NUL byte. The fill
    // "=" is optional, but when present it fills the last group exactly and ends the text; a last group
    // of 2 or 3 characters gives 1 or 2 bytes. False, and the text unchanged, for an empty text, a
    // character outside the alphabet (a line break included), data after the fill or a group of one.
    static bool Decode64(std::string& strText);
};
