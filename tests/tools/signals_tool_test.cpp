// A job interrupted at any moment by SIGINT or SIGTERM leaves the temporary
// folder and the output folder as they were: no spool file, no copy of its
// input, no page file, whole or in part, and no folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Starts the tool in `folder` with TMPDIR `tmp` and standard input from
// `input` when one is named, signals it after `delay` (`sig` 0: lets
// it end), and returns its wait status.
int RunAndSignal(const std::string& folder, const std::string& tmp, const std::vector<std::string>& arguments,
                 const std::string& input, int sig, std::chrono::microseconds delay) {
    std::vector<std::string> words{ToolPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("TMPDIR", tmp.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(input.empty() ? null : open(input.c_str(), O_RDONLY), 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Never kill(-1, ...), which would signal every process there is.
    if (pid <= 0) return -1;
    if (sig != 0) {
        const struct timespec pause {
            static_cast<time_t>(delay.count() / 1000000), static_cast<long>(delay.count() % 1000000) * 1000
        };
        nanosleep(&pause, nullptr);
        kill(pid, sig);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    return Lines(RunCommand("ls -A " + Q(folder)).output);
}

// A multi-image PBM of `pages` pages of `width` x `height` with a little
// drawing on each.
std::vector<uint8_t> ManyPages(int pages, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes;
    std::mt19937 random(7);
    for (int p = 0; p < pages; ++p) {
        Image image = BlankImage(width, height);
        for (size_t i = 0; i < image.pixels.size(); i += 1 + random() % 97) image.pixels[i] = static_cast<uint8_t>(random());
        image = Complement(Complement(image));  // padding bits 0
        const std::vector<uint8_t> page = PbmBytes(image);
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    return bytes;
}

void Interrupt(const std::string& label, const std::vector<std::string>& arguments, const ToolDir& dir,
               size_t outputs, int runs, const std::string& input = "") {
    SCOPED_TRACE(label);
    const std::string out = dir.File("out"), tmp = dir.File("tmp");
    RunCommand("rm -rf " + Q(out) + " && mkdir -p " + Q(out) + " " + Q(tmp));
    // How long the whole job takes, so that the signals fall all through it.
    const auto start = std::chrono::steady_clock::now();
    const int status = RunAndSignal(out, tmp, arguments, input, 0, {});
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> complete = NamesIn(out);
    ASSERT_EQ(complete.size(), outputs);
    ASSERT_EQ(NamesIn(tmp), std::vector<std::string>());
    std::mt19937 random(11);
    for (int run = 0; run < runs; ++run) {
        RunCommand("rm -rf " + Q(out) + "/* " + Q(out) + "/.[!.]*");
        const int sig = run % 2 == 0 ? SIGINT : SIGTERM;
        const auto delay = std::chrono::microseconds(random() % (whole.count() + 1));
        SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay.count()) + " us of " +
                     std::to_string(whole.count()));
        const int ended = RunAndSignal(out, tmp, arguments, input, sig, delay);
        EXPECT_EQ(NamesIn(tmp), std::vector<std::string>());
        const std::vector<std::string> left = NamesIn(out);
        // Killed: nothing, or (the signal held until the last page was in
        // place) everything; ended first: everything.
        if (WIFSIGNALED(ended)) {
            EXPECT_EQ(WTERMSIG(ended), sig);
            EXPECT_TRUE(left.empty() || left == complete) << left.size() << " names, the first " << left.front();
        } else {
            EXPECT_EQ(left, complete);
        }
    }
}

TEST(ToolSignals, AnInterruptedJobLeavesNothingBehind) {
    ToolDir dir;
    const std::string pbm = dir.Put("doc.pbm", ManyPages(120, 1728, 300));
    ASSERT_EQ(dir.Run("encode --format g4 --tiff " + Q(pbm) + " " + Q(dir.File("doc.tif"))).exitCode, 0);
    Interrupt("a document split into pages on 8 threads",
              {"convert", "-j", "8", dir.File("doc.tif"), "o%03d.tif"}, dir, 120, 16);
    Interrupt("a document into one file on 8 threads",
              {"convert", "-j", "8", "--format", "g3", dir.File("doc.tif"), "o.tif"}, dir, 1, 12);
    // Standard input is copied to the temporary folder first.
    Interrupt("standard input copied, then coded", {"encode", "--format", "g4", "-j", "8", "-", "o.g4"}, dir, 1, 12,
              pbm);
    const std::string many = dir.Put("many.pbm", ManyPages(10000, 16, 16));
    Interrupt("a 10,000-page split", {"convert", "--format", "g4", "-j", "8", many, "o%05d.tif"}, dir, 10000, 8);
}

}  // namespace
}  // namespace rawfax::test
