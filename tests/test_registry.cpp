/*
 * Exercises the file-backed registry emulation and the string wrappers built on it. Each test
 * opens a Registry on a fresh database inside a TempDir, or points KV_REGISTRY_DB at one for
 * ReadRegistryString and WriteRegistryString, so no test sees another's keys. The cases cover
 * case-insensitive lookup that keeps the stored spelling, multi-string values, recursive key
 * deletion, read-modify-write shared by two processes, unusable database files and a length limit
 * on reads.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FuntionImpl/SystemInfo.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kv::platform;
using namespace kvtest;

namespace {

TEST(Registry, KeysAndNamesIgnoreCaseAndKeepTheirSpelling) {
    TempDir dir;
    Registry reg(dir.file("r.db"));
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, "SOFTWARE\\Kestrovane\\Downloader2.5.0", "GA_PC", RegValue::String("1")),
              RegStatus::Ok);
    RegValue v;
    // Different case in every part of the path and name, plus a trailing backslash, still find the
    // value written above.
    ASSERT_EQ(reg.GetValue(RegRoot::LocalMachine, "software\\KESTROVANE\\downloader2.5.0\\", "ga_pc", v), RegStatus::Ok);
    EXPECT_EQ(v.data, "1");
    EXPECT_EQ(v.type, kRegSz);
    // Setting a value creates every ancestor key, so the shorter path opens too.
    EXPECT_EQ(reg.OpenKey(RegRoot::LocalMachine, "Software\\Kestrovane"), RegStatus::Ok);  // ancestors exist
    // CurrentUser and LocalMachine hold separate trees, so the same path under the other root is
    // absent.
    EXPECT_EQ(reg.OpenKey(RegRoot::CurrentUser, "Software\\Kestrovane"), RegStatus::NotFound);  // roots apart
    // Non-ASCII names fold too.
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, "Software\\ÄPFEL", "Größe", RegValue::String("x")), RegStatus::Ok);
    // This lookup succeeds only if folding maps ß to "ss" and Ä to ä, not just ASCII letters.
    EXPECT_EQ(reg.GetValue(RegRoot::CurrentUser, "software\\äpfel", "GRÖSSE", v), RegStatus::Ok);

    std::vector<std::pair<std::string, RegValue>> values;
    ASSERT_EQ(reg.ListValues(RegRoot::LocalMachine, "software\\kestrovane\\downloader2.5.0", values), RegStatus::Ok);
    ASSERT_EQ(values.size(), 1u);
    // Listing returns the value name as first written, not its folded form.
    EXPECT_EQ(values[0].first, "GA_PC");  // stored as given

    // Deleting a key removes its subkeys and their values, while its parent SOFTWARE stays.
    ASSERT_EQ(reg.DeleteKey(RegRoot::LocalMachine, "SOFTWARE\\kestrovane"), RegStatus::Ok);
    EXPECT_EQ(reg.OpenKey(RegRoot::LocalMachine, "SOFTWARE\\Kestrovane\\Downloader2.5.0"), RegStatus::NotFound);
    EXPECT_EQ(reg.GetValue(RegRoot::LocalMachine, "SOFTWARE\\Kestrovane\\Downloader2.5.0", "GA_PC", v),
              RegStatus::NotFound);
    EXPECT_EQ(reg.OpenKey(RegRoot::LocalMachine, "SOFTWARE"), RegStatus::Ok);
}

TEST(Registry, MultiStringsAndDeletion) {
    TempDir dir;
    Registry reg(dir.file("r.db"));
    const std::vector<std::string> items = {"\\??\\C:\\a.tmp", "\\??\\C:\\b.tmp"};
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, "SYSTEM\\Session Manager", "PendingFileRenameOperations",
                           RegValue::MultiString(items)),
              RegStatus::Ok);
    RegValue v;
    ASSERT_EQ(reg.GetValue(RegRoot::LocalMachine, "system\\session manager", "pendingfilerenameoperations", v),
              RegStatus::Ok);
    EXPECT_EQ(v.type, kRegMultiSz);
    EXPECT_EQ(v.Items(), items);
    // An empty item ends the list, as in the stored layout.
    EXPECT_EQ((RegValue{kRegMultiSz, std::string("a\0\0b\0\0", 6)}).Items(), std::vector<std::string>{"a"});
    EXPECT_EQ(reg.DeleteValue(RegRoot::LocalMachine, "SYSTEM\\Session Manager", "PendingFileRenameOperations"),
              RegStatus::Ok);
    // A second delete of the same value reports NotFound rather than Ok.
    EXPECT_EQ(reg.DeleteValue(RegRoot::LocalMachine, "SYSTEM\\Session Manager", "PendingFileRenameOperations"),
              RegStatus::NotFound);
}

// Each of two forked children increments a shared counter 150 times through Update and writes 150
// values of its own; the counter reaches 2 × 150 = 300 only if no read-modify-write of one process
// is overwritten by the other.
TEST(Registry, TwoProcessesLoseNoWrite) {
    TempDir dir;
    const std::string db = dir.file("shared.db");
    constexpr int kRounds = 150;
    auto worker = [&](int id) {
        Registry reg(db);
        for (int i = 0; i < kRounds; ++i) {
            const RegStatus s = reg.Update(RegRoot::CurrentUser, "Software\\Counter", "n", [](const RegValue* cur) {
                // A missing value counts as 0, so the first increment stores "1".
                const long n = cur == nullptr ? 0 : std::stol(cur->data);
                return std::optional<RegValue>(RegValue::String(std::to_string(n + 1)));
            });
            if (s != RegStatus::Ok) return 1;
            if (reg.SetValue(RegRoot::CurrentUser, "Software\\Writer" + std::to_string(id), "v" + std::to_string(i),
                             RegValue::String(std::to_string(i))) != RegStatus::Ok)
                return 1;
        }
        return 0;
    };
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        // The child leaves with _exit, which skips atexit handlers and stdio flushing, and its
        // exit code is the worker's 0 or 1.
        if (children[c] == 0) _exit(worker(c));
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Registry reg(db);
    RegValue v;
    ASSERT_EQ(reg.GetValue(RegRoot::CurrentUser, "Software\\Counter", "n", v), RegStatus::Ok);
    // The parent reopens the database after both children have exited and expects the counter at
    // 300.
    EXPECT_EQ(v.data, std::to_string(2 * kRounds));
    for (int c = 0; c < 2; ++c) {
        std::vector<std::pair<std::string, RegValue>> values;
        ASSERT_EQ(reg.ListValues(RegRoot::CurrentUser, "Software\\Writer" + std::to_string(c), values), RegStatus::Ok);
        EXPECT_EQ(values.size(), static_cast<size_t>(kRounds));
    }
}

TEST(Registry, CorruptOrUnreachableDatabaseIsUnavailable) {
    TempDir dir;
    const std::string corrupt = dir.file("corrupt.db");
    // 8 KiB of one repeated byte is not a readable database.
    WriteFile(corrupt, std::string(8192, '\x5a'));
    // The parent of this path is a regular file, so the database can never be created there.
    const std::string unreachable = dir.file("file-not-dir") + "/registry.db";
    WriteFile(dir.file("file-not-dir"), "x");
    for (const std::string& path : {corrupt, unreachable}) {
        Registry reg(path);
        RegValue v;
        EXPECT_EQ(reg.GetValue(RegRoot::LocalMachine, "A", "b", v), RegStatus::Unavailable) << path;
        EXPECT_EQ(reg.SetValue(RegRoot::LocalMachine, "A", "b", RegValue::String("c")), RegStatus::Unavailable);
        EXPECT_EQ(reg.Update(RegRoot::LocalMachine, "A", "b", [](const RegValue*) { return std::nullopt; }),
                  RegStatus::Unavailable);

        // The wrappers read the database path from KV_REGISTRY_DB and turn Unavailable into an
        // empty string and false.
        ScopedEnv env("KV_REGISTRY_DB", path);
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "A", "b"), "");
        EXPECT_FALSE(WriteRegistryString(HKEY_LOCAL_MACHINE, "A", "b", "c"));
    }
}

TEST(RegistryStrings, ReadWriteAndLengthLimit) {
    TempDir dir;
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, "SOFTWARE\\GuidGuid13", "guid", "abc-123"));
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "software\\guidguid13", "GUID"), "abc-123");
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "SOFTWARE\\GuidGuid13", "missing"), "");
    const std::string fits(259, 'x');
    const std::string tooLong(260, 'x');
    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, "K", "fits", fits));
    // A 260-character value is still written; only reading it back is limited.
    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, "K", "long", tooLong));
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "K", "fits"), fits);
    // 259 characters come back whole, while the 260-character value reads as empty.
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "K", "long"), "");
}

}  // namespace
