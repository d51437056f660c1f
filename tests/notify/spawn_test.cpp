// The helper programs, with fake ones first on PATH: the sound-file chooser (answer,
// cancel, no program, the length limit, closing it while it is open) and the link opener
// (one argument verbatim, no shell, no inherited descriptors, reaped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "app/sound_chooser.h"
#include "helpers.h"
#include "platform/file_chooser.h"
#include "platform/shell_open.h"
#include "platform/spawn.h"

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// True once `pid` is gone for good: a zombie would still answer signal 0.
bool reaped(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone counts as
    // gone, so a pid that exists but may not be signalled is still reported as present.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gives -1 when the text does not begin with a number, because std::stol throws then, so tests can
// poll this until it turns positive.
pid_t pid_in(const std::string& path) {
    try {
        return static_cast<pid_t>(std::stol(test::read_file(path)));
    } catch (...) {
        return -1;
    }
}

// Counts the repaint calls made through its slot. The callback holds its own reference to the
// counter, so a late call still has a live counter to add to after the Waker is gone.
struct Waker {
    WakeSlot slot;
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    Waker() {
        set_repaint_callback(slot, [c = count] { c->fetch_add(1); });
    }
};

// A fake dialog first on PATH that stays open until it is ended, writing its pid.
struct OpenDialog {
    // The order of these members matters: pidfile and path are both built from bin, and the PATH
    // change is undone before the directory it names is destroyed.
    test::TempDir bin;
    std::string pidfile = bin.file("pid");
    test::PathGuard path{bin.path().string(), false};
    OpenDialog() {
        // The pid is written to a temporary name and moved into place, so a poller cannot read
        // half a number. The exec makes sleep take over the shell's pid, so the recorded pid is
        // the process that has to be ended.
        test::fake_program(
            bin, "zenity",
            "echo $$ > " + pidfile + ".tmp; mv " + pidfile + ".tmp " + pidfile + "; exec sleep 30");
    }
};

// Runs one chooser to its answer.
SoundChooserResult choose(Waker& w) {
    auto c = SoundChooser::start(w.slot);
    EXPECT_TRUE(c);
    std::optional<SoundChooserResult> r;
    // The assignment inside the condition keeps the very answer that ended the wait, so nothing
    // has to be taken a second time.
    EXPECT_TRUE(test::eventually([&] { return (r = c->try_take()).has_value(); }));
    return r.value_or(SoundChooserResult{});
}

}  // namespace

TEST(SoundChooser, AnswersFromTheDialog) {
    test::TempDir bin;
    const std::string args = bin.file("args");
    const std::string long_path = "/" + std::string(1022, 'a');  // 1023 characters: fits
    struct Row {
        const char* name;
        std::string script;
        std::optional<std::string> path;
    };
    // Only a zero exit status with a non-empty answer yields a path, so text printed before "exit
    // 5" is dropped. A path of 1024 characters is refused whole, not cut to fit, while a bad UTF-8
    // byte becomes U+FFFD and the path is kept.
    const Row rows[] = {
        {"chosen", "printf '%s\\n' '/home/ayşe/Sesler/zil sesi.wav'",
         "/home/ayşe/Sesler/zil sesi.wav"},
        {"cancelled", "exit 1", std::nullopt},
        {"failed after printing", "echo /tmp/x.wav; exit 5", std::nullopt},
        {"empty answer", "exit 0", std::nullopt},
        {"just under the limit", "printf '%s\\n' '" + long_path + "'", long_path},
        {"at the limit", "printf '%s\\n' '" + long_path + "b'", std::nullopt},
        {"far over the limit", "head -c 100000 /dev/zero | tr '\\0' a", std::nullopt},
        {"malformed UTF-8", "printf '/tmp/\\377.wav\\n'", "/tmp/\uFFFD.wav"},
    };
    test::PathGuard path(bin.path().string(), false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The fake records its arguments before the row's script runs, each followed by a bar.
        // That shows the filter arriving as one argument although it contains spaces and a bar
        // itself.
        test::fake_program(bin, "zenity", "printf '%s|' \"$@\" > " + args + "\n" + r.script);
        Waker w;
        const SoundChooserResult got = choose(w);
        EXPECT_EQ(got.path, r.path);
        // Cancelling, failing and an overlong answer all count as "no path"; unavailable is kept
        // for the case where no chooser program can be found.
        EXPECT_FALSE(got.unavailable);
        // The wake is waited for on its own, so the test does not depend on whether the callback
        // runs before or after the answer can be taken.
        EXPECT_TRUE(test::eventually([&] { return w.count->load() == 1; }));
        EXPECT_EQ(test::read_file(args), "--file-selection|--file-filter=WAV | *.wav *.WAV|");
    }
}

TEST(SoundChooser, NoChooserProgramIsUnavailable) {
    test::TempDir empty;
    test::PathGuard path(empty.path().string(), true);
    Waker w;
    const SoundChooserResult got = choose(w);
    // A missing program is still delivered as an answer through try_take, with one wake, so the
    // caller does not wait forever.
    EXPECT_TRUE(got.unavailable);
    EXPECT_FALSE(got.path);
    EXPECT_TRUE(test::eventually([&] { return w.count->load() == 1; }));
}

