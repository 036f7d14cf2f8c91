// Links read as a browser reads them: the host a link leads to, and the force-save redirect's verdict
// on random links checked against node's URL parser, which follows the rules browsers share.
#include "forms/WebLinkHost.h"
#include "forms/DocumentViewForceSaveErrorForm.h"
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
using EKind = CWebLinkHost::EKind;

TEST(WebLinkHost, HostsAsTheBrowserReadsThem)
{
    const struct
    {
        const char* m_pszHost;
        const char* m_pszRead; // null: no host
    } aCases[] = {
        {"Mail.Example.TEST", "mail.example.test"},
        {"mail%2Eexample%2etest", "mail.example.test"},
        {"m%C3%A4il.example.test", "xn--mil-qla.example.test"},
        {"M\xC3\x84IL.example.test", "xn--mil-qla.example.test"},
        {"xn--mil-qla.example.test", "xn--mil-qla.example.test"},
        // Full-width letters and the ideographic full stop map to plain ones.
        {"\xEF\xBD\x8D\xEF\xBD\x81il\xE3\x80\x82"
         "example.test",
         "mail.example.test"},
        {"mail.example.test.", "mail.example.test."},
        {"-mail-.example.test", "-mail-.example.test"},
        {"127.0.0.1", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"0177.0.0.01", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"127.0.0.1.", "127.0.0.1"},
        {"[::1]", "[::1]"},
        {"[0:0:0:0:0:0:0:1]", "[::1]"},
        {"[2001:DB8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]"},
        {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
        {"[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8]"},
        // What a browser does not take as a host.
        {"", nullptr},
        {"mail.example.test%2F", nullptr},
        {"mail.example.test%5C", nullptr},
        {"mail.example.test%40evil", nullptr},
        {"a%20b", nullptr},
        {"a%25", nullptr},
        {"a%", nullptr},
        {"m\xFF"
         "il.example.test",
         nullptr},
        {"m%FFil.example.test", nullptr},
        {"xn--a.example.test", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.3.4.5", nullptr},
        {"0x100000000", nullptr},
        {"99999999999999999999999", nullptr},
        {"example.09", nullptr},
        {"[::1", nullptr},
        {"[1:2:3:4:5:6:7:8:9]", nullptr},
        {"[1::2::3]", nullptr},
        {"[::1.2.3.04]", nullptr},
        {"[::1%25eth0]", nullptr},
        {"mail.example.test\xEF\xBC\xA0"
         "evil.example",
         nullptr},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszHost);
        std::string sHost;
        EXPECT_EQ(CWebLinkHost::ReadHost(c.m_pszHost, sHost), c.m_pszRead != nullptr);
        if (c.m_pszRead != nullptr)
        {
            EXPECT_EQ(sHost, c.m_pszRead);
        }
    }
}

TEST(WebLinkHost, TheServerALinkLeadsTo)
{
    const struct
    {
        const char* m_pszLink;
        EKind m_kind;
        const char* m_pszHost;
    } aCases[] = {
        {"/owa/ev.owa?URL=a", EKind::OwnServer, ""},
        {"ev.owa?URL=http://evil.example/", EKind::OwnServer, ""},
        {"?x=//evil.example", EKind::OwnServer, ""},
        {"#//evil.example", EKind::OwnServer, ""},
        {"/%5Cevil.example/", EKind::OwnServer, ""},
        {"//evil.example/", EKind::Host, "evil.example"},
        {"\\/evil.example/", EKind::Host, "evil.example"},
        {"/\t/evil.example/", EKind::Host, "evil.example"},
        {" \x01//evil.example/ ", EKind::Host, "evil.example"},
        {"HTTPS://Mail.Example.Test:8443/owa", EKind::Host, "mail.example.test"},
        {"ht\ntp://evil.example/", EKind::Host, "evil.example"},
        {"http://mail.exa\tmple.test/", EKind::Host, "mail.example.test"},
        {"http:evil.example/x", EKind::Host, "evil.example"},
        {"http:\\\\\\evil.example/x", EKind::Host, "evil.example"},
        {"http://mail.example.test\\@evil.example/", EKind::Host, "mail.example.test"},
        {"http://mail.example.test%5C@evil.example/", EKind::Host, "evil.example"},
        {"http://mail.example.test:443%5C@evil.example/", EKind::Host, "evil.example"},
        {"http://a@b@evil.example/x@mail.example.test", EKind::Host, "evil.example"},
        {"http://mail.example.test/x@evil.example", EKind::Host, "mail.example.test"},
        {"http://mail.example.test?@evil.example", EKind::Host, "mail.example.test"},
        {"http://mail.example.test#@evil.example", EKind::Host, "mail.example.test"},
        {"http://[::1]:80/", EKind::Host, "[::1]"},
        {"http://mail.example.test:/", EKind::Host, "mail.example.test"},
        {"javascript://mail.example.test/%0Aalert(1)", EKind::NotWeb, ""},
        {"ftp://mail.example.test/", EKind::NotWeb, ""},
        {"http://", EKind::Unreadable, ""},
        {"http://evil.example@/", EKind::Unreadable, ""},
        {"http://:80/", EKind::Unreadable, ""},
        {"http://mail.example.test:80x/", EKind::Unreadable, ""},
        {"http://mail.example.test:65536/", EKind::Unreadable, ""},
        {"http://[::1]x/", EKind::Unreadable, ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_pszLink);
        std::string sHost;
        EXPECT_EQ(CWebLinkHost::Read(c.m_pszLink, sHost), c.m_kind);
        EXPECT_EQ(sHost, c.m_pszHost);
    }
}

// Random links, each built from pieces that matter to where a browser goes and then shaken by a few
// characters inserted or dropped; the same seed gives the same links.
class CLinkMaker
{
public:
    explicit CLinkMaker(unsigned nSeed) : m_random(nSeed) {}

    std::string Link()
    {
        static const std::vector<std::string> s_vecSchemes = {
            "", "", "http:", "https:", "HTTP:", "hTtPs:", "javascript:", "ftp:", "ws:", "file:", "h+t:",
        };
        static const std::vector<std::string> s_vecSlashes = {"",    "/",   "//",  "\\\\",
                                                              "/\\", "\\/", "///", "//"};
        static const std::vector<std::string> s_vecUsers = {
            "",
            "",
            "",
            "user@",
            "mail.example.test@",
            "mail.example.test\\@",
            "mail.example.test:443\\@",
            "a:b@",
            "x@y@",
            "mail.example.test%40",
            "%5C@",
            "mail.example.test%2F@",
            "@",
        };
        static const std::vector<std::string> s_vecHosts = {
            "mail.example.test",
            "MAIL.Example.Test",
            "evil.example",
            "mail.example.test.evil.example",
            "mail.example.test.",
            "mail%2Eexample.test",
            "m%41il.example.test",
            "mail.example.test%2F",
            "mail.example.test%5C",
            "m\xC3\xA4il.example.test",
            "M\xC3\x84IL.EXAMPLE.TEST",
            "xn--mil-qla.example.test",
            "\xEF\xBD\x8D\xEF\xBD\x81il.example.test",
            "mail\xE3\x80\x82"
            "example.test",
            "xn--a.example.test",
            "[::1]",
            "[0:0::1]",
            "[::ffff:127.0.0.1]",
            "[::1",
            "127.0.0.1",
            "0x7f.1",
            "2130706433",
            "0177.0.0.1",
            "127.0.0.256",
            "",
            "%",
            "a b",
            "-x-.example.test",
        };
        static const std::vector<std::string> s_vecPorts = {"",     "",      "",       ":",   ":80",
                                                            ":443", ":8080", ":65536", ":8x", ":0443"};
        static const std::vector<std::string> s_vecPaths = {
            "",
            "/",
            "/owa/ev.owa?URL=a",
            "\\",
            "/x@evil.example",
            "?q=@evil.example",
            "#@evil.example",
            "\\@evil.example/",
            "%2F@evil.example",
            "/..//evil.example",
            ".//evil.example",
        };
        std::string sLink = Pick(s_vecSchemes);
        if (sLink.empty() && Chance(3))
            sLink = Pick(s_vecPaths) + Pick(s_vecPaths);
        else
            sLink += Pick(s_vecSlashes) + Pick(s_vecUsers) + Pick(s_vecHosts) + Pick(s_vecPorts) +
                     Pick(s_vecPaths);
        // A few characters in or out anywhere, from those that end, split or hide a host.
        static const std::string s_sShakers = "/\\@:.%?#[]ABab0 \x7F\xC3";
        const size_t nShakes = m_random() % 3;
        for (size_t n = 0; n < nShakes && !sLink.empty(); ++n)
        {
            const size_t nAt = m_random() % (sLink.size() + 1);
            if (Chance(3) && nAt < sLink.size())
                sLink.erase(nAt, 1);
            else
                sLink.insert(nAt, 1, s_sShakers[m_random() % s_sShakers.size()]);
        }
        return sLink;
    }

private:
    const std::string& Pick(const std::vector<std::string>& vec) { return vec[m_random() % vec.size()]; }
    bool Chance(unsigned nOneIn) { return m_random() % nOneIn == 0; }

    std::mt19937 m_random;
};

// JSON text of a string of bytes read as Latin-1; the node side turns the characters back into bytes.
std::string JsonBytes(const std::string& s)
{
    static const char* const s_pszHex = "0123456789abcdef";
    std::string sOut = "\"";
    for (char c : s)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\')
        {
            sOut += "\\u00";
            sOut += s_pszHex[b >> 4];
            sOut += s_pszHex[b & 0xF];
        }
        else
            sOut += c;
    }
    return sOut + "\"";
}

