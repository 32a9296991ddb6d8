/*
 * Tests the command-line splitter, the process helpers and the X window lookups against real
 * programs, scripts and a virtual display. The splitter is checked by table alone. Process tests
 * work in a temporary folder holding a uniquely named copy of sleep, and the pids put into
 * started_ are killed when the test ends. Window tests share one Xvfb display but open their own
 * connection and make two windows each. Effects that show up only after a call has returned are
 * polled for with eventually().
 */
#include "util/Processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "support/LocalSystem.h"

using namespace OrvikUtils;

namespace {

// ---- Splitting a command line ------------------------------------------------

struct SplitCase {
    const char* line;
    // The words expected, in order; an empty list still means a successful split.
    std::vector<const char*> words;
};

class SplitCommandLineCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineCases, SplitsAsAShellSplitsWordsAndExpandsNothing) {
    const SplitCase& c = GetParam();
    QStringList expected;
    for (const char* w : c.words) expected << QString::fromUtf8(w);
    const std::optional<QStringList> words = SplitCommandLine(QString::fromUtf8(c.line));
    // Has to stop the test, because the next line dereferences the optional. An empty line must
    // therefore give an empty list and not a missing one.
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, expected) << c.line;
}

// Quoted and plain parts that touch form one word, so pre'mid'post gives premidpost, and a bare
// pair of quotes gives an empty word. Inside double quotes a backslash disappears before a quote,
// a backslash or a dollar sign but stays in "e\f"; inside single quotes it always stays. A
// backslash before a line break removes both. Variables, wildcards and operators remain plain
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineCases,
    testing::Values(SplitCase{"prog a b", {"prog", "a", "b"}},
                    SplitCase{"  prog \t a\n b  ", {"prog", "a", "b"}}, SplitCase{"", {}},
                    SplitCase{R"('a b' "c d" e\ f)", {"a b", "c d", "e f"}},
                    SplitCase{R"('it''s' pre'mid'post)", {"its", "premidpost"}},
                    SplitCase{R"('' "")", {"", ""}}, SplitCase{R"('x\y "z"')", {R"(x\y "z")"}},
                    SplitCase{R"("a\"b" "c\\d" "e\f" "\$HOME")",
                              {R"(a"b)", R"(c\d)", R"(e\f)", "$HOME"}},
                    SplitCase{"$HOME * `id` ;|&", {"$HOME", "*", "`id`", ";|&"}},
                    SplitCase{"a\\\nb", {"ab"}}, SplitCase{"şişli 'Çağ ın'", {"şişli", "Çağ ın"}}));

TEST(SplitCommandLine, RefusesAnUnclosedQuoteOrATrailingBackslash) {
    // In the third line the double quote stands inside single quotes and so does not close them;
    // the last line ends in a backslash with nothing left to escape.
    for (const char* line : {"'open", "\"open", "a 'b\"", "trail\\"})
        EXPECT_FALSE(SplitCommandLine(QString::fromUtf8(line)).has_value()) << line;
}

// ---- Real processes ------------------------------------------------------------

bool alive(std::uint32_t pid) {
    // Signal 0 sends nothing and only checks that the process exists. A child that has ended but
    // is not yet reaped still counts as existing, so false means it has been reaped as well.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

int openDescriptors() {
    // The System filter is needed to list descriptors such as pipes and sockets, which are not
    // regular files.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A temporary folder with a copy of sleep under a name no other process has.
class Processes : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The pid keeps sleepers of other test runs from matching. The name is also longer than
        // the 15 characters Linux keeps as a process's short name, so that short name alone cannot
        // identify it.
        sleeperName_ = QStringLiteral("arkavo-sleeper-%1").arg(QCoreApplication::applicationPid());
        sleeper_ = dir_.filePath(sleeperName_);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper_));
        QFile::setPermissions(sleeper_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        // All are signalled first and waited for afterwards, so they end side by side. The
        // temporary folder is removed only after this, when the fixture is destroyed.
        for (std::uint32_t pid : started_) KillProcess(pid);
        for (std::uint32_t pid : started_) eventually([&] { return !alive(pid); });
    }

    std::uint32_t startSleeper(const char* seconds = "30") {
        // The path is quoted because the temporary folder may contain blanks. The call must return
        // while the sleeper is still running, so it is told not to wait.
        const std::uint32_t pid = ExecFileAndWaitpID(
            QStringLiteral("'%1' %2").arg(sleeper_, QLatin1String(seconds)), true, false);
        // A failed start gives 0, which is left out: kill() takes 0 as the caller's own process
        // group, so alive(0) would stay true.
        if (pid) started_.push_back(pid);
        return pid;
    }

    QString writeScript(const QString& relativePath, const QByteArray& body) {
        const QString path = dir_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // Closed before anyone runs it, since Linux refuses to execute a file that is still open
        // for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static QByteArray contents(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, so the comparison in the test fails with a
        // readable message.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    QString sleeperName_;
    QString sleeper_;
    std::vector<std::uint32_t> started_;
};