TEST(SoundChooser, ClosedWhileOpenIsEndedAndReaped) {
    OpenDialog dialog;
    const std::string& pidfile = dialog.pidfile;
    // The exit path: every open dialog ends; the worker answers none.
    {
        Waker w;
        auto c = SoundChooser::start(w.slot);
        ASSERT_TRUE(c);
        ASSERT_TRUE(test::eventually([&] { return pid_in(pidfile) > 0; }));
        const pid_t pid = pid_in(pidfile);
        // Ending the dialogs from outside leaves the chooser object alive, and it must still give
        // an answer that looks like a cancel: no path, and not unavailable.
        end_sound_choosers();
        EXPECT_TRUE(test::eventually([&] { return reaped(pid); }));
        std::optional<SoundChooserResult> r;
        ASSERT_TRUE(test::eventually([&] { return (r = c->try_take()).has_value(); }));
        EXPECT_FALSE(r->path);
        EXPECT_FALSE(r->unavailable);
    }
    // Dropping the chooser while its dialog is open.
    std::filesystem::remove(pidfile);
    pid_t pid = -1;
    {
        Waker w;
        auto c = SoundChooser::start(w.slot);
        // The first dialog's pid file was removed above, so a positive pid here belongs to the
        // second dialog.
        ASSERT_TRUE(test::eventually([&] { return pid_in(pidfile) > 0; }));
        pid = pid_in(pidfile);
    }
    // There is no polling here on purpose: destroying the chooser must itself end and reap the
    // dialog before it returns.
    EXPECT_TRUE(reaped(pid));
}

TEST(SoundChooser, ProgramExitClosesAnOpenDialog) {
    OpenDialog dialog;
    const std::string& pidfile = dialog.pidfile;
    // The helper is a process of its own, so its exit can be observed from here. It inherits the
    // PATH with the fake dialog and is told the pid file to use.
    const platform::Spawned helper = platform::spawn_detached({TAVRO_CHOOSER_EXIT_HELPER, pidfile});
    ASSERT_TRUE(helper.ok());
    ASSERT_TRUE(test::eventually([&] { return pid_in(pidfile) > 0; }));
    const pid_t open = pid_in(pidfile);
    ASSERT_TRUE(test::eventually([&] { return reaped(helper.pid); }, 10000ms));
    // Checked once, without waiting, since the dialog must already be gone when the helper has
    // been reaped. The result is stored before the kill, so a dialog left running is cleaned up
    // and the test still fails.
    const bool gone = reaped(open);
    if (!gone) ::kill(open, SIGKILL);
    EXPECT_TRUE(gone);
}

TEST(SoundChooser, PathFromOutput) {
    using platform::chosen_path_from_output;
    EXPECT_EQ(chosen_path_from_output("/a.wav\n"), "/a.wav");
    EXPECT_EQ(chosen_path_from_output("/a.wav"), "/a.wav");
    EXPECT_EQ(chosen_path_from_output("/a.wav\n\n"), "/a.wav\n");  // only the one newline
    // Stripping the newline leaves an empty text, which counts as no choice.
    EXPECT_EQ(chosen_path_from_output("\n"), std::nullopt);
    std::string ts;
    for (int i = 0; i < 1023; ++i) ts += "ş";  // 1023 characters, 2046 bytes
    EXPECT_EQ(chosen_path_from_output(ts), ts);
    // The limit counts characters, not bytes: 1023 two-byte letters pass and the 1024th is
    // refused.
    EXPECT_EQ(chosen_path_from_output(ts + "ş"), std::nullopt);
}

TEST(ShellOpen, OneArgumentNoShellNoDescriptorsReaped) {
    test::TempDir bin;
    const std::string log = bin.file("log");
    // A descriptor the program must not inherit.
    const int leak = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which a child may well have open for itself, so
    // only a number from 3 up can prove a leak.
    ASSERT_GE(leak, 3);
    // Logs the pid, the argument count, the first argument and whether the descriptor is open in
    // the child. The final mv publishes the log in one step, so once the file exists it is
    // complete.
    test::fake_program(bin, "xdg-open",
                       "{ echo $$; echo $#; printf '%s\\n' \"$1\"; "
                       "if [ -e /proc/$$/fd/" +
                           std::to_string(leak) +
                           " ]; then echo leaked; else echo closed; fi; } > " + log + ".tmp; mv " +
                           log + ".tmp " + log);
    test::PathGuard path(bin.path().string(), false);
    // A space, a semicolon, a command substitution and both kinds of quote: a shell would split
    // this text or run the touch, and the "owned" file would give that away.
    const std::string url = "https://example.invalid/a b;$(touch " + bin.file("owned") + ")'\"";
    platform::shell_open(url);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(log); }));
    ::close(leak);
    const std::string out = test::read_file(log);
    // std::stol stops at the first newline, so it reads just the pid line; the rest of the log is
    // compared exactly below.
    const pid_t pid = static_cast<pid_t>(std::stol(out));
    EXPECT_EQ(out.substr(out.find('\n') + 1), "1\n" + url + "\nclosed\n");
    EXPECT_FALSE(std::filesystem::exists(bin.file("owned")));
    EXPECT_TRUE(test::eventually([&] { return reaped(pid); }));
    // Empty text opens nothing.
    std::filesystem::remove(log);
    platform::shell_open("");
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(log));
}
