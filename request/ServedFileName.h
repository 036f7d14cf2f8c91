// The name of the file a request will be served, read as the server and Windows read it, so that its
// extension is the one the file really has: the name from a URL's path (before its query and fragment,
// its escapes decoded), from a Windows path, or from a viewer's file name; trailing dots and blanks
// dropped and an NTFS stream suffix removed, as the file system does when it opens the file.
#pragma once

#include "common/CiString.h"

#include <string>

class CServedFileName
{
public:
    // The file name of a Windows path ('/' and '\' both separate folders): its last part, without a drive,
    // without a stream suffix (":name", "::$DATA"), without trailing dots and blanks. False when no file
    // can be read from it: nothing is left, or the path holds a character no file name may hold ('?',
    // '*', a control character), so that the server would read it some other way.
    static bool FromWindowsPath(const std::string& strPath, std::string& strName);
    // The file name of a document a request names: a URL with a scheme is read by the URL Standard's
    // rules (blanks around it and tabs and line breaks in it dropped, the path ending at '?' or '#', '\'
    // a separator in the schemes browsers treat as special), its last path segment unescaped and then read
    // as a Windows name; anything else is a Windows path (a UNC path, a drive path). False as above, and
    // for a URL whose path ends in a folder or a dot segment.
    static bool FromDocument(const std::string& strDocument, std::string& strName);
    // The extension of a file name read as above: the text after its last '.', empty when it has none.
    static ci_string ExtensionOf(const std::string& strName);
};