TEST_F(Processes, StartAndWaitRunsTheCommandToItsEndWithItsQuotedArguments) {
    // The pause makes an early return visible: args.txt would not exist yet. Writing beside the
    // script keeps the result independent of the working directory, and the blank in the folder's
    // name tests the quoting of the program itself.
    const QString script = writeScript(QStringLiteral("a folder/record.sh"),
                                       "sleep 0.3\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                       "> \"$(dirname \"$0\")/args.txt\"\n");
    EXPECT_TRUE(ExecFileAndWait(QStringLiteral(R"("%1" 'one two' three "fo\"ur")").arg(script),
                                false, true));
    // Waited for the end: the file the command writes last is there.
    EXPECT_EQ(contents(dir_.filePath(QStringLiteral("a folder/args.txt"))),
              "one two\nthree\nfo\"ur\n");
}

TEST_F(Processes, ACommandThatCannotStartGivesZero) {
    const QString text = writeScript(QStringLiteral("plain.txt"), "echo\n");
    QFile::setPermissions(text, QFile::ReadOwner | QFile::WriteOwner);  // not executable
    // Covers a missing path, a name that is not found, an empty line, an unclosed quote and a file
    // without execute permission. All three starters have to report each of them.
    for (const QString& line :
         {QStringLiteral("/no/such/program"), QStringLiteral("no-such-program-arkavo x"),
          QStringLiteral(""), QStringLiteral("'unclosed"), text}) {
        EXPECT_EQ(ExecFileAndWaitpID(line, false, true), 0u) << line.toStdString();
        EXPECT_EQ(ExecFileAndWaitTime(line, false, 100), 0u) << line.toStdString();
        EXPECT_FALSE(ExecFileAndWait(line, false, false)) << line.toStdString();
    }
}

