// The preferences over a real INI file in a temporary configuration folder.
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_core/platform/debug_log.h"
#include "app_core/services/prefs/engagement_gate.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own. Tests change preferences through one store and check them through a second one opened on
// the same folder.
class PreferencesTest : public ::testing::Test {
protected:
    // The languages are fixed by default so that the result of the language rule does not depend
    // on the machine running the test. The lambda keeps its own copy of the list.
    std::shared_ptr<PreferencesService> open(QStringList languages = {"en-US"}) {
        return std::make_shared<PreferencesService>(KeyValueStore::open(dir.path()),
                                                    [languages] { return languages; });
    }
    // What a fresh process reads from the file.
    std::shared_ptr<KeyValueStore> reread() { return KeyValueStore::open(dir.path()); }
    // Must run before the store is opened. WriteOnly replaces earlier content, and the QFile
    // closes at the end of the function, which puts the bytes on disk. A failed ASSERT leaves just
    // this helper, not the calling test.
    void writeFile(const QByteArray& content) {
        QFile f(dir.path() + "/preferences.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Deletes the folder with the fixture, after the stores local to the test body are gone.
    QTemporaryDir dir;
};

TEST_F(PreferencesTest, AnEmptyStoreReadsTheDefaultsAndChoosesTheLanguageFromTheSystem) {
    // Chinese comes second on purpose: the rule looks at the first language alone, so English is
    // expected below.
    auto p = open({"en-GB", "zh-CN"});
    EXPECT_EQ(p->autoLockTimeout(), AutoLockTimeout::fiveMinutes);
    EXPECT_EQ(p->masterPasswordInterval(), MasterPasswordInterval::twoWeeks);
    EXPECT_EQ(p->clipboardClearSeconds(), 30);
    EXPECT_EQ(p->hotkeyChoice(), HotkeyChoice::autoChoice);
    EXPECT_EQ(p->themeMode(), ThemeMode::system);
    EXPECT_EQ(p->activeVaultId(), "default");
    EXPECT_EQ(p->remoteGrantMinutes(), 10);
    EXPECT_EQ(p->crashReportsChoice(), std::nullopt);
    EXPECT_FALSE(p->lastMasterPasswordAt().has_value());
    EXPECT_EQ(p->skippedUpdateVersion(), "");
    // This read also stores the choice without awaiting it, which the next line checks through a
    // fresh store.
    EXPECT_EQ(p->locale(), AppLocale::en);
    EXPECT_EQ(reread()->getString("pref.locale"), "en");

    // A second folder is needed because the first now has "en" stored, and a stored language would
    // bypass the system list.
    QTemporaryDir other;
    PreferencesService chinese(KeyValueStore::open(other.path()),
                               [] { return QStringList{"zh-Hans-CN"}; });
    EXPECT_EQ(chinese.locale(), AppLocale::zh);
}

TEST_F(PreferencesTest, AnExistingUserKeepsChineseAndAStoredLanguageIsNeverRewritten) {
    // An English system, so that a Chinese result can come only from the unlock count.
    auto p = open({"en-US"});
    awaitTask(p->bumpUnlockCount());
    EXPECT_EQ(p->locale(), AppLocale::zh);
    EXPECT_EQ(reread()->getString("pref.locale"), "zh");

    // A code the App does not know: it is read as Chinese, yet the text in the file must stay as
    // it was.
    awaitTask(p->store()->setString("pref.locale", "fr"));
    EXPECT_EQ(open()->locale(), AppLocale::zh);
    EXPECT_EQ(reread()->getString("pref.locale"), "fr");
}

TEST_F(PreferencesTest, StoredValuesOfTheWrongKindOrNameReadAsTheDefault) {
    // Mostly near misses: a name in the wrong case, a code with a trailing space kept by the
    // quotes, words where a number or a flag belongs, and an unquoted comma, which QSettings' INI
    // format reads as a list. The interval, the minutes and the unlock count are of the right
    // kind, showing that bad neighbours do not spoil good entries.
    writeFile(
        "[General]\n"
        "pref.auto_lock_timeout=oneminute\n"
        "pref.hotkey_choice=\"cmd-backslash \"\n"
        "pref.clipboard_clear_seconds=soon\n"
        "pref.intro_seen=yes\n"
        "pref.locale=en, zh\n"
        "pref.master_password_interval=month\n"
        "pref.remote_grant_minutes=45\n"
        "pref.unlock_count=12\n");
    auto p = open();
    EXPECT_EQ(p->autoLockTimeout(), AutoLockTimeout::fiveMinutes);
    EXPECT_EQ(p->hotkeyChoice(), HotkeyChoice::autoChoice);
    EXPECT_EQ(p->clipboardClearSeconds(), 30);
    EXPECT_FALSE(p->introSeen());
    EXPECT_EQ(p->masterPasswordInterval(), MasterPasswordInterval::month);
    // The stored 45 is above the range and reads as its upper end, not as the default of 10.
    EXPECT_EQ(p->remoteGrantMinutes(), 30);
    EXPECT_EQ(p->unlockCount(), 12);
    // A list is no text: the language rule runs (an unlock count marks an existing user).
    EXPECT_EQ(p->locale(), AppLocale::zh);

    // The lower end: 0 is a valid number, so it is clamped to 1 and does not fall back to 10.
    awaitTask(p->store()->setInt("pref.remote_grant_minutes", 0));
    EXPECT_EQ(p->remoteGrantMinutes(), 1);
}

TEST_F(PreferencesTest, ValuesSurviveARestartWithTheirKinds) {
    auto p = open();
    awaitTask(p->setAutoLockTimeout(AutoLockTimeout::oneHour));
    awaitTask(p->setHotkeyChoice(HotkeyChoice::ctrlOptCmdBackslash));
    awaitTask(p->setClipboardClearSeconds(45));
    awaitTask(p->setIntroSeen());
    // Quotes, commas and brackets have a meaning in INI files, so this text would come back split
    // or altered if it were not escaped properly.
    awaitTask(p->setAppConfigJson(R"({"min_version": "1.2, 3", "a": [1,2]})"));
    // The trailing 123 ms would be lost if the time were stored in whole seconds.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    awaitTask(p->setLastMasterPasswordAt(at));
    awaitTask(p->setEnjoyAsked("1.4", 99));
    awaitTask(p->noteFirstLaunch(5));
    // Must have no effect, since 5 is already recorded.
    awaitTask(p->noteFirstLaunch(7));

    PreferencesService q(reread());
    EXPECT_EQ(q.autoLockTimeout(), AutoLockTimeout::oneHour);
    EXPECT_EQ(q.hotkeyChoice(), HotkeyChoice::ctrlOptCmdBackslash);
    // The file holds the short code from hotkeyChoiceCode(), not the enumerator's name, so
    // renaming the enumerator does not disturb stored choices.
    EXPECT_EQ(q.store()->getString("pref.hotkey_choice"), "ctrl-opt-cmd-bsl");
    EXPECT_EQ(q.clipboardClearSeconds(), 45);
    EXPECT_TRUE(q.introSeen());
    EXPECT_EQ(q.appConfigJson(), R"({"min_version": "1.2, 3", "a": [1,2]})");
    // QDateTime compares instants, so the check holds whatever time zone the value is read back
    // in.
    EXPECT_EQ(q.lastMasterPasswordAt(), at);
    EXPECT_EQ(q.enjoyAskedMajor(), "1.4");
    EXPECT_EQ(q.enjoyAskedAt(), 99);
    EXPECT_EQ(q.firstLaunchAt(), 5);
}

TEST_F(PreferencesTest, AWriteReplacesTheFileWholeInsteadOfWritingIntoIt) {
    auto p = open();
    // Creates the file, so that there is an inode to compare with.
    awaitTask(p->setIntroSeen());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(p->store()->filePath()).constData(), &before), 0);
    awaitTask(p->setActiveVaultId("work"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(p->store()->filePath()).constData(), &after), 0);
    // The old file still exists while the new one is being written, so the two cannot share an
    // inode number. Writing in place would have kept it.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    // The listing also shows that no working file was left beside the real one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.ini"});

