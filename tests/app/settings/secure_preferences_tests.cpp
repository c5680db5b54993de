// The protected back end over a real messenger, with the native host's preferences handler faked
// on the platform side (its own thread, as in the product).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <random>

#include "app/foundation/async/state_error.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/channel/channel_call.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/settings/plain_file_settings_backend.h"
#include "app/settings/settings_store.h"
#include "app/settings/settings_write_failed.h"
#include "app/settings/windows_secure_preferences.h"
#include "contract/preferences_channel.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "tests/support/fake_preferences_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty text, so a
// comparison with a text that is not empty also shows that the file is there.
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file replaced through a temporary one and a rename gets another inode, so an equal number
// tells an untouched file from one rewritten with the same bytes. Zero means that the file could
// not be examined; two missing files would compare equal, which is why the callers compare the
// content too.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// While it lives, no file of this process grows past a few bytes: a write stops short as on a
// full disk. Nothing asserts inside it, so that a test's own output is not cut short either.
class FullDisk {
public:
    FullDisk() {
        // This has to come before the limit goes down. The default action of SIGXFSZ ends the
        // process, while with the signal ignored a write past the limit fails with an error the
        // code under test can handle.
        _signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        // Four bytes still get through, so a longer write stops after it has begun. Only the soft
        // limit is lowered: a process without privileges could not raise the hard one again, and
        // the destructor's restore would fail.
        const rlimit full{4, _saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    // Undone in the reverse order: the limit goes up while the signal is still ignored, so there
    // is no moment with a low limit and the deadly default action.
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _signal);
    }
    // A copy would restore the limit and the handler a second time, possibly while a later
    // FullDisk relies on its own.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit _saved{};
    void (*_signal)(int) = SIG_DFL;
};

// A file that another program holds, or that a permission keeps this user from: it cannot be
// read, and, unless `renames`, not renamed either.
struct LockedFileAccess final : PlainFileAccess {
    explicit LockedFileAccess(bool renames = false) : renames(renames) {}
    // The type of the file is not overridden, so the back end still sees an ordinary file and
    // fails at the read, not before it.
    std::optional<std::string> read(const std::filesystem::path&, std::size_t, std::string& why) const override {
        why = "Permission denied";
        return std::nullopt;
    }
    bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) const override {
        // With a rename that really works, a file found in its old place shows that the back end
        // chose not to move it, not that it was unable to.
        if (renames) return PlainFileAccess::rename(from, to, why);
        why = "Permission denied";
        return false;
    }
    bool renames;
};

// A folder that is a link to itself: the type of nothing in it can be told. Every change it is
// asked for is recorded and refused.
struct UnexaminableFileAccess final : PlainFileAccess {
    // The type none says that the question could not be answered, unlike not_found, which says
    // that nothing is there. The back end must not take the first for the second.
    std::filesystem::file_type type(const std::filesystem::path&, std::string& why) const override {
        why = "Too many levels of symbolic links";
        // Ends a search that has no bound of its own, so that the test shows what it then does.
        return ++asked > 100000 ? std::filesystem::file_type::not_found : std::filesystem::file_type::none;
    }
    bool rename(const std::filesystem::path& from, const std::filesystem::path&, std::string& why) const override {
        return refuse("rename " + from.filename().string(), why);
    }
    bool replace(const std::filesystem::path& file, std::string_view, std::string& why) const override {
        return refuse("replace " + file.filename().string(), why);
    }
    bool remove(const std::filesystem::path& file, std::string& why) const override {
        return refuse("remove " + file.filename().string(), why);
    }
    // A change is noted before it is refused. An empty list therefore proves that none was even
    // tried, which a refusal alone would not show.
    bool refuse(std::string change, std::string& why) const {
        changes.push_back(std::move(change));
        why = "Too many levels of symbolic links";
        return false;
    }
    // The overridden methods are const, so the counter and the record have to be mutable.
    mutable int asked = 0;
    mutable std::vector<std::string> changes;
};

// The disk takes every byte, but the sync that would bring them to it fails, as a quota or a
// network file system reports a shortfall only there.
struct UnsyncedFileAccess final : PlainFileAccess {
    // The other operations are the real ones, so bytes do land in some file before this fails. The
    // test that uses it checks that no such file stays behind.
    bool sync(QFileDevice&, std::string& why) const override {
        why = "Disk quota exceeded";
        return false;
    }
};

// The order of the members matters: the host is built on the messenger's platform side, and the
// plain back end on the path of the temporary folder. Each test gets a fresh set, so the host
// starts with no stored document and no recorded writes.
class SecurePreferencesTest : public ::testing::Test {
protected:
    engine::Messenger messenger{std::make_shared<engine::QtUiTaskRunner>(),
                                std::make_shared<engine::ThreadTaskRunner>("host-window")};
    test::FakePreferencesHost host{messenger.platformSide()};
    QTemporaryDir dir;
    std::shared_ptr<PlainFileSettingsBackend> plain =
        std::make_shared<PlainFileSettingsBackend>(std::filesystem::path(dir.path().toStdString()) / "settings.json");

    // Each call makes a new back end over the same host and plain file, which stands for the next
    // start of the program. It takes whatever plain points to at that moment, so a test that
    // replaces plain has to do so before the call.
    std::shared_ptr<WindowsSecurePreferences> backend() {
        return std::make_shared<WindowsSecurePreferences>(plain, messenger.appSide());
    }
    // The temporary stream replaces the whole content and is flushed and closed at the end of the
    // statement, so the file is complete before the next line reads it.
    void writePlain(const std::string& text) {
        std::ofstream(plain->file()) << text;
    }
    // Throws if the host holds no document, so it is for use after a start that is expected to
    // have stored one.
    Json document() const { return Json::parse(host.storedDocument().value()); }
    // The copy is kept as base64 under its own key in the new document. A missing key yields an
    // empty text, which would not match any of the damaged documents used here.
    std::string setAside() const {
        const std::string encoded = document().value(std::string(WindowsSecurePreferences::kSetAsideKey), "");
        return QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString();
    }

    // The body runs before any member is destroyed, so the messenger is shut down while the host
    // it calls is still whole.
    ~SecurePreferencesTest() override { messenger.shutdown(); }
};