TEST_F(Processes, WaitTimeWaitsAtMostItsLimit) {
    QElapsedTimer t;
    t.start();
    const std::uint32_t pid =
        ExecFileAndWaitTime(QStringLiteral("'%1' 30").arg(sleeper_), false, 200);
    // Recorded before the checks, because a failing ASSERT leaves the test at once and the sleeper
    // would otherwise run on for 30 seconds.
    started_.push_back(pid);
    // Ten milliseconds of slack below the limit of 200 allow for timer rounding; the upper bound
    // shows that the call did not wait for the 30-second sleeper.
    EXPECT_GE(t.elapsed(), 190);
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(alive(pid));

    const std::uint32_t quick =
        ExecFileAndWaitTime(QStringLiteral("'%1' 0.1").arg(sleeper_), false, 10000);
    ASSERT_NE(quick, 0u);
    EXPECT_FALSE(alive(quick));  // ended and reaped before the call returned
    // The timer was never restarted, so both calls together stay below five seconds and the second
    // cannot have used up its limit of ten.
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(Processes, FoundByNameOrPathIgnoringCaseAndStopped) {
    const std::uint32_t first = startSleeper(), second = startSleeper();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Polled, as a new process may not be visible under its own name the moment the start returns.
    ASSERT_TRUE(eventually([&] { return processExists(sleeperName_); }));
    EXPECT_TRUE(processExists(sleeperName_.toUpper()));
    EXPECT_TRUE(processExists(sleeper_));
    // The beginning of a name is no match, and neither is an empty name.
    EXPECT_FALSE(processExists(QStringLiteral("arkavo-sleeper")));
    EXPECT_FALSE(processExists(QString()));

    const int descriptors = openDescriptors();
    // The result is 1 although two sleepers match, so it tells whether something was stopped and
    // is not a count.
    EXPECT_EQ(StopProcess(sleeperName_.toUpper()), 1);
    EXPECT_EQ(openDescriptors(), descriptors);  // what it opened is closed again
    EXPECT_TRUE(eventually([&] { return !alive(first) && !alive(second); }));
    EXPECT_FALSE(processExists(sleeperName_));
    EXPECT_EQ(StopProcess(sleeperName_), 0);  // nothing left to match
}

TEST_F(Processes, KillProcessEndsOnlyTheProcessWithThatId) {
    const std::uint32_t victim = startSleeper(), bystander = startSleeper();
    ASSERT_NE(victim, 0u);
    ASSERT_NE(bystander, 0u);
    // Must do nothing: passed on to kill(), 0 would signal this test program's own process group.
    KillProcess(0);
    KillProcess(victim);
    EXPECT_TRUE(eventually([&] { return !alive(victim); }));
    // Both sleepers run the same program under the same name, so only the id can have told them
    // apart.
    EXPECT_TRUE(alive(bystander));
}

TEST_F(Processes, ExecuteFileStartsAProgramInTheFolderWithItsParameters) {
    // The output is renamed into place when complete, because the test polls for out.txt and could
    // otherwise read it half written. pwd -P resolves links, to match the canonical path compared
    // below.
    writeScript(QStringLiteral("run me.sh"),
                "{ pwd -P; for a in \"$@\"; do echo \"$a\"; done; } > out.tmp\n"
                "mv out.tmp out.txt\n");
    const QString work = dir_.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    // A name relative to the folder, parameters split with their quotes.
    EXPECT_GT(ExecuteFile(QStringLiteral("../run me.sh"), QStringLiteral("'a b' c"), work, 1), 32);
    const QString out = work + QStringLiteral("/out.txt");
    ASSERT_TRUE(eventually([&] { return QFile::exists(out); }));
    EXPECT_EQ(contents(out), QDir(work).canonicalPath().toUtf8() + "\na b\nc\n");
}

TEST_F(Processes, ExecuteFileHandsAUrlToTheDesktopHandler) {
    // xdg-open without a desktop hands a URL to $BROWSER.
    const QString browser = writeScript(QStringLiteral("browser.sh"),
                                        "echo \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    const QString failing = writeScript(QStringLiteral("failing.sh"), "exit 1\n");
    ScopedEnv noDesktop("XDG_CURRENT_DESKTOP", QByteArray()),
        noSession("DESKTOP_SESSION", QByteArray()), noKde("KDE_FULL_SESSION", QByteArray()),
        noGnome("GNOME_DESKTOP_SESSION_ID", QByteArray());
    {
        ScopedEnv env("BROWSER", QFile::encodeName(browser));
        // As with ShellExecute on Windows, a result above 32 means success and smaller values are
        // error codes.
        EXPECT_GT(ExecuteFile(QStringLiteral("arkavo-test://merhaba"), QString(), QString(), 1),
                  32);
        ASSERT_TRUE(
            eventually([&] { return QFile::exists(dir_.filePath(QStringLiteral("opened.txt"))); }));
        EXPECT_EQ(contents(dir_.filePath(QStringLiteral("opened.txt"))), "arkavo-test://merhaba\n");
    }
    ScopedEnv env("BROWSER", QFile::encodeName(failing));
    // The handler itself starts but exits with 1, so the failure can be known only from its exit
    // status.
    EXPECT_EQ(ExecuteFile(QStringLiteral("arkavo-test://merhaba"), QString(), QString(), 1), 31);
}

TEST_F(Processes, ExecuteFileReportsAMissingFileOrFolder) {
    EXPECT_EQ(ExecuteFile(dir_.filePath(QStringLiteral("missing.doc")), QString(), QString(), 1),
              2);
    EXPECT_EQ(ExecuteFile(QStringLiteral("no-such-program-arkavo"), QString(), QString(), 1), 2);
    EXPECT_EQ(ExecuteFile(QString(), QString(), QString(), 1), 2);
    // The program exists here and only the working folder is missing, which gives 3 where a
    // missing file gives 2.
    EXPECT_EQ(
        ExecuteFile(sleeper_, QStringLiteral("0"), dir_.filePath(QStringLiteral("no-folder")), 1),
        3);
}

// ---- Windows of an X display ---------------------------------------------------

// Two top-level windows made over a connection of the test's own: a first
// one, and a second one above it with a UTF-8 title.
class Windows : public testing::Test {
  protected:
    static void SetUpTestSuite() { display_ = new XvfbDisplay(320, 240); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(display_->name().isEmpty()) << "Xvfb could not be started";
        c_ = xcb_connect(display_->name().constData(), nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for separately.
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
        first_ = makeWindow("Arkavo Probe Window", nullptr, "arkavoProbe\0ArkavoProbe");
        // Made after the first one and therefore stacked above it, which the topmost-first test
        // relies on.
        second_ = makeWindow("second", "İkinci Probe Şişli", "other\0OtherClass");
        // The server handles a connection's requests in order, so this reply proves that both
        // windows exist before another connection looks for them.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip
    }
    void TearDown() override {
        // Closing the connection also destroys its windows, so the next test finds only its own on
        // the shared display.
        if (c_) xcb_disconnect(c_);
    }

    template <std::size_t N>
    xcb_window_t makeWindow(const char* name, const char* utf8Name, const char (&windowClass)[N]) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(std::strlen(name)), name);
        // N is the size of the whole array with both NUL characters, 24 for
        // "arkavoProbe\0ArkavoProbe". strlen would stop after the instance name and lose the class
        // name.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, N,
                            windowClass);
        // Without a UTF-8 title the window has only WM_NAME, so the first window tests the lookup
        // by that property.
        if (utf8Name) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"),
                                atom("UTF8_STRING"), 8,
                                static_cast<std::uint32_t>(std::strlen(utf8Name)), utf8Name);
        }
        xcb_map_window(c_, w);
        return w;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        // Replies are allocated for the caller, who has to free them; freeing null does nothing.
        free(r);
        return a;
    }

    static XvfbDisplay* display_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t first_ = 0, second_ = 0;
};

