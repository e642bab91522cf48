// The shared output file against what it must keep: devices, FIFOs, symlinks, other files.
#include "output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test a folder of its own, made in SetUp and removed in TearDown, so listing() can be
// compared with an exact list of names.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose in place of the Xs.
        char pattern[] = "/tmp/tlac-output-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string read(const std::string& file) {
        // A file that cannot be opened reads as empty. On a FIFO this waits for a writer and
        // returns once the writer has closed.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const std::string& file, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // when put() returns.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Writes TEXT to NAME through OutputFile and commits: zero or the first error.
    static int write_whole(const std::string& name, const std::string& text) {
        // The calls depend on this order: the target must be located before it can be opened, and
        // only commit() makes the text final. An early return destroys the file uncommitted, which
        // must leave the old content as it was.
        tlac::OutputTarget target;
        if (const int error = tlac::locate_output(name, target))
            return error;
        tlac::OutputFile file;
        if (const int error = file.open(target))
            return error;
        if (const int error = file.write(text.data(), text.size()))
            return error;
        return file.commit();
    }
    // The names in the folder, sorted: nothing left behind.
    std::string listing() const {
        // -A includes dot files, so a forgotten temporary file would show up. Each name ends with
        // a blank: two files give "fifo link ".
        const std::string command = "ls -A '" + dir_ + "' | tr '\\n' ' '";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
        return out;
    }
    std::string dir_;
};