    // No crash-report choice has been stored in this test, so the provider must show false and the
    // announcement must stay empty.
    state::ProviderContainer c(mainWindowPreferenceOverrides(*p));
    EXPECT_FALSE(c.read(crashReportsEnabledProvider));
    EXPECT_EQ(c.read(announcementDismissedIdProvider), std::nullopt);
}

TEST_F(PreferencesTest, CrashQueueIsRemovedByDecliningAndByTheEmptyText) {
    auto p = open();
    awaitTask(p->setCrashQueue("[{}]"));
    // Agreeing must leave the queue alone, which the next line checks.
    awaitTask(p->setCrashReportsEnabled(true));
    EXPECT_EQ(p->crashQueue(), "[{}]");
    EXPECT_EQ(p->crashReportsChoice(), true);
    // Declining records false and removes the queue, so the choice now reads as false and no
    // longer as unanswered.
    awaitTask(p->setCrashReportsEnabled(false));
    EXPECT_FALSE(reread()->contains("pref.crash_queue"));
    EXPECT_EQ(p->crashReportsChoice(), false);
    // Put back so that the empty text has something to remove; setCrashQueue() does not consult
    // the choice.
    awaitTask(p->setCrashQueue("[{}]"));
    awaitTask(p->setCrashQueue(""));
    EXPECT_FALSE(reread()->contains("pref.crash_queue"));
}