XvfbDisplay* Windows::display_ = nullptr;

TEST_F(Windows, FoundByClassAndByPartOfTheTitleTopmostFirst) {
    ScopedEnv env("DISPLAY", display_->name());
    EXPECT_TRUE(WindowExists(QStringLiteral("ArkavoProbe")));
    EXPECT_TRUE(WindowExists(QStringLiteral("arkavoprobe")));  // the instance name, case ignored
    EXPECT_TRUE(WindowExists(QStringLiteral("OTHERCLASS")));
    // Class and instance names have to match as a whole, although "Probe" is part of both names of
    // the first window.
    EXPECT_FALSE(WindowExists(QStringLiteral("Probe")));

    EXPECT_EQ(FindWindowExtd(QStringLiteral("probe")), second_);  // the upper one of the two
    EXPECT_EQ(FindWindowExtd(QStringLiteral("PROBE WINDOW")), first_);
    // The plain title of this window is just "second", so the match can come only from
    // _NET_WM_NAME.
    EXPECT_EQ(FindWindowExtd(QStringLiteral("probe Şişli")), second_);  // its UTF-8 title
    EXPECT_EQ(FindWindowExtd(QStringLiteral("no such title")), 0u);
    EXPECT_EQ(FindWindowExtd(QString()), 0u);
}

TEST_F(Windows, NoneWithoutADisplay) {
    ScopedEnv env("DISPLAY", QByteArray());
    EXPECT_FALSE(WindowExists(QStringLiteral("ArkavoProbe")));
    EXPECT_EQ(FindWindowExtd(QStringLiteral("probe")), 0u);
}

}  // namespace