TEST_F(OutputFileTest, NewAndRegularFilesAreReplacedWhole) {
    ASSERT_EQ(write_whole(path("new"), "one\n"), 0);
    EXPECT_EQ(read(path("new")), "one\n");
    ::chmod(path("new").c_str(), 0640);
    ASSERT_EQ(write_whole(path("new"), "two\n"), 0);
    EXPECT_EQ(read(path("new")), "two\n");
    struct stat info;
    ASSERT_EQ(::stat(path("new").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(listing(), "new ");
}

TEST_F(OutputFileTest, DiscardedOutputLeavesTheOldFile) {
    put(path("kept"), "old\n");
    {
        tlac::OutputTarget target;
        ASSERT_EQ(tlac::locate_output(path("kept"), target), 0);
        tlac::OutputFile file;
        ASSERT_EQ(file.open(target), 0);
        ASSERT_EQ(file.write("new\n", 4), 0);
    } // not committed
    // The block has ended, so the destructor has already run and must have thrown the new text
    // away.
    EXPECT_EQ(read(path("kept")), "old\n");
    EXPECT_EQ(listing(), "kept ");
}

TEST_F(OutputFileTest, SymlinksAreFollowedAndKept) {
    put(path("target"), "old\n");
    // A relative target counts from the link's folder, not from the working directory.
    ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(write_whole(path("link"), "new\n"), 0);
    struct stat info;
    // lstat looks at the link itself; stat would follow it and miss a link replaced by a regular
    // file.
    ASSERT_EQ(::lstat(path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    EXPECT_EQ(read(path("target")), "new\n");

    ASSERT_EQ(::symlink("made", path("dangling").c_str()), 0);
    ASSERT_EQ(write_whole(path("dangling"), "made\n"), 0);
    ASSERT_EQ(::lstat(path("dangling").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read(path("made")), "made\n") << "a dangling link's target is made";

    ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
    EXPECT_EQ(write_whole(path("loop"), "x"), ELOOP);
}

TEST_F(OutputFileTest, FifoIsWrittenInPlace) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(write_whole(path("fifo"), "lost\n"), ENXIO) << "no reader: no hang, an error";
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    // The child's read ends when the parent closes the FIFO. It leaves through _exit, so it does
    // not go on into the rest of the test or flush buffers copied from the parent.
    if (reader == 0) {
        const std::string got = read(path("fifo"));
        ::_exit(got == "read\n" ? 0 : 1);
    }
    EXPECT_EQ(write_whole(path("fifo"), "read\n"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got the bytes";
    struct stat info;
    ASSERT_EQ(::lstat(path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(listing(), "fifo ");
}

TEST_F(OutputFileTest, DeviceIsWrittenInPlace) {
    // A null device of the test's own: never the machine's.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(::symlink("null", path("to-null").c_str()), 0);
    EXPECT_EQ(write_whole(path("null"), "gone\n"), 0);
    EXPECT_EQ(write_whole(path("to-null"), "gone\n"), 0);
    struct stat info;
    ASSERT_EQ(::lstat(path("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_FALSE(tlac::remove_if_regular(path("null")));
    // The refusal must also have left the device in place.
    EXPECT_EQ(::lstat(path("null").c_str(), &info), 0);
    EXPECT_EQ(listing(), "null to-null ");
}

TEST_F(OutputFileTest, StandardOutputByAnyName) {
    // Located only, never written: /dev/stdout is the machine's (checked where it is the usual
    // link; something else may have removed it).
    char link[64] = {};
    // readlink adds no terminator: the zeroed buffer, filled to one byte short of its size,
    // supplies it.
    const bool usual = ::readlink("/dev/stdout", link, sizeof link - 1) > 0 &&
                       std::string(link) == "/proc/self/fd/1";
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        if (name == "/dev/stdout" && !usual)
            continue;
        tlac::OutputTarget target;
        ASSERT_EQ(tlac::locate_output(name, target), 0) << name;
        EXPECT_EQ(target.kind, tlac::OutputTarget::Kind::descriptor) << name;
        EXPECT_EQ(target.descriptor, 1) << name;
    }
}

TEST_F(OutputFileTest, SameOutputUnderTwoNames) {
    tlac::OutputTarget a, b, c;
    // Nothing exists at x yet, so there is no inode to compare, and the two spellings must be
    // matched by where they lead.
    ASSERT_EQ(tlac::locate_output(path("x"), a), 0);
    ASSERT_EQ(tlac::locate_output(dir_ + "/./x", b), 0);
    ASSERT_EQ(tlac::locate_output(path("y"), c), 0);
    EXPECT_TRUE(tlac::same_output(a, b)) << "one new name";
    EXPECT_FALSE(tlac::same_output(a, c));
    put(path("x"), "x");
    ASSERT_EQ(::link(path("x").c_str(), path("hard").c_str()), 0);
    // Located again, because the first targets were taken before the file existed. The hard link
    // has another name but the same inode.
    ASSERT_EQ(tlac::locate_output(path("x"), a), 0);
    ASSERT_EQ(tlac::locate_output(path("hard"), b), 0);
    EXPECT_TRUE(tlac::same_output(a, b)) << "one inode";
    struct stat info;
    ASSERT_EQ(::stat(path("x").c_str(), &info), 0);
    EXPECT_TRUE(tlac::output_is(b, info.st_dev, info.st_ino));
}

TEST_F(OutputFileTest, RemovesOnlyRegularFiles) {
    put(path("object"), "x");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("object", path("link").c_str()), 0);
    EXPECT_FALSE(tlac::remove_if_regular(path("fifo")));
    // The link itself is judged, not the regular file it points to.
    EXPECT_FALSE(tlac::remove_if_regular(path("link")));
    EXPECT_TRUE(tlac::remove_if_regular(path("object")));
    EXPECT_EQ(listing(), "fifo link ");
}

TEST_F(OutputFileTest, FolderIsRefused) {
    EXPECT_EQ(write_whole(dir_, "x"), EISDIR);
}

} // namespace

TEST_F(OutputFileTest, FileWeMayNotWriteIsKept) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    put(path("read-only"), "old\n");
    ::chmod(path("read-only").c_str(), 0444);
    // The folder is writable, so putting a new file over the old one would work; the refusal has
    // to come from the mode of the file itself.
    EXPECT_EQ(write_whole(path("read-only"), "new\n"), EACCES);
    EXPECT_EQ(read(path("read-only")), "old\n");
    EXPECT_EQ(listing(), "read-only ");
}
