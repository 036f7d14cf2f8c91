// The file a request names, read as Windows and the URL Standard read it: the worker's reading against
// fixed cases, and every URL against node's WHATWG URL parser.
#include "request/ServedFileName.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string NONE = "-"; // no file can be read

std::string NameOfPath(const std::string& strPath)
{
    std::string strName;
    return CServedFileName::FromWindowsPath(strPath, strName) ? strName : NONE;
}

std::string NameOfDocument(const std::string& strDocument)
{
    std::string strName;
    return CServedFileName::FromDocument(strDocument, strName) ? strName : NONE;
}

TEST(ServedFileName, WindowsPaths)
{
    const std::pair<const char*, std::string> aCases[] = {
        {"script.vbs", "script.vbs"},
        {"script.vbs.", "script.vbs"},
        {"script.vbs ", "script.vbs"},
        {"script.vbs. . ..", "script.vbs"},
        {"script.vbs::$DATA", "script.vbs"},
        {"script.vbs:hidden.txt", "script.vbs"},
        {"script.vbs:hidden.txt:$DATA", "script.vbs"},
        {"script.vbs .::$DATA", "script.vbs"},
        {"docs/a.b.docx", "a.b.docx"},
        {"docs\\sub/run.exe", "run.exe"},
        {"\\\\files\\share\\plan.zip.", "plan.zip"},
        {"\\\\?\\UNC\\files\\share\\plan.zip", "plan.zip"},
        {"\\\\.\\C:\\plan.zip", "plan.zip"},
        {"C:plan.zip", "plan.zip"},
        {"C:\\dir\\plan.zip", "plan.zip"},
        {"a#b.txt", "a#b.txt"}, // '#' is a file name's character
        {" lead.txt", " lead.txt"},
        {"noext", "noext"},
        {"...", NONE},
        {"docs/", NONE},
        {"docs/. .", NONE},
        {"::$DATA", NONE},
        {"", NONE},
        {"plan.zip?.txt", NONE}, // characters no file name may hold
        {"plan*.txt", NONE},
        {"plan.zip\x01.txt", NONE},
        {"a<b>.txt", NONE},
        {"a|b.txt", NONE},
        {"a\"b.txt", NONE},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(NameOfPath(c.first), c.second);
    }
    EXPECT_EQ(CServedFileName::ExtensionOf("a.b.DocX"), "docx");
    EXPECT_EQ(CServedFileName::ExtensionOf("noext"), "");
    EXPECT_EQ(CServedFileName::ExtensionOf("trail."), "");
}

TEST(ServedFileName, DocumentsThatAreNoURL)
{
    const std::pair<const char*, std::string> aCases[] = {
        {"\\\\files\\share\\plan.zip.", "plan.zip"}, {"\\\\files\\share\\plan.zip::$DATA", "plan.zip"},
        {"\\\\files\\share\\plan.zip", "plan.zip"},  {"/dir/report.pdf", "report.pdf"},
        {"C:\\docs\\plan.zip ", "plan.zip"},         {"\\\\files\\share\\plan.zip?.txt", NONE},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(NameOfDocument(c.first), c.second);
    }
}

// For each URL, node takes the last segment of the path its URL parser gives, decodes its escapes and reads
// it as Windows does: the name before a stream, without trailing dots and blanks; "-" when nothing is left.
const char* const NODE_JUDGE = R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'latin1').split('\n').filter(l => l.length);
const out = [];
const decode = s => s.replace(/%([0-9a-fA-F]{2})/g, (m, h) => String.fromCharCode(parseInt(h, 16)));
for (const line of lines) {
  const text = JSON.parse(line);
  let name = '-';
  try {
    const segment = new URL(text).pathname.split('/').pop();
    let file = decode(segment).split(/[\\/]/).pop();
    if (!/[\x00-\x1f?*"<>|]/.test(file)) {
      file = file.split(':')[0].replace(/[. ]+$/, '');
      if (file.length) name = file;
    }
  } catch (e) {}
  out.push(name);
}
process.stdout.write(out.join('\n') + '\n');
)";

TEST(ServedFileName, URLsAsNodeReadsThem)
{
    const std::vector<std::string> vecURLs = {
        "http://portal.example.test/docs/plan.zip",
        "http://portal.example.test/docs/plan.zip?.txt",
        "http://portal.example.test/docs/plan.zip#.txt",
        "http://portal.example.test/docs/plan.zip?a=1#.txt",
        "http://portal.example.test/docs/plan.zip::$DATA",
        "http://portal.example.test/docs/plan.zip.",
        "http://portal.example.test/docs/plan.zip%2e",
        "http://portal.example.test/docs/plan.zip%20",
        "http://portal.example.test/docs/plan%2ezip",
        "http://portal.example.test/docs/plan.zip%3a%3a$DATA",
        "https://portal.example.test\\docs\\plan.zip",
        "http:portal.example.test/docs/plan.zip",
        "HTTP://portal.example.test/docs/plan.zip",
        "  http://portal.example.test/docs/pl\tan.zip\n ",
        "http://portal.example.test/docs/plan.zip/x.txt/..",
        "http://portal.example.test/docs/plan.zip/.",
        "http://portal.example.test/docs/plan.zip/%2e%2E",
        "http://portal.example.test/docs/",
        "http://portal.example.test",
        "http://portal.example.test?x=/a.txt",
        "http://user@portal.example.test:8080/docs/plan.zip",
        "ftp://files.example.test/plan.zip",
        "file:///C:/docs/plan.zip",
        "file://files/share/plan.zip.",
        "foo://host/a/plan.zip",
        "urn:a/plan.zip",
        "http://portal.example.test/docs/plan.zip%3f.txt",
        "http://portal.example.test/docs/a%2fplan.zip",
        "http://portal.example.test/docs/a%5cplan.zip",
    };
    CTempDir dir("dlsw-servedname");
    const std::string strInput = (dir.Path() / "urls.jsonl").string();
    const std::string strScript = (dir.Path() / "judge.js").string();
    {
        std::ofstream input(strInput, std::ios::binary);
        for (const std::string& strURL : vecURLs)
        {
            std::string strJson = "\"";
            for (char c : strURL)
            {
                if (c == '\\' || c == '"')
                    strJson += '\\';
                if (c == '\t')
                    strJson += "\\t";
                else if (c == '\n')
                    strJson += "\\n";
                else
                    strJson += c;
            }
            input << strJson << "\"\n";
        }
    }
    std::ofstream(strScript, std::ios::binary) << NODE_JUDGE;
    int nExit = -1;
    const std::string strOutput = RunCommand("node '" + strScript + "' '" + strInput + "'", nExit);
    ASSERT_EQ(nExit, 0) << "node did not run (is nodejs installed?)";
    std::istringstream lines(strOutput);
    for (const std::string& strURL : vecURLs)
    {
        SCOPED_TRACE(strURL);
        std::string strJudged;
        ASSERT_TRUE(std::getline(lines, strJudged));
        EXPECT_EQ(NameOfDocument(strURL), strJudged);
    }
    // The cases of the report, spelled out: every one is plan.zip.
    for (const char* pszURL :
         {"http://portal.example.test/docs/plan.zip?.txt", "http://portal.example.test/docs/plan.zip#.txt",
          "http://portal.example.test/docs/plan.zip::$DATA"})
        EXPECT_EQ(NameOfDocument(pszURL), "plan.zip") << pszURL;
}
} // namespace
