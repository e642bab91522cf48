// The support and formats tiers' own behaviour: the one signal policy of a child's run, a file
// replaced without leaving a temporary behind, paths and lines taken apart, line markers.
#include "file_system.hpp"
#include "line_marker_syntax.hpp"
#include "paths.hpp"
#include "processes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// SIGINT at its default, whatever this test was started with (a background job of a shell has
// it ignored, and then so does every child of ours, as it should).
void interrupt_at_default() {
    std::signal(SIGINT, SIG_DFL);
}

TEST(Processes, AChildEndedByASignalIsReportedAs128PlusIt) {
    interrupt_at_default();
    EXPECT_EQ(tlac::run({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(tlac::run({"sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
    // We ignore SIGINT while the child runs; the child has it as we had it, at its default.
    EXPECT_EQ(tlac::run({"sh", "-c", "kill -INT $$; exit 4"}), 128 + SIGINT);
    // Started with it ignored, as a background job is, we pass that on.
    std::signal(SIGINT, SIG_IGN);
    EXPECT_EQ(tlac::run({"sh", "-c", "kill -INT $$; exit 4"}), 4);
    interrupt_at_default();
    EXPECT_EQ(tlac::run({"tlac-no-such-program-here"}), -1);
}

// The terminal's SIGINT reaches the child and us alike: we live on to see how the child ended,
// and afterwards SIGINT is handled as it was before.
TEST(Processes, AnInterruptWhileAChildRunsIsLeftToTheChild) {
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        interrupt_at_default();
        // The child sends SIGINT to us (its parent) and ends with status 5.
        const int status = tlac::run({"sh", "-c", "kill -INT $PPID; exit 5"});
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        ::_exit(status == 5 && now.sa_handler == SIG_DFL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Processes, ExitLikeEndsByTheChildsSignalOnly) {
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0)
        ::_exit(tlac::exit_like(tlac::run_to_end({"sh", "-c", "kill -TERM $$"})) == 0 ? 0 : 9);
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // A child that exits with 130 was not interrupted: its status is passed on as it is.
    const tlac::ChildEnd exited = tlac::run_to_end({"sh", "-c", "exit 130"});
    EXPECT_EQ(exited.status, 130);
    EXPECT_EQ(exited.signal, 0);
    EXPECT_EQ(tlac::exit_like(exited), 130);
}

// A close-on-exec descriptor reaches the one child that it is handed down to, as itself.
TEST(Processes, ADescriptorHandedDownReachesThatChildAlone) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string open_in_child = "test -e /proc/$$/fd/" + std::to_string(fds[1]);
    tlac::Streams handed;
    handed.handed_down = fds[1];
    EXPECT_EQ(tlac::run({"sh", "-c", open_in_child}, handed), 0);
    EXPECT_EQ(tlac::run({"sh", "-c", open_in_child}), 1);
    EXPECT_EQ(tlac::run({"sh", "-c", "test -e /proc/$$/fd/" + std::to_string(fds[0])}, handed), 1);
    // Still close-on-exec here, for the children that come after.
    EXPECT_EQ(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Processes, CaptureGivesTheOutputOfASuccessOnly) {
    EXPECT_EQ(tlac::capture({"sh", "-c", "printf 'a\\nb'; echo no >&2"}), "a\nb");
    EXPECT_EQ(tlac::capture({"sh", "-c", "echo half; exit 1"}), std::nullopt);
}

class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tlac::make_temporary_directory("tlac-support-test");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
    std::string dir_;
};

TEST_F(Folder, ReplaceFileLeavesTheWholeFileOrNoTemporary) {
    const std::string file = dir_ + "/cache";
    ASSERT_TRUE(tlac::write_file(file, "old"));
    ASSERT_TRUE(tlac::replace_file(file, "new"));
    EXPECT_EQ(tlac::read_file(file), "new");
    EXPECT_EQ(tlac::files_in(dir_), std::vector<std::string>{"cache"});
    // A folder under the name cannot be replaced: the error, and nothing left beside it.
    ASSERT_TRUE(tlac::make_directories(dir_ + "/taken/inner"));
    errno = 0;
    EXPECT_FALSE(tlac::replace_file(dir_ + "/taken", "bytes"));
    EXPECT_NE(errno, 0);
    EXPECT_EQ(tlac::files_in(dir_), std::vector<std::string>{"cache"});
    EXPECT_TRUE(tlac::is_directory(dir_ + "/taken/inner"));
}

TEST(Paths, NamesTakenApart) {
    struct Case {
        const char* path;
        const char* base;
        const char* directory;
    };
    for (const Case& c : {Case{"a.s", "a.s", "."}, Case{"/a.s", "a.s", "/"},
                          Case{"x/y/a.s", "a.s", "x/y"}, Case{"x/", "", "x"}}) {
        EXPECT_EQ(tlac::base_name(c.path), c.base) << c.path;
        EXPECT_EQ(tlac::directory_of(c.path), c.directory) << c.path;
    }
}

TEST(Paths, LinesWithoutTheirEnds) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(tlac::split_lines(""), Lines{});
    EXPECT_EQ(tlac::split_lines("a\r\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(tlac::split_lines("a\n"), Lines{"a"});
}

TEST(LineMarkers, ReadAsTheAssemblerTakesThem) {
    struct Case {
        const char* line;
        bool marker;
        std::uint64_t number;
        const char* file;
    };
    for (const Case& c :
         {Case{"# 12 \"a.S\"", true, 12, "a.S"}, Case{"#\t3\t\"q\\\"x\" 1 2", true, 3, "q\\\"x"},
          Case{"# 0 \"a.S\"", false, 0, ""}, Case{"# 1 a.S", false, 0, ""},
          Case{"#1 \"a.S\"", false, 0, ""}, Case{"# 2 \"open", false, 0, ""}}) {
        std::uint64_t number = 0;
        std::string file;
        EXPECT_EQ(tlac::read_line_marker(c.line, number, file), c.marker) << c.line;
        if (c.marker) {
            EXPECT_EQ(number, c.number) << c.line;
            EXPECT_EQ(file, c.file) << c.line;
        }
    }
    const std::string name = "dir/we\"ird\\.s";
    std::uint64_t number = 0;
    std::string file;
    ASSERT_TRUE(tlac::read_line_marker(tlac::line_marker(7, tlac::as_quoted(name)), number, file));
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(file, "dir/we\\\"ird\\\\.s");
    EXPECT_EQ(tlac::as_unquoted(file), name);
}

// cpp's first line, `# 0 "FILE"`, names the file it read; otherwise a marker as above.
TEST(LineMarkers, CppsOpeningMarkerIsTakenWithItsZero) {
    std::uint64_t number = 9;
    std::string file;
    ASSERT_TRUE(tlac::read_cpp_line_marker("# 0 \"twice.S\"", number, file));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(file, "twice.S");
    for (const char* line : {"# 0 twice.S", "#0 \"twice.S\"", "# \"twice.S\"", "# 0 \"open"})
        EXPECT_FALSE(tlac::read_cpp_line_marker(line, number, file)) << line;
}

TEST(LineMarkers, NamesUnquotedAsTheAssemblerReadsThem) {
    for (const char* name : {"", "a.s", "q\"x", "back\\slash", "end\\"})
        EXPECT_EQ(tlac::as_unquoted(tlac::as_quoted(name)), name) << name;
    EXPECT_EQ(tlac::as_unquoted("a\\tb"), "atb"); // an escape stands for the character after it
    EXPECT_EQ(tlac::as_unquoted("lone\\"), "lone\\");
}

} // namespace