// The protected document is missing at first, so this start takes over the plain entries with the
// vx. prefix, stores them, and then clears them from the plain file. The second half repeats the
// start with a document present.
TEST_F(SecurePreferencesTest, AFirstRunIsSeededFromThePlainStoreWhichIsThenEmptied) {
    writePlain(R"({"vx.chat_id":"42","vx.sound_enabled":false,"vx.lite_mode_choice":2,"other":"x"})");
    const auto store = syncWait(SettingsStore::open(backend()));

    EXPECT_EQ(store->getString("chat_id"), "42");
    EXPECT_EQ(store->getBool("sound_enabled"), false);
    EXPECT_EQ(store->getInt("lite_mode_choice"), 2);
    // Three settings move in a single write, so no document with just a part of them is ever
    // stored.
    ASSERT_EQ(host.writes().size(), 1u);
    EXPECT_EQ(document(), (Json{{"vx.chat_id", "42"}, {"vx.lite_mode_choice", 2}, {"vx.sound_enabled", false}}));
    // The empty prefix asks for entries of any name, which is how the foreign one becomes visible
    // here.
    EXPECT_EQ(syncWait(plain->getAllWithPrefix("")), (SettingsMap{{"other", std::string("x")}}))
        << "only the store's own entries move";

    // The next process reads the protected document only; leftovers in the plain file are dropped.
    writePlain(R"({"vx.chat_id":"99"})");
    const auto again = syncWait(SettingsStore::open(backend()));
    // The protected 42 wins over the plain 99. The leftover is removed without being copied, so
    // the number of writes stays at one.
    EXPECT_EQ(again->getString("chat_id"), "42");
    EXPECT_TRUE(syncWait(plain->getAll()).empty());
    EXPECT_EQ(host.writes().size(), 1u);
}

TEST_F(SecurePreferencesTest, AnEmptyFirstRunWritesAnEmptyDocument) {
    const auto store = syncWait(SettingsStore::open(backend()));
    EXPECT_TRUE(store->getKeys().empty());
    // The empty document is worth a write: once one exists, later starts count as migrated, and a
    // plain file that turns up afterwards is emptied and not taken over.
    EXPECT_EQ(host.writes(), (std::vector<std::string>{"{}"}));
    EXPECT_FALSE(std::filesystem::exists(plain->file()));
}

TEST_F(SecurePreferencesTest, AThousandBackToBackWritesArriveInOrderEachWithTheWholeDocument) {
    // A document that already exists spares the seeding write, so the host's record starts with
    // the first setInt.
    host.setStoredDocument("{}");
    const auto store = syncWait(SettingsStore::open(backend()));
    std::vector<QCoro::Task<>> writes;
    // The tasks are started here and awaited later, so the writes pile up behind one another.
    // Awaiting each in turn would not put their order to the test.
    for (int i = 0; i < 1000; ++i) writes.push_back(store->setInt("counter", i));
    writes.push_back(store->setString("last", "done"));
    for (auto& write : writes) syncWait(std::move(write));

    const auto seen = host.writes();
    ASSERT_EQ(seen.size(), 1001u);
    // Write number i must carry counter i: a value read too late would show a higher number, and
    // merged writes would make the record shorter than 1001.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Json::parse(seen[i]), (Json{{"vx.counter", i}})) << i;
    EXPECT_EQ(Json::parse(seen.back()), (Json{{"vx.counter", 999}, {"vx.last", "done"}}));
}

TEST_F(SecurePreferencesTest, AFailedWriteFailsItsCallerIsTakenBackAndLaterWritesStillGoOut) {
    host.setStoredDocument(R"({"vx.a":1})");
    const auto store = syncWait(SettingsStore::open(backend()));
    // One failure is armed, so it hits the write of b, and the write of c right behind it goes
    // through.
    host.failWrites(1);
    auto failing = store->setInt("b", 2);
    // Started while the first write is still in flight; its outcome must not depend on that of its
    // predecessor.
    auto following = store->setInt("c", 3);
    EXPECT_EQ(store->getInt("b"), 2) << "visible while in flight";

    try {
        syncWait(std::move(failing));
        ADD_FAILURE() << "the failed write reported success";
    } catch (const SettingsWriteFailed& failed) {
        // The message names the key as the caller wrote it, without the prefix.
        EXPECT_NE(std::string(failed.what()).find("\"b\""), std::string::npos) << failed.what();
        try {
            // The failure wraps the channel's own exception. Rethrowing the cause is the way to
            // get at its type, and so at the code and the message the host sent.
            std::rethrow_exception(failed.cause());
        } catch (const ChannelCallException& error) {
            EXPECT_EQ(error.code(), contract::preferences::kSecureStorage);
            EXPECT_EQ(error.errorMessage(), contract::preferences::kStorageUnavailableMessage);
        }
    }
    syncWait(std::move(following));

    EXPECT_EQ(store->getInt("b"), std::nullopt) << "what the store shows is what is stored";
    // The document for c was sent after b had failed and must not carry b along, though b was
    // visible when c was set. Otherwise a write reported as failed would be stored after all.
    EXPECT_EQ(document(), (Json{{"vx.a", 1}, {"vx.c", 3}}));
    // A new store reads from the host, so this checks what was stored and not what the first store
    // remembers.
    const auto reopened = syncWait(SettingsStore::open(backend()));
    EXPECT_EQ(reopened->getKeys(), (std::set<std::string>{"a", "c"}));
}