TEST_F(PreferencesTest, ADamagedFileIsKeptAsideAndTheStoreStartsFromTheDefaults) {
    // The explicit length is needed because the data contains a zero byte, at which a plain C
    // string would end. The space after \xfe ends the hex escape.
    writeFile(QByteArray("[General]\npref.unlock_count=3\n\0\xff\xfe garbage", 40));
    auto p = open();
    // The count line itself is readable and says 3, but a damaged file is set aside as a whole and
    // no part of it is used.
    EXPECT_EQ(p->unlockCount(), 0);
    awaitTask(p->bumpUnlockCount());
    // 1 and not 4: counting starts again from the default.
    EXPECT_EQ(reread()->getInt("pref.unlock_count"), 1);
    // The end of the name varies, hence the pattern. Exactly one match means the write after the
    // damage made no second copy.
    const auto aside = QDir(dir.path()).entryList({"preferences.ini.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().startsWith("[General]\npref.unlock_count=3"));
}

TEST_F(PreferencesTest, AWriteThatCannotReachTheDiskFailsWithAClearError) {
    auto p = open();
    // The folder is made read-only, not the file, because a write creates a new file in the folder
    // and renames it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Permission bits do not stop a privileged user such as root, and the write would then
    // succeed; the probe detects this and skips the test.
    if (QFile(dir.path() + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights over every file";
    // setIntroSeen() forwards the store's task, so the error shows up at the await and reaches the
    // catch below.
    try {
        awaitTask(p->setIntroSeen());
        ADD_FAILURE() << "the write was reported as done";
    } catch (const StoreWriteError& e) {
        EXPECT_NE(QString(e.what()).indexOf("writable"), -1);
    }
    // Write permission is given back so that QTemporaryDir can delete the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PreferencesTest, WritesAreReadAtOnceAndReachTheFileInOrderWithoutHoldingTheCaller) {
    auto store = KeyValueStore::open(dir.path());
    // A burst nobody waits for, as the settings write them back.
    for (int i = 1; i <= 50; ++i)
        (void)store->setInt("pref.counter", i);
    (void)store->setString("pref.gone", "x");
    (void)store->remove("pref.gone");
    (void)store->setBool("pref.flag", true);
    // Set by the coroutine below through a pointer, so this variable has to outlive it.
    bool finished = false;
    // The lambda captures nothing and takes the store and the pointer as parameters. The closure
    // is a temporary that is gone after this statement while the coroutine may still be suspended;
    // parameters are kept in its frame, captures would not be.
    auto last = [](std::shared_ptr<KeyValueStore> s, bool* finished) -> QCoro::Task<void> {
        const QString key = "pref.last";  // named: see PreferencesService::noteFirstLaunch()
        const QString value = "z";
        co_await s->setString(key, value);
        *finished = true;
    }(store, &finished);
    EXPECT_FALSE(finished) << "the caller waited for the disk";
    // Memory already shows the last of the fifty values although no write has been waited for.
    EXPECT_EQ(store->getInt("pref.counter"), 50);
    EXPECT_FALSE(store->contains("pref.gone"));
    EXPECT_EQ(store->getBool("pref.flag"), true);

    // The file as another program would read it, without this process's stores.
    KeyValueStore::flushPendingWrites();
    // Read with plain QSettings after the flush, so the check sees the bytes on disk and not
    // values held in memory. Numbers and flags are compared as text because INI has no types.
    QSettings file(dir.path() + "/preferences.ini", QSettings::IniFormat);
    EXPECT_EQ(file.value("pref.counter").toString(), "50");
    EXPECT_FALSE(file.contains("pref.gone"));
    EXPECT_EQ(file.value("pref.flag").toString(), "true");
    EXPECT_EQ(file.value("pref.last").toString(), "z");
    // Lets the suspended coroutine run to its end, while `finished` is still in scope.
    awaitTask(std::move(last));
    EXPECT_TRUE(finished);

    // A store opened later in the process reads every earlier write.
    (void)store->setInt("pref.counter", 51);
    EXPECT_EQ(reread()->getInt("pref.counter"), 51);
}

TEST_F(PreferencesTest, AFailedWriteIsLoggedAndWrittenWithTheNextOneOnceTheDiskTakesItAgain) {
    const QString folder = dir.path() + "/config";
    auto store = KeyValueStore::open(folder);
    // Awaited so that folder and file exist before they are removed.
    awaitTask(store->setInt("pref.kept", 1));
    QStringList lines;
    // The sink captures `lines` by reference, so the previous one must be put back before this
    // test returns.
    const auto previous = platform::setDebugLogSink([&](const QString& l) { lines << l; });
    // The folder went away under the running App: nothing can be written there.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    (void)store->setInt("pref.lost", 7);  // nobody waits for this one
    // The awaited write reports the failure to its caller; the unawaited one before it has nobody
    // to tell, which is why the log is checked as well.
    EXPECT_THROW(awaitTask(store->setInt("pref.kept", 2)), StoreWriteError);
    // The line is written on the stores' thread when the writer's answer is delivered, which
    // can come after the failure reached a write that found its answer already there.
    QDeadlineTimer logged(5000);
    // The log line needs a running event loop to arrive. The five-second limit makes a missing
    // line fail the test and not hang it.
    while (lines.isEmpty() && !logged.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::setDebugLogSink(previous);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("[Tessaro] preferences write failed: "))
        << lines.first().toStdString();
    // A failed write does not roll the value back in memory.
    EXPECT_EQ(store->getInt("pref.lost"), 7);  // still what the App shows
    EXPECT_FALSE(QDir(folder).exists()) << "made again behind the user's back";

    ASSERT_TRUE(QDir().mkpath(folder));
    // One successful write of an unrelated key must bring both failed values to disk with it, as
    // the fresh store then shows.
    awaitTask(store->setBool("pref.flag", true));
    auto fresh = KeyValueStore::open(folder);
    EXPECT_EQ(fresh->getInt("pref.lost"), 7);
    EXPECT_EQ(fresh->getInt("pref.kept"), 2);
    EXPECT_EQ(fresh->getBool("pref.flag"), true);
}

TEST_F(PreferencesTest, BoundSettingsStartFromThePreferencesAndLaterChangesAreWrittenBack) {
    auto p = open();
    awaitTask(p->setThemeMode(ThemeMode::dark));
    state::ProviderContainer unbound;
    // The providers' own defaults, 90 seconds and an intro already seen, differ from those of the
    // preferences, so the bound container below proves that the overrides took effect.
    EXPECT_EQ(unbound.read(clipboardClearSecondsProvider), 90);
    EXPECT_TRUE(unbound.read(introSeenProvider));

    state::ProviderContainer c(preferenceOverrides(*p));
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::dark);
    EXPECT_EQ(c.read(clipboardClearSecondsProvider), 30);
    EXPECT_FALSE(c.read(introSeenProvider));
    QObject window;
    p->bindAutoPersist(c, &window);
    // Gives a queued notification the chance to run, so that an unwanted write of the current
    // values would be caught by the next check.
    QCoreApplication::processEvents();
    // Nothing is written for the current values.
    EXPECT_FALSE(reread()->contains("pref.clipboard_clear_seconds"));

    // Every new value differs from the one bound above, since setting an equal value might not
    // count as a change. The eight calls cover the eight listeners of bindAutoPersist().
    c.set(clipboardClearSecondsProvider, 12);
    c.set(autoLockTimeoutProvider, AutoLockTimeout::never);
    c.set(localeProvider, AppLocale::zh);
    c.set(hibpEnabledProvider, true);
    c.set(hibpExplainerShownProvider, true);
    c.set(hotkeyChoiceProvider, HotkeyChoice::optShiftSpace);
    c.set(masterPasswordIntervalProvider, MasterPasswordInterval::week);
    c.set(themeModeProvider, ThemeMode::light);
    // Opened with no processEvents() in between, so the changes must already be visible to a new
    // store.
    PreferencesService q(reread());
    EXPECT_EQ(q.clipboardClearSeconds(), 12);
    EXPECT_EQ(q.autoLockTimeout(), AutoLockTimeout::never);
    EXPECT_EQ(q.store()->getString("pref.locale"), "zh");
    EXPECT_TRUE(q.hibpEnabled());
    EXPECT_TRUE(q.hibpExplainerShown());
    EXPECT_EQ(q.hotkeyChoice(), HotkeyChoice::optShiftSpace);
    EXPECT_EQ(q.masterPasswordInterval(), MasterPasswordInterval::week);
    EXPECT_EQ(q.themeMode(), ThemeMode::light);
}

// Build number and patch level are dropped and a missing minor becomes 0: "2" gives "2.0". An
// empty minor counts as 0 too, so "3..1" gives "3.0". Spaces around the parts are ignored, and an
// empty version gives a bare "0".
TEST(EngagementGateTest, FeatureVersions) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"1.4.2+17", "1.4"}, {"2", "2.0"}, {"", "0"}, {"3..1", "3.0"}, {" 5 . 7 .1", "5.7"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EngagementGate::featureVersionOf(in), out) << in.toStdString();
}

TEST(EngagementGateTest, AsksOnlyEstablishedUsersOncePerFeatureVersion) {
    constexpr qint64 day = 86'400'000;
    // Day 1,000 leaves room to go back 900 days and still have a positive time, since a first
    // launch of 0 means it was never recorded.
    const qint64 now = 1'000 * day;
    struct Case {
        qint64 askedAt;
        std::optional<QString> askedVersion;
        QString current;
        qint64 firstLaunchAt;
        bool never;
        qint64 unlocks;
        bool expected;
    };
    // The cases sit on both sides of each limit. Seven days and 10 unlocks are enough, but 9
    // unlocks or one millisecond less are not. With a new version, 120 days since the last
    // question suffice and 119 do not; the same version is not asked about again even after 400
    // days. An unrecorded first launch or a "never" overrides everything else.
    const std::vector<Case> cases = {
        {0, std::nullopt, "1.4", now - 7 * day, false, 10, true},
        {0, std::nullopt, "1.4", now - 7 * day, false, 9, false},
        {0, std::nullopt, "1.4", now - 7 * day + 1, false, 10, false},
        {0, std::nullopt, "1.4", 0, false, 500, false},
        {now - 400 * day, QString("1.4"), "1.4", now - 900 * day, false, 50, false},
        {now - 119 * day, QString("1.4"), "1.5", now - 900 * day, false, 50, false},
        {now - 120 * day, QString("1.4"), "1.5", now - 900 * day, false, 50, true},
        {0, std::nullopt, "1.4", now - 900 * day, true, 50, false},
    };
    // The case number is printed on failure because the loop reports the same source line for all
    // of them.
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(EngagementGate::shouldAsk(c.askedAt, c.askedVersion, c.current, c.firstLaunchAt,
                                            c.never, now, c.unlocks),
                  c.expected)
            << "case " << i;
    }
}

}  // namespace
