// Test programs as the sanitized run meets them, for recording real ctest logs of the retry decision's
// cases: each test passes or fails in one way, and RECORDED_AT_EXIT says what the program does once its
// tests have run (leak, have the leak checker's tracer die, exit with a status, ...). Built and run by
// tests/scripts/record-asan-logs, never by the project's build.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string g_strSelf;

// Runs a command; its standard output and error as the test saw them, and its exit status.
std::string RunCommand(const std::string& strCommand, int& nExit)
{
    std::string strOutput;
    FILE* pPipe = ::popen((strCommand + " 2>&1").c_str(), "r");
    if (pPipe == nullptr)
    {
        nExit = -1;
        return strOutput;
    }
    char aBuffer[4096];
    size_t nRead = 0;
    while ((nRead = std::fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
        strOutput.append(aBuffer, nRead);
    const int nStatus = ::pclose(pPipe);
    nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return strOutput;
}

std::atomic<char*> g_pGap{nullptr};
void* Park(void*)
{
    // A stretch of this thread's stack that it never touches again, between its frames below and those of
    // the thread's start above.
    char aGap[256 * 1024];
    std::memset(aGap, 1, sizeof(aGap));
    g_pGap = aGap;
    for (;;)
        ::pause();
    return nullptr;
}

// A thread asleep with a page of its stack unmapped: the leak checker's tracer reads every thread's stack
// at exit and dies on that page, while the thread, which never reaches the page, lives on (so the program
// ends with the leak checker's own fatal error, as a tracer's death shows in a real test).
void ParkAThreadWithAHoleInItsStack()
{
    pthread_t thread;
    ::pthread_create(&thread, nullptr, Park, nullptr);
    while (g_pGap.load() == nullptr)
        ::usleep(1000);
    const uintptr_t nPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t nHole = (reinterpret_cast<uintptr_t>(g_pGap.load()) + 64 * 1024) & ~(nPage - 1);
    ::munmap(reinterpret_cast<void*>(nHole), nPage);
}

void* volatile g_pLost = nullptr;

void AtExit(const std::string& strWhat)
{
    if (strWhat == "leak")
    {
        g_pLost = std::malloc(64);
        g_pLost = nullptr;
    }
    else if (strWhat == "tracer")
        ParkAThreadWithAHoleInItsStack();
    else if (strWhat == "tracer-after-child-run")
    {
        // A program of its own kind runs at exit (this program's tests again), then the tracer dies.
        int nExit = 0;
        std::fputs(
            RunCommand("RECORDED_AT_EXIT= '" + g_strSelf + "' --gtest_filter=Recorded.Passes", nExit).c_str(),
            stdout);
        std::fflush(stdout);
        ParkAThreadWithAHoleInItsStack();
    }
    else if (strWhat == "tracer-after-child-under-ptrace")
    {
        // A child whose leak checker cannot stop its threads (it runs under ptrace), then the tracer dies.
        int nExit = 0;
        std::fputs(
            RunCommand("RECORDED_AT_EXIT= strace -f -o /dev/null '" + g_strSelf + "' --no-tests", nExit)
                .c_str(),
            stdout);
        std::fflush(stdout);
        ParkAThreadWithAHoleInItsStack();
    }
    else if (strWhat == "tracer-then-orphan-writes")
    {
        // A child that outlives the program and writes once it has gone; ctest reads until it closes.
        const pid_t pidParent = ::getpid();
        if (::fork() == 0)
        {
            while (::getppid() == pidParent)
                ::usleep(10000);
            static const char LINE[] = "free(): invalid pointer\n";
            ssize_t nWritten = ::write(2, LINE, sizeof(LINE) - 1);
            ::_exit(nWritten < 0);
        }
        ParkAThreadWithAHoleInItsStack();
    }
    else if (strWhat == "exit-1")
    {
        std::fflush(stdout);
        std::exit(1);
    }
}
} // namespace

TEST(Recorded, Passes)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Recorded, Fails)
{
    EXPECT_EQ(1 + 1, 3);
}

TEST(Recorded, Hangs)
{
    for (;;)
        ::pause();
}

TEST(Recorded, Crashes)
{
    std::raise(SIGSEGV);
}

// A test that runs a tool, keeping its stderr when it fails or a sanitizer reports, as the tool tests do.
TEST(Recorded, ToolChildLeaks)
{
    int nExit = 0;
    const std::string strCommand = "RECORDED_AT_EXIT=leak '" + g_strSelf + "' --no-tests";
    const std::string strOutput = RunCommand(strCommand, nExit);
    std::printf("--- standard error of: %s (exit %d)\n%s--- end of standard error\n", strCommand.c_str(),
                nExit, strOutput.c_str());
    EXPECT_EQ(nExit, 0);
}

// The same, as the tool tests were before they kept the tool's stderr: only its exit status shows.
TEST(Recorded, ToolChildLeaksExitCodeOnly)
{
    int nExit = 0;
    RunCommand("RECORDED_AT_EXIT=leak '" + g_strSelf + "' --no-tests", nExit);
    EXPECT_EQ(nExit, 0);
}

class Pages : public testing::TestWithParam<std::string>
{
};

TEST_P(Pages, Parse)
{
    EXPECT_FALSE(GetParam().empty());
}

INSTANTIATE_TEST_SUITE_P(Recorded, Pages, testing::Values(std::string("basic-read-item.html")),
                         [](const testing::TestParamInfo<std::string>&)
                         { return std::string("basic_read_item"); });

int main(int argc, char** argv)
{
    g_strSelf = argv[0];
    const char* pszAtExit = std::getenv("RECORDED_AT_EXIT");
    const std::string strAtExit = pszAtExit != nullptr ? pszAtExit : "";
    int nResult = 0;
    if (!(argc > 1 && std::strcmp(argv[1], "--no-tests") == 0))
    {
        testing::InitGoogleTest(&argc, argv);
        nResult = RUN_ALL_TESTS();
    }
    std::fflush(stdout);
    AtExit(strAtExit);
    return nResult;
}