// A list with a number in it, an object and a null are kinds the store cannot hold, and each costs
// just its own entry. The text and the list of strings beside them still load.
TEST_F(SecurePreferencesTest, OneUnreadableValueIsDroppedAndTheRestLoads) {
    host.setStoredDocument(R"({"vx.chat_id":"42","vx.tags":["a",7],"vx.blob":{"x":1},"vx.none":null,"vx.ok":["a","b"]})");
    LogCapture log;
    const auto store = syncWait(SettingsStore::open(backend()));
    EXPECT_EQ(store->getString("chat_id"), "42");
    EXPECT_EQ(store->getStringList("ok"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store->getKeys(), (std::set<std::string>{"chat_id", "ok"}));
    EXPECT_TRUE(log.contains("\"vx.tags\""));
    EXPECT_TRUE(log.contains("\"vx.blob\""));
    EXPECT_FALSE(log.contains("[\"a\",7]")) << "values never reach the log";

    // The next write sends the document as it was loaded, so the dropped entries disappear from
    // the stored one too.
    syncWait(store->setBool("sound_enabled", true));
    EXPECT_EQ(document(), (Json{{"vx.chat_id", "42"}, {"vx.ok", {"a", "b"}}, {"vx.sound_enabled", true}}));
}

TEST_F(SecurePreferencesTest, ADocumentThatIsNoObjectIsSetAsideByteForByteAndTheSettingsStartEmpty) {
    // Bytes that are no UTF-8 would come back changed from any JSON text; a set-aside copy must not.
    std::mt19937 random(3000);
    std::string noise(3000, '\0');
    // The generator has a fixed seed, so each run tests the same 3000 bytes. The mask keeps the
    // lowest eight bits of each number.
    for (char& byte : noise) byte = static_cast<char>(random() & 0xff);
    const std::string cases[] = {"[1,2]", R"({"vx.auth_session_token_v1":"tok-secret-1", broken)", noise};
    for (const std::string& bad : cases) {
        const std::string label = bad.substr(0, 40);
        host.setStoredDocument(bad);
        LogCapture log;
        const auto store = syncWait(SettingsStore::open(backend()));
        EXPECT_TRUE(store->getKeys().empty()) << label;
        // The single entry is the copy that was set aside. The store above lists no keys although
        // the document is not empty, so the copy stays out of the settings.
        EXPECT_EQ(document().size(), 1u) << label;
        EXPECT_EQ(setAside(), bad) << label;
        EXPECT_TRUE(log.contains("set aside, the settings start empty")) << label;
        EXPECT_FALSE(log.contains("tok-secret-1"));
        // The next start reads the fresh document; clearing keeps what was set aside.
        const auto again = syncWait(SettingsStore::open(backend()));
        // A setting is stored first so that clear has something to remove; afterwards the copy is
        // again the single entry.
        syncWait(again->setString("chat_id", "7"));
        syncWait(again->clear());
        EXPECT_EQ(document().size(), 1u) << label;
        EXPECT_EQ(setAside(), bad) << label;
    }
}

// A read that failed is not the same as a document that is missing. If it were taken for a first
// run, the plain settings would be written over whatever the host holds.
TEST_F(SecurePreferencesTest, ADocumentThatCannotBeReadFailsTheLoadAndTouchesNothing) {
    writePlain(R"({"vx.chat_id":"42"})");
    host.setStoredDocument(std::nullopt);
    host.failReads(1);
    EXPECT_THROW(syncWait(SettingsStore::open(backend())), ChannelCallException);
    EXPECT_TRUE(host.writes().empty());
    EXPECT_EQ(syncWait(plain->getAll()).size(), 1u) << "the plain store is emptied only after a good load";

    // A failed load is tried again by the next operation of the same back end.
    const auto sameBackend = backend();
    host.failReads(1);
    EXPECT_THROW(syncWait(sameBackend->getAll()), ChannelCallException);
    EXPECT_EQ(syncWait(sameBackend->getAll()).at("vx.chat_id"), SettingValue(std::string("42")));
}

TEST_F(SecurePreferencesTest, APlainStoreThatCannotBeEmptiedStopsTheMigration) {
    // Reads as empty, so there is nothing to move, and answers false to the clear. That plain
    // false, with no exception, has to stop the load as well.
    struct StubbornBackend final : SettingsBackend {
        QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter) override { co_return SettingsMap{}; }
        QCoro::Task<bool> applyBatch(SettingsBatch) override { co_return false; }
        QCoro::Task<bool> clearWithParameters(SettingsFilter) override { co_return false; }
    };
    WindowsSecurePreferences prefs(std::make_shared<StubbornBackend>(), messenger.appSide());
    try {
        syncWait(prefs.getAll());
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Could not finish protected settings migration");
    }
}

// The back end is used without the store on top, so the keys carry their full prefix.
TEST_F(SecurePreferencesTest, ClearKeepsEntriesWithoutThePrefixAndRemovingWritesOnce) {
    host.setStoredDocument(R"({"vx.a":1,"foreign":true})");
    const auto prefs = backend();
    // Removing a key that does not exist still sends the document once.
    syncWait(prefs->remove("vx.missing"));
    EXPECT_EQ(host.writes().size(), 1u);
    EXPECT_TRUE(syncWait(prefs->clear()));
    EXPECT_EQ(document(), (Json{{"foreign", true}}));
    // The foreign entry is still in the document, yet getAll leaves it out: it returns just the
    // entries with the store's prefix.
    EXPECT_TRUE(syncWait(prefs->getAll()).empty());
}

TEST_F(SecurePreferencesTest, WithoutAHostHandlerEveryOperationFailsAtOnce) {
    // No preferences host is attached to this messenger, so the call finds no handler. It has to
    // fail with that outcome and not wait for a reply.
    engine::Messenger lonely{std::make_shared<engine::QtUiTaskRunner>(), std::make_shared<engine::ThreadTaskRunner>()};
    WindowsSecurePreferences prefs(plain, lonely.appSide());
    try {
        syncWait(prefs.getAll());
        ADD_FAILURE();
    } catch (const ChannelCallException& error) {
        EXPECT_EQ(error.outcome().kind, engine::MethodOutcome::Kind::MissingHandler);
    }
    // The fixture shuts down its own messenger only, so this one has to be shut down by hand.
    lonely.shutdown();
}

TEST_F(SecurePreferencesTest, ABatchIsOneWriteOfTheWholeDocumentAndAFailedOneChangesNothing) {
    host.setStoredDocument(R"({"vx.a":1,"vx.b":"two","foreign":true})");
    const auto store = syncWait(SettingsStore::open(backend()));
    SettingsBatch batch;
    // Adds a key, removes one and turns b from a text into a number, so one document has to
    // reflect three kinds of change.
    batch.put("c", std::string("three")).remove("a").put("b", std::int64_t{2});
    syncWait(store->apply(batch));
    ASSERT_EQ(host.writes().size(), 1u);
    // The entry without the prefix does not belong to the store, but it is part of the document
    // and has to be sent back with every write.
    EXPECT_EQ(document(), (Json{{"vx.b", 2}, {"foreign", true}, {"vx.c", "three"}}));

    host.failWrites(1);
    SettingsBatch failing;
    // Two removals and one addition, so taking the batch back means restoring two values and
    // dropping a third.
    failing.remove("b").remove("c").put("d", true);
    auto pending = store->apply(failing);
    EXPECT_EQ(store->getKeys(), (std::set<std::string>{"d"})) << "visible while in flight";
    EXPECT_THROW(syncWait(std::move(pending)), SettingsWriteFailed);
    EXPECT_EQ(store->getKeys(), (std::set<std::string>{"b", "c"})) << "every value as it was";
    EXPECT_EQ(store->getInt("b"), 2);
    EXPECT_EQ(document(), (Json{{"vx.b", 2}, {"foreign", true}, {"vx.c", "three"}})) << "nothing of it stored";
    // The host's record holds the writes that succeeded, so the failed one does not raise the
    // count.
    EXPECT_EQ(host.writes().size(), 1u);

    syncWait(store->apply(SettingsBatch{}));
    EXPECT_EQ(host.writes().size(), 1u) << "an empty batch writes nothing";
}

