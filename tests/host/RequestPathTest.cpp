// The path of a request target as the server routes it, judged by a reading of node's own: its
// decodeURIComponent for the escapes and the UTF-8, and its WHATWG URL parser for the dot segments.
#include "contract/RequestPath.h"
#include "host/RawRequest.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string REFUSED = "-";

TEST(RequestPath, ReadAsTheServerRoutesIt)
{
    const struct
    {
        const char* m_pszTarget;
        std::string m_strRouted; // REFUSED: the server cannot read it
        bool m_bPlain;
    } aCases[] = {
        {"/owa/attachment.ashx?attach=1", "/owa/attachment.ashx", true},
        {"/owa/", "/owa/", true},
        {"/", "/", true},
        {"/X-Dorvel/cmd/show/file/a%26cmd%3Dclose/b%20c.doc", "/X-Dorvel/cmd/show/file/a&cmd=close/b c.doc",
         true},
        {"/X-Dorvel/cmd/show/file/r%C3%A9sum%c3%a9.doc", "/X-Dorvel/cmd/show/file/r\xC3\xA9sum\xC3\xA9.doc",
         true},
        // Other spellings of the same place.
        {"/%6fwa/attachment.ashx?attach=1", "/owa/attachment.ashx", false},
        {"/./owa/attachment.ashx", "/owa/attachment.ashx", false},
        {"/owa/attachment%2eashx", "/owa/attachment.ashx", false},
        {"/owa/x/../attachment.ashx", "/owa/attachment.ashx", false},
        {"/owa/x/%2e%2E/attachment.ashx", "/owa/attachment.ashx", false},
        {"/owa//attachment.ashx", "/owa/attachment.ashx", false},
        {"/owa%2fattachment.ashx", "/owa/attachment.ashx", false},
        {"/owa%5cattachment.ashx", "/owa/attachment.ashx", false},
        {"/X-Dorvel\\bin\\dorvel.srf?fn=x", "/X-Dorvel/bin/dorvel.srf", false},
        {"/%58-Dorvel/bin/dorvel.srf", "/X-Dorvel/bin/dorvel.srf", false},
        {"/owa/attachment.ashx.", "/owa/attachment.ashx", false},
        {"/owa/attachment.ashx%20.%20", "/owa/attachment.ashx", false},
        {"/owa/.", "/owa/", false},
        {"/owa/x/..", "/owa/", false},
        {"http://mail.example.test/owa/attachment.ashx?attach=1", "/owa/attachment.ashx", true},
        {"HTTPS://mail.example.test:443/X-Dorvel/bin/view.htm", "/X-Dorvel/bin/view.htm", true},
        {"http://mail.example.test", "/", true},
        // Paths the server refuses or that could be routed otherwise.
        {"/owa/attachment.ashx%", REFUSED, false},
        {"/owa/attachment.ashx%4", REFUSED, false},
        {"/owa/%zzattachment.ashx", REFUSED, false},
        {"/owa/%u0061ttachment.ashx", REFUSED, false},
        {"/owa/attachment.ashx%00.txt", REFUSED, false},
        {"/owa/attachment.ashx%0a", REFUSED, false},
        {"/owa/attachment.ashx%c2%85", REFUSED, false},
        {"/../owa/attachment.ashx", REFUSED, false},
        {"/owa/../../attachment.ashx", REFUSED, false},
        {"/owa/%2e%2e/%2e%2e/x", REFUSED, false},
        {"/owa/...", REFUSED, false},
        {"/owa/attachment.ashx::$DATA", REFUSED, false},
        {"/owa/attachment.ashx%3a%3a$DATA", REFUSED, false},
        {"/owa/attachment%252eashx", REFUSED, false},
        {"/owa/%ff", REFUSED, false},
        {"/owa/%c3", REFUSED, false},
        {"/owa/%c0%af", REFUSED, false},
        {"/owa/\xff", REFUSED, false},
        {"/owa/a b", REFUSED, false},
        {"/owa/a#b", REFUSED, false},
        {"owa/attachment.ashx", REFUSED, false},
        {"*", REFUSED, false},
        {"", REFUSED, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszTarget);
        const CRequestPath path = CRequestPath::Read(c.m_pszTarget);
        if (c.m_strRouted == REFUSED)
        {
            EXPECT_FALSE(path.m_bReadable);
            EXPECT_FALSE(path.m_strReason.empty());
            EXPECT_FALSE(path.IsPlain());
            continue;
        }
        EXPECT_TRUE(path.m_bReadable) << path.m_strReason;
        EXPECT_EQ(path.m_strRouted, c.m_strRouted);
        EXPECT_EQ(path.IsPlain(), c.m_bPlain) << path.m_strPlain;
    }
}

