#pragma once
// The registry store: hierarchical keys under two roots with typed values, kept in one SQLite
// database shared by every process of the user (WAL, busy time-out). Key paths and value names
// are matched without regard to case and stored as given.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace kv::platform {

enum class RegRoot { LocalMachine = 1, CurrentUser = 2 };
enum RegType : int { kRegSz = 1, kRegDword = 4, kRegMultiSz = 7 };
enum class RegStatus { Ok, NotFound, Unavailable };

struct RegValue {
    int type = kRegSz;
    std::string data;  // REG_SZ: the text; REG_MULTI_SZ: each item followed by '\0', then '\0'

    static RegValue String(std::string text) { return RegValue{kRegSz, std::move(text)}; }
    static RegValue MultiString(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;  // the items of a REG_MULTI_SZ
};

class Registry {
public:
    explicit Registry(std::string dbPath);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The store at DefaultPath(); the path is looked up on every call so tests can switch it.
    static Registry& Default();
    // KV_REGISTRY_DB, else /var/lib/kestrovane/registry.db as root, else
    // $XDG_STATE_HOME/kestrovane/registry.db (default ~/.local/state).
    static std::string DefaultPath();

    RegStatus OpenKey(RegRoot root, const std::string& path);
    RegStatus CreateKey(RegRoot root, const std::string& path);  // with its missing ancestors
    RegStatus DeleteKey(RegRoot root, const std::string& path);  // with its sub-keys and values
    RegStatus GetValue(RegRoot root, const std::string& path, const std::string& name, RegValue& out);
    RegStatus SetValue(RegRoot root, const std::string& path, const std::string& name, const RegValue& value);
    RegStatus DeleteValue(RegRoot root, const std::string& path, const std::string& name);
    RegStatus ListValues(RegRoot root, const std::string& path, std::vector<std::pair<std::string, RegValue>>& out);
    // Read-modify-write in one transaction, safe against other processes: change gets the
    // current value (none when absent) and returns the new one, or nothing to leave it as it is.
    RegStatus Update(RegRoot root, const std::string& path, const std::string& name,
                     const std::function<std::optional<RegValue>(const RegValue*)>& change);

    const std::string& path() const { return dbPath_; }

private:
    bool EnsureOpen();
    // Takes the lock, opens the store and runs work in one write transaction, committed only
    // when work answers Ok.
    RegStatus InWriteTransaction(const std::function<RegStatus()>& work);
    RegStatus KeyStatus(RegRoot root, const std::string& fold);
    RegStatus InsertKeyChain(RegRoot root, const std::string& path);
    RegStatus ReadValue(RegRoot root, const std::string& keyFold, const std::string& name, RegValue& out);
    RegStatus WriteValue(RegRoot root, const std::string& path, const std::string& name, const RegValue& value);

    std::string dbPath_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

// Case-folded form of a key path or value name ("\" separated, no empty parts).
std::string RegistryFold(const std::string& text);
std::string NormaliseKeyPath(const std::string& path);

}  // namespace kv::platform