// A damaged document is normally set aside and the start goes on. The copy has to fit into a
// document itself, and this one cannot: the padding alone already has the maximum size.
TEST_F(SecurePreferencesTest, AnUnreadableDocumentsContentNeverReachesTheFailure) {
    // Too large to set aside: the load fails as before, and the failure does not quote the text.
    const std::string huge = R"({"vx.auth_session_token_v1":"tok-secret-1", broken )" +
                             std::string(contract::preferences::kMaxDocumentBytes, 'x');
    host.setStoredDocument(huge);
    try {
        syncWait(SettingsStore::open(backend()));
        ADD_FAILURE() << "an unreadable document loaded";
    } catch (const std::exception& error) {
        // The whole message is compared, so a parser's message with a piece of the text in it
        // could not slip through.
        EXPECT_STREQ(error.what(), "the protected settings document is no JSON and too large to set aside");
    }
    // Nothing was written, so the damaged document is still there as it was.
    EXPECT_TRUE(host.writes().empty());
}

TEST_F(SecurePreferencesTest, AnUnreadablePlainFileIsKeptAsideWholeAndTheSettingsStartEmpty) {
    // The clock stands still, so the name of the kept file can be predicted. The quarter second is
    // dropped from it: 11:03:40.250 becomes 110340Z.
    const auto at = parseIsoDateTime("2026-12-16T11:03:40.250Z").value();
    const auto clock = std::make_shared<VirtualClock>(at);
    plain = std::make_shared<PlainFileSettingsBackend>(plain->file(), clock);
    const std::filesystem::path aside = plain->file().string() + ".unreadable-20261216T110340Z";
    // The first text is broken JSON with bytes that are no UTF-8, the second is valid JSON but a
    // list. Both count as unreadable, since settings have to be an object.
    const std::string cases[] = {"{\"vx.chat_id\":\"42\", \xff\xfe broken", "[1,2]"};
    for (const std::string& bad : cases) {
        // Frees the name for the second case; otherwise its file would get the suffix -2, as the
        // one after the loop does.
        std::filesystem::remove(aside);
        writePlain(bad);
        LogCapture log;
        const auto store = syncWait(SettingsStore::open(backend()));
        EXPECT_TRUE(store->getKeys().empty()) << bad;
        EXPECT_FALSE(std::filesystem::exists(plain->file())) << bad;
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bad) << "byte for byte";
        EXPECT_TRUE(log.contains("kept as settings.json.unreadable-20261216T110340Z, read as empty")) << bad;
        // Without a stored document the next start is a first run again and reads the plain file.
        host.setStoredDocument(std::nullopt);
    }
    // A second unreadable file in the same second does not replace the first one kept.
    writePlain("not json");
    syncWait(SettingsStore::open(backend()));
    std::ifstream second(plain->file().string() + ".unreadable-20261216T110340Z-2", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "not json");
    EXPECT_TRUE(std::filesystem::exists(aside));
}