// The kind the host derives comes from the routed path: every spelling of a handler's path is that
// handler's request.
TEST(RequestPath, TheHostDerivesTheKindFromTheRoutedPath)
{
    const struct
    {
        const char* m_pszTarget;
        unsigned m_uKind;
    } aCases[] = {
        {"/owa/attachment.ashx?attach=1", 5},
        {"/%6fwa/attachment.ashx?attach=1", 5},
        {"/./owa/attachment.ashx?attach=1", 5},
        {"/owa/attachment%2eashx?attach=1", 5},
        {"/OWA/Attachment.ASHX?attach=1", 5},
        {"http://mail.example.test/owa/attachment.ashx?attach=1", 5},
        {"/owa/x/../ev.owa?ns=UncDocument", 4},
        {"/%6fwa/?ae=Dialog&t=AttachFileDialog", 2},
        {"/owa/?id=1", 0},
        {"/%58-Dorvel/bin/dorvel.srf?fn=x", 20},
        {"/X-Dorvel\\bin\\dorvel.srf?fn=x", 20},
        {"/x-dorvel/cmd/show/file/a.doc", 22},
        {"/X-Dorvel/cmd%2fshow%2ffile/a.doc", 22},
        {"/X-Dorvel/GetFile.js", 25},
        {"/X-Dorvel", 20},
        {"/X-Dorvelx/bin/dorvel.srf", 0},
        {"/owa/attachment.ashx%zz?attach=1", 0},
        {"/static/attachment.ashx?attach=1", 0},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(RawRequest::DeriveSubscriptionType(c.m_pszTarget, "X-Dorvel"), c.m_uKind) << c.m_pszTarget;
}

// node reads each path by the server's rules with its own decoder and path module: the raw bytes as bytes,
// the escapes by decodeURIComponent (a broken escape or bytes that are not UTF-8 throw), control characters
// (C0 and C1), a ':' and an escape left after decoding refused, '\' as '/', then repeated slashes and dot
// segments by path.posix.normalize under a folder of its own (a ".." above the root climbs out of it), then
// each segment's trailing dots and blanks dropped. It prints the routed path, or "-". (Its URL parser would
// do for the dot segments but for a segment that begins with a dot, which node 20's leaves unresolved.)
const char* const NODE_ROUTER = R"(
const fs = require('fs');
const path = require('path');
const lines = fs.readFileSync(process.argv[2], 'latin1').split('\n');
lines.pop();
const out = [];
const route = (target) => {
  let p = target.split('?')[0];
  if (/^https?:\/\//i.test(p)) {
    const slash = p.indexOf('/', p.indexOf('//') + 2);
    p = slash < 0 ? '/' : p.slice(slash);
  }
  if (!p.startsWith('/') || /[\x00-\x20\x7f#]/.test(p)) return null;
  const bytes = p.replace(/[\x80-\xff]/g, c => '%' + c.charCodeAt(0).toString(16).padStart(2, '0'));
  let decoded;
  try { decoded = decodeURIComponent(bytes); } catch (e) { return null; }
  if (/[\x00-\x1f\x7f-\x9f:]/.test(decoded) || /%[0-9a-fA-F]{2}/.test(decoded)) return null;
  let slashes = decoded.replace(/\\/g, '/');
  if (/\/\.\.?$/.test(slashes)) slashes += '/';
  const normal = path.posix.normalize('/JAIL' + slashes);
  if (normal !== '/JAIL' && !normal.startsWith('/JAIL/')) return null;
  const segments = normal.slice(5).split('/');
  for (let i = 1; i < segments.length; ++i) {
    const last = i === segments.length - 1;
    if (last && segments[i] === '') continue;
    segments[i] = segments[i].replace(/[. ]+$/, '');
    if (segments[i] === '') return null;
  }
  const routed = segments.join('/');
  return routed === '' ? '/' : routed;
};
for (const line of lines) {
  const r = route(line);
  out.push(r === null ? '-' : Buffer.from(r, 'utf8').toString('latin1'));
}
fs.writeFileSync(process.argv[3], out.join('\n') + '\n', 'latin1');
)";

TEST(RequestPath, RandomPathsRoutedAsNodeRoutesThem)
{
    const std::vector<std::string> vecPieces = {
        "/",        "/",         "/",         "owa",    "attachment.ashx",
        "X-Dorvel", "bin",       ".",         "..",     "%2e",
        "%2E",      "%2e%2e",    "%2f",       "%2F",    "%5c",
        "\\",       "//",        "%",         "%4",     "%zz",
        "%00",      "%0a",       "%7f",       "%c2%85", "%c3%a9",
        "%C3",      "%e2%82%ac", "%ed%a0%80", "%ff",    "\xc3\xa9",
        "\xff",     " ",         "x.",        "x ",     "x%20",
        ".%20",     "a:b",       "%3a",       "%25",    "%2541",
        "%58",      "%6f",       "+",         "~",      "%7e",
        "-_",       "?q=/../x",  "#",         "%23",    "%3f",
        "...",      "%u0041"};
    std::mt19937 random(20261212);
    std::vector<std::string> vecTargets;
    std::string strInput;
    for (size_t n = 0; n < 30000; ++n)
    {
        std::string strTarget = random() % 20 == 0 ? "http://mail.example.test" : "";
        strTarget += "/";
        const size_t nPieces = 1 + random() % 8;
        for (size_t i = 0; i < nPieces; ++i)
            strTarget += vecPieces[random() % vecPieces.size()];
        // One line per target: a LF written by the pieces would split it, and none holds one raw.
        vecTargets.push_back(strTarget);
        strInput += strTarget + "\n";
    }
    const CTempDir dir("dlsw-request-path");
    const std::string strIn = (dir.Path() / "targets.txt").string();
    const std::string strOut = (dir.Path() / "routed.txt").string();
    const std::string strScript = (dir.Path() / "router.js").string();
    std::ofstream(strIn, std::ios::binary) << strInput;
    std::ofstream(strScript, std::ios::binary) << NODE_ROUTER;
    int nExit = -1;
    const std::string strOutput =
        RunCommand("node '" + strScript + "' '" + strIn + "' '" + strOut + "'", nExit);
    ASSERT_EQ(nExit, 0) << "node did not run (is nodejs installed?)\n" << strOutput;
    std::istringstream lines(ReadFileText(strOut));
    size_t nReadable = 0;
    size_t nRespelt = 0;
    std::string strLine;
    for (const std::string& strTarget : vecTargets)
    {
        ASSERT_TRUE(std::getline(lines, strLine));
        SCOPED_TRACE("target <" + strTarget + ">, node: <" + strLine + ">");
        const CRequestPath path = CRequestPath::Read(strTarget);
        EXPECT_EQ(path.m_bReadable ? path.m_strRouted : REFUSED, strLine) << path.m_strReason;
        if (path.m_bReadable)
        {
            ++nReadable;
            nRespelt += path.IsPlain() ? 0u : 1u;
            // A plain spelling reads as the same place, and is plain itself.
            const CRequestPath plain = CRequestPath::Read(path.m_strPlain);
            EXPECT_TRUE(plain.IsPlain()) << path.m_strPlain;
            EXPECT_EQ(plain.m_strRouted, path.m_strRouted);
        }
    }
    // The targets are mixed enough to say all three.
    EXPECT_GT(nReadable, 3000u);
    EXPECT_GT(nRespelt, 1000u);
    EXPECT_GT(vecTargets.size() - nReadable, 3000u);
}
} // namespace