// For each [location, host] line, node follows the Location from a page of that host under http and
// under https and prints the two results as "protocol hostname" each, or "-" where it cannot parse.
const char* const NODE_ORACLE = R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'latin1').split('\n').filter(l => l.length);
const out = [];
const follow = (location, base) => {
  try { const u = new URL(location, base); return u.protocol + ' ' + u.hostname; } catch (e) { return '-'; }
};
for (const line of lines) {
  const [location, host] = JSON.parse(line);
  const own = new URL('http://' + host + '/owa/ev.owa').hostname;
  out.push([own, follow(location, 'http://' + host + '/owa/ev.owa'),
            follow(location, 'https://' + host + '/owa/ev.owa')].join('\t'));
}
process.stdout.write(out.join('\n') + '\n');
)";

TEST(WebLinkHost, RandomLinksJudgedAsNodeFollowsThem)
{
    const std::vector<std::string> vecOwnHosts = {"mail.example.test", "mail.example.test:8080", "[::1]:443",
                                                  "127.0.0.1", "xn--mil-qla.example.test"};
    constexpr unsigned SEED = 20261211;
    constexpr size_t COUNT = 40000;
    CLinkMaker maker(SEED);
    struct CCase
    {
        std::string m_sURL;
        std::string m_sOwnHost;
        bool m_bAccepted;
    };
    std::vector<CCase> vecCases;
    std::string sInput;
    for (size_t n = 0; n < COUNT; ++n)
    {
        CCase c{maker.Link(), vecOwnHosts[n % vecOwnHosts.size()], false};
        c.m_bAccepted = CDLDocumentViewForceSaveErrorForm::RefusedLink(c.m_sURL, c.m_sOwnHost) == nullptr;
        sInput += "[" + JsonBytes(CDLDocumentViewForceSaveErrorForm::LocationText(c.m_sURL)) + "," +
                  JsonBytes(c.m_sOwnHost) + "]\n";
        vecCases.push_back(std::move(c));
    }
    CTempDir dir("dlsw-weblink");
    const std::string sInputPath = (dir.Path() / "links.jsonl").string();
    const std::string sScriptPath = (dir.Path() / "oracle.js").string();
    std::ofstream(sInputPath, std::ios::binary) << sInput;
    std::ofstream(sScriptPath, std::ios::binary) << NODE_ORACLE;
    int nExit = -1;
    const std::string sOutput = RunCommand("node '" + sScriptPath + "' '" + sInputPath + "'", nExit);
    ASSERT_EQ(nExit, 0) << "node did not run (is nodejs installed?)";
    std::istringstream lines(sOutput);
    size_t nAccepted = 0;
    size_t nRefusedOfAnotherServer = 0;
    std::string sLine;
    for (const CCase& c : vecCases)
    {
        ASSERT_TRUE(std::getline(lines, sLine));
        std::istringstream fields(sLine);
        std::string sOwn, sUnderHttp, sUnderHttps;
        std::getline(fields, sOwn, '\t');
        std::getline(fields, sUnderHttp, '\t');
        std::getline(fields, sUnderHttps, '\t');
        const auto OwnServer = [&](const std::string& sFollowed)
        { return sFollowed == "http: " + sOwn || sFollowed == "https: " + sOwn; };
        bool bControl = false;
        for (char ch : c.m_sURL)
            bControl = bControl || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        SCOPED_TRACE("link <" + c.m_sURL + "> from " + c.m_sOwnHost + ": " + sLine);
        if (c.m_bAccepted)
        {
            // Whatever the page's scheme, an accepted link stays on the request's server.
            ++nAccepted;
            EXPECT_TRUE(OwnServer(sUnderHttp));
            EXPECT_TRUE(OwnServer(sUnderHttps));
        }
        else if (!bControl && OwnServer(sUnderHttp) && OwnServer(sUnderHttps))
        {
            // A web link that stays on this server from any page is not refused.
            ADD_FAILURE() << "refused";
        }
        else
            ++nRefusedOfAnotherServer;
    }
    // The links are mixed enough to say both.
    EXPECT_GT(nAccepted, COUNT / 10);
    EXPECT_GT(nRefusedOfAnotherServer, COUNT / 10);
}
} // namespace