TEST_F(SecurePreferencesTest, AnOldFileThatCannotBeReadNowIsMigratedOnceItCanBeRead) {
    // Whether or not it could be moved: a read that failed says nothing of what the file holds.
    const std::string old = R"({"vx.chat_id":"42","vx.legacy_marker":"keep-me"})";
    const std::filesystem::path file = plain->file();
    // The pass in which a rename would work is the telling one: the file must stay in place by
    // choice.
    for (const bool renames : {false, true}) {
        SCOPED_TRACE(renames ? "the rename would work" : "the rename fails too");
        host.setStoredDocument(std::nullopt);
        // The host goes on counting across both passes, so the number before the start is the one
        // to compare with.
        const std::size_t writes = host.writes().size();
        writePlain(old);
        plain = std::make_shared<PlainFileSettingsBackend>(file, nullptr, std::make_shared<LockedFileAccess>(renames));
        LogCapture log;
        // The load has to fail. Going on with empty settings would store an empty document, and
        // the next start would then treat the old file as a leftover and clear it.
        EXPECT_THROW(syncWait(SettingsStore::open(backend())), StateError);
        EXPECT_EQ(host.writes().size(), writes) << "nothing was taken for the file's settings";
        EXPECT_EQ(readWhole(file), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
            << "nothing kept aside";
        EXPECT_TRUE(log.contains("plain settings file could not be read (Permission denied); it is left in place"))
            << ::testing::PrintToString(log.lines());

        // The next start can read it.
        plain = std::make_shared<PlainFileSettingsBackend>(file);
        // With the real file access the same file is migrated as on any first run. It held no
        // foreign entries, so it is removed and not left behind empty.
        const auto store = syncWait(SettingsStore::open(backend()));
        EXPECT_EQ(store->getString("legacy_marker"), "keep-me");
        EXPECT_EQ(document(), (Json{{"vx.chat_id", "42"}, {"vx.legacy_marker", "keep-me"}}));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(SecurePreferencesTest, ALeftoverThatCannotBeReadNowKeepsNoStartFromTheProtectedSettings) {
    // Already migrated; a later run as another user left a file this one may not read.
    host.setStoredDocument(R"({"vx.chat_id":"42"})");
    const std::string leftover = R"({"vx.chat_id":"99"})";
    writePlain(leftover);
    // The rename would succeed here, so finding the file untouched below shows that no move was
    // tried.
    plain = std::make_shared<PlainFileSettingsBackend>(plain->file(), nullptr, std::make_shared<LockedFileAccess>(true));
    LogCapture log;
    // Unlike on a first run, the settings are already in the document, so an unreadable plain file
    // costs nothing but the cleaning up. The start goes on and leaves a line in the log.
    const auto store = syncWait(SettingsStore::open(backend()));
    EXPECT_EQ(store->getString("chat_id"), "42");
    EXPECT_TRUE(host.writes().empty());
    EXPECT_EQ(readWhole(plain->file()), leftover) << "neither moved nor emptied";
    EXPECT_TRUE(log.contains("plain settings file could not be read (Permission denied); it is left in place"));
    EXPECT_TRUE(
        log.contains("old plain settings left over beside the protected document cannot be read now: they "
                     "stay as they are, unread; the protected settings are read, and the next start tries "
                     "again to empty them"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("no settings are read until")) << "the start reads the protected settings";
}

// The type is the first thing the back end needs to know. When it gets no answer, reading, writing
// and clearing all have to fail with an exception: an empty result would look like a file without
// settings.
TEST_F(SecurePreferencesTest, AnOldFileWhoseTypeCannotBeToldFailsAtOnceAndNothingIsTouched) {
    const auto files = std::make_shared<UnexaminableFileAccess>();
    plain = std::make_shared<PlainFileSettingsBackend>(plain->file(), nullptr, files);
    LogCapture log;
    EXPECT_THROW(syncWait(SettingsStore::open(backend())), StateError);
    EXPECT_TRUE(host.writes().empty());
    EXPECT_THROW(syncWait(plain->getAll()), StateError);
    EXPECT_THROW(syncWait(plain->applyBatch(SettingsBatch{}.put("vx.a", true))), StateError);
    EXPECT_THROW(syncWait(plain->clearWithPrefix("")), StateError);
    // The access object is shared with the back end, so its record covers the start and the three
    // direct calls together.
    EXPECT_TRUE(files->changes.empty()) << ::testing::PrintToString(files->changes);
    EXPECT_TRUE(log.contains("could not be examined (Too many levels of symbolic links); it is left in place"))
        << ::testing::PrintToString(log.lines());
}

// Two starts with hardly any room on the disk. The first has no entry to move and must not write
// the plain file at all; the second has to rewrite it and cannot.
TEST_F(SecurePreferencesTest, OnAFullDiskTheOldFileIsNeverEmptied) {
    // Nothing of it moves, so nothing is written: the start goes on, the file untouched.
    const std::string foreign = R"({"other.key":1})";
    writePlain(foreign);
    const ino_t before = inodeOf(plain->file());
    bool opened = false;
    {
        FullDisk full;
        // Nothing may be asserted while the limit holds, so the outcome goes into a flag and is
        // checked after the block. Any exception simply leaves the flag false.
        try {
            syncWait(SettingsStore::open(backend()));
            opened = true;
        } catch (...) {
        }
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(readWhole(plain->file()), foreign);
    EXPECT_EQ(inodeOf(plain->file()), before) << "rewritten";

    // Emptying its own entries out needs a write, which fails: the migration fails, the file stays.
    const std::string mixed = R"({"vx.chat_id":"42","other.key":1})";
    writePlain(mixed);
    // The first start has stored a document. Without one the second is a first run again and has
    // to move chat_id.
    host.setStoredDocument(std::nullopt);
    std::string failure;
    LogCapture log;
    {
        FullDisk full;
        try {
            syncWait(SettingsStore::open(backend()));
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    EXPECT_EQ(failure, "Could not finish protected settings migration");
    EXPECT_TRUE(log.contains("plain settings file could not be written (")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("); it stays as it was"));
    EXPECT_EQ(readWhole(plain->file()), mixed);
    // The single entry in the folder is the file itself, so the temporary file of the failed write
    // was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plain->file().parent_path()), {}), 1)
        << "no half-written file left beside it";
}

// A depth of 3 gives [[[]]]. The text is well formed at any depth, so the depth is its one fault.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Deeper than the tree's recursive copy survives, or far larger than any settings file: damaged,
// so kept aside whole, and neither this start nor the next is kept from coming.
TEST_F(SecurePreferencesTest, AnOldFileTooDeepOrTooLargeIsKeptAsideWholeAndEveryStartComes) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The padding of the second case alone has the full permitted size, so the key and the braces
    // around it push the file over the limit.
    const std::vector<Case> cases = {
        {"200000 deep under a key of another program", R"({"vx.chat_id":"42","other":)" + nested(200000) + "}"},
        {"larger than the protected document takes",
         R"({"vx.chat_id":"42","vx.pad":")" + std::string(kMaxPlainSettingsBytes, 'x') + "\"}"},
    };
    const auto clock = std::make_shared<VirtualClock>(parseIsoDateTime("2026-12-16T11:03:40Z").value());
    const std::filesystem::path aside = plain->file().string() + ".unreadable-20261216T110340Z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(aside);
        host.setStoredDocument(std::nullopt);
        writePlain(c.text);
        // The first start moves the file aside and stores an empty document, the second finds that
        // document and no file. A failure that came back on each start would show in the second
        // round.
        for (int start = 1; start <= 2; ++start) {
            plain = std::make_shared<PlainFileSettingsBackend>(plain->file(), clock);
            LogCapture log;
            const auto store = syncWait(SettingsStore::open(backend()));
            EXPECT_TRUE(store->getKeys().empty()) << "start " << start;
            // The chat_id in the damaged file is not rescued: the file is kept whole or read
            // whole, not in parts.
            EXPECT_EQ(document(), Json::object());
        }
        EXPECT_FALSE(std::filesystem::exists(plain->file()));
        EXPECT_EQ(std::filesystem::file_size(aside), c.text.size());
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing hundreds of
        // thousands of characters.
        EXPECT_TRUE(readWhole(aside) == c.text) << "byte for byte";
    }
}

// The document's own entries are readable only through the reader: one nested too deep is kept,
// still protected, and the settings start empty this time and the next.
TEST_F(SecurePreferencesTest, AProtectedDocumentTooDeepIsSetAsideWholeAndEveryStartComes) {
    const std::string deep = R"({"vx.chat_id":"42","other":)" + nested(200000) + "}";
    host.setStoredDocument(deep);
    // The second start must read the new document with the copy in it and not set that aside
    // again, hence the single write expected after the loop.
    for (int start = 1; start <= 2; ++start) {
        const auto store = syncWait(SettingsStore::open(backend()));
        EXPECT_TRUE(store->getKeys().empty()) << "start " << start;
        EXPECT_TRUE(setAside() == deep) << "byte for byte";
    }
    EXPECT_EQ(host.writes().size(), 1u) << "set aside once";
}

// A leftover this user can read keeps its settings, the session token among them, in plain text
// when it cannot be emptied: no start goes on as if it were migrated.
TEST_F(SecurePreferencesTest, AReadableLeftoverThatCannotBeEmptiedFailsEveryLoad) {
    // Looking at the file and reading it work as usual; each of the three ways to change it is
    // refused, so the back end learns what is in it but cannot get rid of it.
    struct StuckFileAccess final : PlainFileAccess {
        bool rename(const std::filesystem::path&, const std::filesystem::path&, std::string& why) const override {
            why = "Operation not permitted";
            return false;
        }
        bool replace(const std::filesystem::path&, std::string_view, std::string& why) const override {
            why = "Operation not permitted";
            return false;
        }
        bool remove(const std::filesystem::path&, std::string& why) const override {
            why = "Operation not permitted";
            return false;
        }
    };
    struct Case {
        const char* what;
        std::string leftover;
        std::string line;
    };
    // Each case runs into another operation, which its log line tells: a file with nothing but own
    // entries is removed, one with foreign entries is rewritten without the own ones, and a
    // damaged one is renamed.
    const std::vector<Case> cases = {
        {"only the store's own entries", R"({"vx.auth_session_token_v1":"t0ken"})",
         "plain settings file could not be removed (Operation not permitted)"},
        {"another program's entry beside them", R"({"vx.auth_session_token_v1":"t0ken","other":1})",
         "plain settings file could not be written (Operation not permitted)"},
        {"damaged, and it cannot be moved aside", R"({"vx.auth_session_token_v1":"t0ken",)",
         "plain settings file is no JSON object and could not be kept aside (Operation not permitted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.setStoredDocument(R"({"vx.chat_id":"42"})");
        writePlain(c.leftover);
        plain = std::make_shared<PlainFileSettingsBackend>(plain->file(), nullptr, std::make_shared<StuckFileAccess>());
        // Both loads go through the same back end, so the second one has to try the clearing again
        // and fail again, not answer from the document it has already seen.
        const auto prefs = backend();
        for (int load = 1; load <= 2; ++load) {
            LogCapture log;
            std::string failure;
            try {
                syncWait(SettingsStore::open(prefs));
            } catch (const StateError& error) {
                failure = error.what();
            }
            EXPECT_EQ(failure, "Could not finish protected settings migration") << "load " << load;
            EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
        }
        EXPECT_EQ(readWhole(plain->file()), c.leftover);
        // The protected document already exists and is left as it is; the failure concerns the
        // plain file alone.
        EXPECT_TRUE(host.writes().empty());
    }
}

// A link in the old file's place that leads nowhere now (into a folder not mounted yet, or round in
// a loop) is a file that cannot be read now: nothing is seeded from it, nothing cleared, and its
// settings reach the protected store once it leads to a file.
TEST_F(SecurePreferencesTest, AnOldFileThatIsALinkToNothingNowIsMigratedOnceItLeadsToAFile) {
    const std::filesystem::path folder = plain->file().parent_path();
    struct Case {
        const char* what;
        // A relative target is resolved from the folder of the link, so "settings.json" makes the
        // link point at itself.
        std::filesystem::path target;
        std::function<void()> makeLoop;
        // Where a real file is put later in the pass. Empty for the link to itself, which no other
        // file can make readable.
        std::filesystem::path readable;
    };
    const std::vector<Case> cases = {
        {"into a folder not mounted yet", folder / "mnt" / "settings.json", nullptr, folder / "mnt" / "settings.json"},
        {"to itself", "settings.json", nullptr, {}},
        {"round a loop of two", "other.json",
         [&] { std::filesystem::create_symlink("settings.json", folder / "other.json"); }, folder / "other.json"},
    };
    const std::string old = R"({"vx.chat_id":"42","vx.legacy_marker":"keep-me"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous pass left. Removing a link takes away the link and not what it
        // points to, so loops are no obstacle.
        std::filesystem::remove_all(folder / "mnt");
        std::filesystem::remove(folder / "other.json");
        std::filesystem::remove(plain->file());
        std::filesystem::create_symlink(c.target, plain->file());
        if (c.makeLoop) c.makeLoop();

        // The very first run: nothing is taken for its settings.
        host.setStoredDocument(std::nullopt);
        const std::size_t writes = host.writes().size();
        {
            LogCapture log;
            EXPECT_THROW(syncWait(SettingsStore::open(backend())), StateError);
            EXPECT_EQ(host.writes().size(), writes);
            EXPECT_TRUE(log.contains("plain settings file is a link that leads to no file now"))
                << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains("no settings are read until they can be"));
        }
        // Once migrated: the protected settings are read, the link is left as it is.
        host.setStoredDocument(R"({"vx.chat_id":"7"})");
        EXPECT_EQ(syncWait(SettingsStore::open(backend()))->getString("chat_id"), "7");
        EXPECT_EQ(host.writes().size(), writes);
        EXPECT_EQ(std::filesystem::read_symlink(plain->file()), c.target);

        if (c.readable.empty()) continue;
        // In the loop of two this name is itself a link. It has to go first, since opening it for
        // writing would follow the loop and fail.
        std::filesystem::remove(c.readable);
        std::filesystem::create_directories(c.readable.parent_path());
        std::ofstream(c.readable) << old;
        host.setStoredDocument(std::nullopt);
        const auto store = syncWait(SettingsStore::open(backend()));
        EXPECT_EQ(store->getString("legacy_marker"), "keep-me");
        EXPECT_EQ(document(), (Json{{"vx.chat_id", "42"}, {"vx.legacy_marker", "keep-me"}}));
        EXPECT_EQ(readWhole(c.readable), old) << "what the link led to is no file of ours";
        // After the migration the link is gone, while the file it led to keeps all its entries,
        // the migrated ones included.
        EXPECT_FALSE(std::filesystem::is_symlink(plain->file()));
    }
}

// Whatever is at a name beside the damaged file, a link to nothing or an entry that appeared after
// the name was looked at, stays as it was.
TEST(PlainFileSettings, KeepingADamagedFileAsideNeverReplacesAnEntry) {
    // Tells every name beside the file free, as a look taken just before another program made it.
    struct RacedFileAccess final : PlainFileAccess {
        std::filesystem::file_type type(const std::filesystem::path& file, std::string& why) const override {
            if (file.filename() == "settings.json") return PlainFileAccess::type(file, why);
            return std::filesystem::file_type::not_found;
        }
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool raced;
        // The name the damaged file ends up with, or null if the back end has to give up and leave
        // it in place.
        const char* keptAs;
    };
    // A check that follows links would call the first two names free, since neither link leads to
    // anything. Both have to count as taken, which moves the search on to -2.
    const std::vector<Case> cases = {
        {"a link to nothing", [](const auto& at) { std::filesystem::create_symlink("nowhere", at); }, false,
         "settings.json.unreadable-20261216T110340Z-2"},
        {"a link round a loop", [](const auto& at) { std::filesystem::create_symlink(at.filename(), at); }, false,
         "settings.json.unreadable-20261216T110340Z-2"},
        {"a file made after the look", [](const auto& at) { std::ofstream(at) << "was there"; }, true, nullptr},
        {"a folder made after the look", [](const auto& at) { std::filesystem::create_directory(at); }, true, nullptr},
    };
    const auto clock = std::make_shared<VirtualClock>(parseIsoDateTime("2026-12-16T11:03:40Z").value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.json";
        const std::filesystem::path taken = file.string() + ".unreadable-20261216T110340Z";
        std::ofstream(file) << "not json";
        c.make(taken);
        // The status of the entry itself is taken, without following it, because two of the cases
        // are links that lead nowhere.
        const auto before = std::filesystem::symlink_status(taken).type();
        const std::string content =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(taken)) ? readWhole(taken) : std::string();
        PlainFileSettingsBackend plain(
            file, clock, c.raced ? std::make_shared<RacedFileAccess>() : std::make_shared<PlainFileAccess>());
        LogCapture log;
        if (c.keptAs) {
            EXPECT_TRUE(syncWait(plain.getAll()).empty());
            EXPECT_EQ(readWhole(file.parent_path() / c.keptAs), "not json");
        } else {
            // A name lost to another program ends the attempt; the back end does not go on to -2.
            // It reports the failure, and the damaged file stays where it was.
            EXPECT_THROW(syncWait(plain.getAll()), StateError);
            EXPECT_EQ(readWhole(file), "not json");
            EXPECT_TRUE(log.contains("and could not be kept aside (File exists)"))
                << ::testing::PrintToString(log.lines());
        }
        EXPECT_EQ(std::filesystem::symlink_status(taken).type(), before) << "the entry was replaced";
        if (before == std::filesystem::file_type::regular) EXPECT_EQ(readWhole(taken), content);
    }
}

TEST(PlainFileSettings, ABatchReplacesTheFileOnceAndAFailedOneLeavesItAlone) {
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    auto plain = std::make_shared<PlainFileSettingsBackend>(folder / "settings.json");
    const auto store = syncWait(SettingsStore::open(plain));
    SettingsBatch batch;
    // The store adds the prefix, so these keys reach the file as vx.a and vx.b. The batches
    // further down go straight to the back end and have to spell it out.
    batch.put("a", std::int64_t{1}).put("b", std::string("x"));
    syncWait(store->apply(batch));
    EXPECT_EQ(syncWait(plain->getAll()), (SettingsMap{{"vx.a", std::int64_t{1}}, {"vx.b", std::string("x")}}));

    // A batch that changes nothing leaves the file as it is; one whose bytes do not reach the disk
    // fails and leaves the old file.
    const std::string written = readWhole(plain->file());
    const ino_t before = inodeOf(plain->file());
    SettingsBatch same;
    // Puts the value that is already there and removes a key that is not, so the settings come out
    // the same as before.
    same.put("vx.a", std::int64_t{1}).remove("vx.missing");
    SettingsBatch more;
    more.put("vx.c", std::string("a value longer than the disk has room for"));
    // Both flags start with the opposite of what is expected, so neither check can pass on the
    // initial value.
    bool sameApplied = false;
    bool moreApplied = true;
    {
        FullDisk full;
        // On the full disk a write would fail, so a success here shows that no write was
        // attempted.
        sameApplied = syncWait(plain->applyBatch(same));
        moreApplied = syncWait(plain->applyBatch(more));
    }
    EXPECT_TRUE(sameApplied);
    EXPECT_FALSE(moreApplied);
    EXPECT_EQ(readWhole(plain->file()), written);
    EXPECT_EQ(inodeOf(plain->file()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // A file where the folder should be: nothing can be written.
    std::ofstream(folder / "blocked") << "";
    auto blocked = std::make_shared<PlainFileSettingsBackend>(folder / "blocked" / "settings.json");
    // Opening works: a path that runs through a file is read as having no settings. The obstacle
    // appears with the first write.
    const auto stuck = syncWait(SettingsStore::open(blocked));
    SettingsBatch refused;
    refused.put("a", true).remove("b");
    EXPECT_THROW(syncWait(stuck->apply(refused)), std::runtime_error);
    // The refused key was visible in the store while its write was under way and has to be taken
    // back.
    EXPECT_TRUE(stuck->getKeys().empty());
}

// A file that is damaged, yet every name beside it is taken, or cannot be told: the search for a
// name ends, and nothing is moved onto a name already there.
TEST(PlainFileSettings, TheSearchForANameToKeepADamagedFileAsideEnds) {
    struct AsideNames final : PlainFileAccess {
        explicit AsideNames(std::filesystem::file_type taken) : taken(taken) {}
        std::filesystem::file_type type(const std::filesystem::path& file, std::string& why) const override {
            // The settings file itself gets its true type, so it is read and found damaged. The
            // set answer applies to the names tried beside it.
            if (file.filename() == "settings.json") return PlainFileAccess::type(file, why);
            // After 100000 questions the names are reported free. A search without a bound would
            // then end in a rename, which the record shows, and not hang the test.
            return ++asked > 100000 ? std::filesystem::file_type::not_found : taken;
        }
        bool rename(const std::filesystem::path&, const std::filesystem::path& to, std::string& why) const override {
            // The target is noted before the refusal, so the expected empty list means that no
            // name was tried at all.
            renamedTo.push_back(to.filename().string());
            why = "Permission denied";
            return false;
        }
        std::filesystem::file_type taken;
        mutable int asked = 0;
        mutable std::vector<std::string> renamedTo;
    };
    struct Case {
        std::filesystem::file_type answer;
        std::vector<std::string> renamedTo;
        std::string line;
    };
    const auto clock = std::make_shared<VirtualClock>(parseIsoDateTime("2026-12-16T11:03:40Z").value());
    // A name whose type cannot be told may hold an entry: it is not taken for free either.
    const std::vector<Case> cases = {
        {std::filesystem::file_type::regular,
         {},
         "and could not be kept aside (no name beside it is known to be free)"},
        {std::filesystem::file_type::directory,
         {},
         "and could not be kept aside (no name beside it is known to be free)"},
        {std::filesystem::file_type::symlink,
         {},
         "and could not be kept aside (no name beside it is known to be free)"},
        {std::filesystem::file_type::none, {}, "and could not be kept aside (no name beside it is known to be free)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        QTemporaryDir dir;
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.json";
        std::ofstream(file) << "not json";
        const auto files = std::make_shared<AsideNames>(c.answer);
        PlainFileSettingsBackend plain(file, clock, files);
        LogCapture log;
        EXPECT_THROW(syncWait(plain.getAll()), StateError);
        EXPECT_EQ(files->renamedTo, c.renamedTo);
        EXPECT_EQ(readWhole(file), "not json");
        EXPECT_TRUE(log.contains("plain settings file is no JSON object " + c.line))
            << ::testing::PrintToString(log.lines());
    }
}

TEST(PlainFileSettings, AWriteWhoseSyncFailsFailsTheCallAndLeavesTheOldFile) {
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    const std::string old = R"({"vx.a":1})";
    std::ofstream(folder / "settings.json") << old;
    const ino_t before = inodeOf(folder / "settings.json");
    PlainFileSettingsBackend plain(folder / "settings.json", nullptr, std::make_shared<UnsyncedFileAccess>());
    LogCapture log;
    // A failed sync makes the batch answer false and not throw. The temporary file was already
    // written by then, so the checks below make sure that it neither took the old file's place nor
    // stayed beside it.
    EXPECT_FALSE(syncWait(plain.applyBatch(SettingsBatch{}.put("vx.b", true))));
    EXPECT_EQ(readWhole(folder / "settings.json"), old);
    EXPECT_EQ(inodeOf(folder / "settings.json"), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no half-written file left";
    EXPECT_TRUE(log.contains("plain settings file could not be written (Disk quota exceeded); it stays as it was"))
        << ::testing::PrintToString(log.lines());
}

// JSON's numbers compare equal across kinds (1 == 1.0); the stored kind must still follow the change.
TEST(PlainFileSettings, AValueOfAnotherKindButEqualNumberIsWritten) {
    struct Case {
        std::string stored;
        SettingValue put;
    };
    // A check for changes by number alone would find nothing to do in each case: 1 equals 1.0 in
    // both directions, and 0 equals -0.0. The batch would then report success with the old kind
    // still in the file.
    const std::vector<Case> cases = {
        {R"({"vx.a":1})", 1.0},
        {R"({"vx.a":1.0})", std::int64_t{1}},
        {R"({"vx.a":0})", -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QTemporaryDir dir;
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.json";
        std::ofstream(file) << c.stored;
        PlainFileSettingsBackend plain(file);
        EXPECT_TRUE(syncWait(plain.applyBatch(SettingsBatch{}.put("vx.a", c.put))));
        // The value is read back from the file, so its text has to keep the kind as well: 1.0 must
        // not be written as 1.
        EXPECT_EQ(syncWait(plain.getAll()), (SettingsMap{{"vx.a", c.put}}));
    }
}

TEST(SettingsStore, ABatchNamesEachKeyOnceAndTheLastChangeWins) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    const auto store = syncWait(SettingsStore::open(memory));
    SettingsBatch batch;
    // For a the removal replaces the put before it, and for b the 2 replaces the 1, so two changes
    // are left out of four.
    batch.put("a", true).remove("a").put("b", std::int64_t{1}).put("b", std::int64_t{2});
    syncWait(store->apply(batch));
    EXPECT_EQ(memory->writeCount, 1);
    EXPECT_EQ(memory->entries, (SettingsMap{{"vx.b", std::int64_t{2}}}));
    // The removal of a is still sent, although the back end never held that key: the batch carries
    // the last change for each key without looking at what is stored.
    EXPECT_EQ(memory->batches.at(0).keys(), (std::vector<std::string>{"vx.a", "vx.b"}));
}

TEST(SettingsStore, AFailedBatchGivesBackOnlyItsOwnChanges) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    memory->entries = {{"vx.a", std::int64_t{1}}, {"vx.b", std::int64_t{1}}};
    const auto store = syncWait(SettingsStore::open(memory));
    memory->failingWrites = 1;
    SettingsBatch first;
    // Changes one stored value and removes another, so the failure has to restore both kinds.
    first.put("a", std::int64_t{2}).remove("b");
    auto failing = store->apply(first);
    // Set while the batch is still in flight. Restoring the whole earlier state of the store would
    // lose it, so just a and b may go back.
    auto later = store->setInt("c", 3);
    EXPECT_ANY_THROW(syncWait(std::move(failing)));
    syncWait(std::move(later));
    EXPECT_EQ(store->getInt("a"), 1);
    EXPECT_EQ(store->getInt("b"), 1);
    EXPECT_EQ(store->getInt("c"), 3);
    EXPECT_EQ(memory->entries,
              (SettingsMap{{"vx.a", std::int64_t{1}}, {"vx.b", std::int64_t{1}}, {"vx.c", std::int64_t{3}}}));
}

TEST(SettingsStore, AFailingBackEndNeverLeavesAStaleView) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    const auto store = syncWait(SettingsStore::open(memory));
    syncWait(store->setString("kept", "1"));
    // Each armed failure is used up by one write, which is why it is armed again before the clear.
    memory->failingWrites = 1;
    EXPECT_ANY_THROW(syncWait(store->setString("kept", "2")));
    EXPECT_EQ(store->getString("kept"), "1");
    memory->failingWrites = 1;
    EXPECT_ANY_THROW(syncWait(store->clear()));
    // A clear that failed has to bring back the keys it had already hidden from the view.
    EXPECT_EQ(store->getKeys(), (std::set<std::string>{"kept"}));
}

}  // namespace
}  // namespace vx

// A FIFO in the file's place (put there after its kind was told) is refused at once as no
// regular file: the read never waits for a writer that never comes.
TEST(PlainFileSettings, AFifoInTheFilesPlaceIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until some process opens it for writing. None
    // does here, so a read that waited would hang the test.
    QTemporaryDir dir;
    const std::filesystem::path fifo = std::filesystem::path(dir.path().toStdString()) / "settings.json";
    // Without the FIFO the read would fail merely because the file is missing, so the test stops
    // at once.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    // The access is called directly, past the back end's own look at the type, so the read has to
    // recognise the FIFO by itself.
    EXPECT_EQ(vx::PlainFileAccess().read(fifo, 1024, why), std::nullopt);
    EXPECT_EQ(why, "it is a FIFO, no regular file");
}
