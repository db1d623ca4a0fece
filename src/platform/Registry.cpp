/*
 * Implements the registry store on SQLite. Keys live in reg_keys and values in reg_values, each
 * row keyed by root plus case-folded path (and folded value name), with the path and name also
 * kept as given. The public operations take the instance mutex and open the database lazily
 * through EnsureOpen. Writes that need atomicity run inside InWriteTransaction around helpers such
 * as InsertKeyChain and WriteValue. Paths pass through NormaliseKeyPath and then RegistryFold, so
 * every lookup and write agrees on one key whatever its case or doubled separators. Statement and
 * Transaction finalise their statement, or roll back an uncommitted transaction, when they go out
 * of scope.
 */
#include "platform/Registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <map>

namespace kv::platform {
namespace {

// ok_ latches the first failure of prepare or of any bind; later binds are skipped and Step
// answers SQLITE_ERROR, so callers chain binds and check only the step.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    Statement& Bind(int i, int v) {
        ok_ = ok_ && sqlite3_bind_int(stmt_, i, v) == SQLITE_OK;
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as RegistryFold
        // results can be destroyed before Step.
        ok_ = ok_ && sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& BindBlob(int i, const std::string& v) {
        // Value data is bound as a blob of exact length, keeping the '\0' separators of
        // REG_MULTI_SZ.
        ok_ = ok_ && sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int Int(int col) { return sqlite3_column_int(stmt_, col); }
    std::string Text(int col) {
        // Read through the blob accessor so the exact byte count, embedded '\0' included, comes
        // back; a NULL column gives "".
        const void* p = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// BEGIN IMMEDIATE takes the write lock up front, so two processes never deadlock upgrading.
class Transaction {
public:
    // Writers use BEGIN IMMEDIATE, readers a deferred BEGIN; if BEGIN fails, begun_ stays false
    // and the destructor issues nothing.
    explicit Transaction(sqlite3* db, bool write) : db_(db) {
        begun_ = Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        // Any exit without a successful Commit rolls back, including an early return from the work
        // and a failed COMMIT.
        if (begun_ && !done_) Exec(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begun() const { return begun_; }
    bool Commit() {
        done_ = Exec(db_, "COMMIT");
        return done_;
    }

private:
    sqlite3* db_;
    bool begun_ = false;
    bool done_ = false;
};

// "A\B\C" gives "A\B", and a single-part path gives "", which ends InsertKeyChain's walk.
std::string Parent(const std::string& normalisedPath) {
    const size_t sep = normalisedPath.rfind('\\');
    return sep == std::string::npos ? std::string() : normalisedPath.substr(0, sep);
}

}  // namespace

// {"a","b"} becomes "a\0b\0\0"; an empty list gives a lone "\0".
RegValue RegValue::MultiString(const std::vector<std::string>& items) {
    RegValue v;
    v.type = kRegMultiSz;
    for (const auto& item : items) {
        v.data += item;
        v.data.push_back('\0');
    }
    v.data.push_back('\0');
    return v;
}

// Splits on '\0' and stops at the first empty item, so "a\0b\0\0" gives {"a","b"}; data without a
// final '\0' still yields its last item.
std::vector<std::string> RegValue::Items() const {
    std::vector<std::string> items;
    size_t at = 0;
    while (at < data.size()) {
        const size_t end = data.find('\0', at);
        const std::string item = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (item.empty()) break;  // the empty item ends the list
        items.push_back(item);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return items;
}

// Drops leading, doubled and trailing separators, so "\A\\B\" becomes "A\B"; a path made only of
// separators becomes "".
std::string NormaliseKeyPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Converts UTF-8 to UTF-16, applies ICU's default full case folding and converts back; on any ICU
// failure, such as invalid UTF-8, the text is returned unchanged. The first conversion only
// measures, and reports U_BUFFER_OVERFLOW_ERROR when it succeeds.
std::string RegistryFold(const std::string& text) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t wideLen = 0;
    u_strFromUTF8(nullptr, 0, &wideLen, text.data(), static_cast<int32_t>(text.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return text;
    std::u16string wide(static_cast<size_t>(wideLen), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), wideLen, nullptr, text.data(), static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err)) return text;
    // Full folding can lengthen text (ß folds to "ss"), so three units are allowed per input unit.
    std::u16string folded(wide.size() * 3 + 1, u'\0');
    err = U_ZERO_ERROR;
    const int32_t foldedLen = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(), wideLen,
                                            U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err)) return text;
    // A UTF-16 unit needs at most three UTF-8 bytes, so this buffer fits any result.
    std::string out(static_cast<size_t>(foldedLen) * 3 + 1, '\0');
    int32_t outLen = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLen, folded.data(), foldedLen, &err);
    if (U_FAILURE(err)) return text;
    out.resize(static_cast<size_t>(outLen));
    return out;
}

Registry::Registry(std::string dbPath) : dbPath_(std::move(dbPath)) {}

Registry::~Registry() {
    if (db_ != nullptr) sqlite3_close(db_);
}

std::string Registry::DefaultPath() {
    if (const char* p = std::getenv("KV_REGISTRY_DB"); p != nullptr && *p != '\0') return p;
    // The effective user id decides, so a process running as root uses the system-wide file.
    if (::geteuid() == 0) return "/var/lib/kestrovane/registry.db";
    std::string state;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && *x == '/') {
        state = x;
    } else {
        const char* home = std::getenv("HOME");
        state = std::string(home != nullptr ? home : "/tmp") + "/.local/state";
    }
    return state + "/kestrovane/registry.db";
}

// One Registry per distinct path, created on first use and kept for the life of the process, so a
// returned reference stays valid after DefaultPath changes.
Registry& Registry::Default() {
    static std::mutex guard;
    // Never destroyed: threads may still use the store during static destruction.
    static auto* stores = new std::map<std::string, std::unique_ptr<Registry>>();
    const std::string path = DefaultPath();
    std::lock_guard<std::mutex> lock(guard);
    auto& slot = (*stores)[path];
    if (!slot) slot = std::make_unique<Registry>(path);
    return *slot;
}

// Opens once and caches db_; on failure db_ stays null and the next call tries again. A missing
// parent directory is created with mode 0700, while an existing one keeps its mode.
bool Registry::EnsureOpen() {
    if (db_ != nullptr) return true;
    std::error_code ec;
    const auto parent = std::filesystem::path(dbPath_).parent_path();
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        ::chmod(parent.c_str(), 0700);
    }
    sqlite3* db = nullptr;
    // The 10 s busy timeout makes statements wait for other processes' locks instead of failing at
    // once.
    if (sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    // Two processes opening a fresh file at once can see SQLITE_BUSY from the switch to WAL,
    // which the busy handler does not cover; retry the set-up for a bounded while.
    bool ready = false;
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        ready = Exec(db, "PRAGMA journal_mode=WAL") &&
                Exec(db,
                     "CREATE TABLE IF NOT EXISTS reg_keys(root INTEGER NOT NULL, fold TEXT NOT NULL, "
                     "path TEXT NOT NULL, PRIMARY KEY(root, fold));"
                     "CREATE TABLE IF NOT EXISTS reg_values(root INTEGER NOT NULL, key_fold TEXT NOT NULL, "
                     "name_fold TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
                     "PRIMARY KEY(root, key_fold, name_fold));");
        // The extended code is masked to its primary code so every BUSY and LOCKED variant is
        // retried; 100 tries 20 ms apart bound the sleeping to about two seconds.
        const int err = sqlite3_errcode(db) & 0xff;
        if (ready || (err != SQLITE_BUSY && err != SQLITE_LOCKED)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    return true;
}

// Inserts the key and then each ancestor, e.g. "A\B\C", then "A\B", then "A"; INSERT OR IGNORE
// keeps an existing key's stored spelling. The caller must hold the mutex and an open write
// transaction.
RegStatus Registry::InsertKeyChain(RegRoot root, const std::string& path) {
    for (std::string p = path; !p.empty(); p = Parent(p)) {
        Statement st(db_, "INSERT OR IGNORE INTO reg_keys(root, fold, path) VALUES(?, ?, ?)");
        if (st.Bind(1, static_cast<int>(root)).Bind(2, RegistryFold(p)).Bind(3, p).Step() != SQLITE_DONE)
            return RegStatus::Unavailable;
    }
    return RegStatus::Ok;
}

// Only tests whether the key exists; nothing stays open afterwards.
RegStatus Registry::OpenKey(RegRoot root, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureOpen()) return RegStatus::Unavailable;
    return KeyStatus(root, RegistryFold(NormaliseKeyPath(path)));
}

// work runs with mutex_ held, so it must not call this object's public methods, which would lock
// the non-recursive mutex again.
RegStatus Registry::InWriteTransaction(const std::function<RegStatus()>& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureOpen()) return RegStatus::Unavailable;
    Transaction tx(db_, true);
    if (!tx.begun()) return RegStatus::Unavailable;
    const RegStatus s = work();
    if (s != RegStatus::Ok) return s;  // the transaction rolls back
    return tx.Commit() ? RegStatus::Ok : RegStatus::Unavailable;
}

// fold must already be normalised and folded; no row gives NotFound, any SQLite error gives
// Unavailable.
RegStatus Registry::KeyStatus(RegRoot root, const std::string& fold) {
    Statement st(db_, "SELECT 1 FROM reg_keys WHERE root = ? AND fold = ?");
    const int rc = st.Bind(1, static_cast<int>(root)).Bind(2, fold).Step();
    if (rc == SQLITE_ROW) return RegStatus::Ok;
    return rc == SQLITE_DONE ? RegStatus::NotFound : RegStatus::Unavailable;
}

RegStatus Registry::CreateKey(RegRoot root, const std::string& path) {
    const std::string p = NormaliseKeyPath(path);
    // An empty path names no key, so the root itself can never be created.
    if (p.empty()) return RegStatus::NotFound;
    return InWriteTransaction([&] { return InsertKeyChain(root, p); });
}

RegStatus Registry::DeleteKey(RegRoot root, const std::string& path) {
    const std::string fold = RegistryFold(NormaliseKeyPath(path));
    if (fold.empty()) return RegStatus::NotFound;
    return InWriteTransaction([&] {
        // The trailing separator keeps siblings out: deleting "a\b" removes "a\b\c" but not
        // "a\bc".
        const std::string below = fold + "\\";
        Statement keys(db_, "DELETE FROM reg_keys WHERE root = ? AND (fold = ? OR substr(fold, 1, length(?)) = ?)");
        if (keys.Bind(1, static_cast<int>(root)).Bind(2, fold).Bind(3, below).Bind(4, below).Step() != SQLITE_DONE)
            return RegStatus::Unavailable;
        // No key row removed means the key was absent; the values are left alone and the empty
        // transaction rolls back.
        if (sqlite3_changes(db_) == 0) return RegStatus::NotFound;
        Statement values(
            db_, "DELETE FROM reg_values WHERE root = ? AND (key_fold = ? OR substr(key_fold, 1, length(?)) = ?)");
        return values.Bind(1, static_cast<int>(root)).Bind(2, fold).Bind(3, below).Bind(4, below).Step() == SQLITE_DONE
                   ? RegStatus::Ok
                   : RegStatus::Unavailable;
    });
}

// keyFold must already be folded, while the name is folded here; a missing key and a missing value
// both give NotFound.
RegStatus Registry::ReadValue(RegRoot root, const std::string& keyFold, const std::string& name, RegValue& out) {
    Statement st(db_, "SELECT type, data FROM reg_values WHERE root = ? AND key_fold = ? AND name_fold = ?");
    const int rc = st.Bind(1, static_cast<int>(root)).Bind(2, keyFold).Bind(3, RegistryFold(name)).Step();
    if (rc == SQLITE_ROW) {
        out.type = st.Int(0);
        out.data = st.Text(1);
        return RegStatus::Ok;
    }
    return rc == SQLITE_DONE ? RegStatus::NotFound : RegStatus::Unavailable;
}

// Creates any missing keys on the path first, then inserts or updates; on conflict the name keeps
// its first stored spelling while type and data change. path arrives normalised but unfolded.
RegStatus Registry::WriteValue(RegRoot root, const std::string& path, const std::string& name, const RegValue& value) {
    if (InsertKeyChain(root, path) != RegStatus::Ok) return RegStatus::Unavailable;
    Statement st(db_,
                 "INSERT INTO reg_values(root, key_fold, name_fold, name, type, data) VALUES(?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(root, key_fold, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.Bind(1, static_cast<int>(root)).Bind(2, RegistryFold(path)).Bind(3, RegistryFold(name)).Bind(4, name);
    st.Bind(5, value.type).BindBlob(6, value.data);
    // Only Step is checked, because a failed bind above makes it answer SQLITE_ERROR.
    return st.Step() == SQLITE_DONE ? RegStatus::Ok : RegStatus::Unavailable;
}

RegStatus Registry::GetValue(RegRoot root, const std::string& path, const std::string& name, RegValue& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureOpen()) return RegStatus::Unavailable;
    // The key is not checked separately, so a missing key reads as NotFound like a missing value.
    return ReadValue(root, RegistryFold(NormaliseKeyPath(path)), name, out);
}

RegStatus Registry::SetValue(RegRoot root, const std::string& path, const std::string& name, const RegValue& value) {
    const std::string p = NormaliseKeyPath(path);
    if (p.empty()) return RegStatus::NotFound;
    return InWriteTransaction([&] { return WriteValue(root, p, name, value); });
}

RegStatus Registry::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureOpen()) return RegStatus::Unavailable;
    // A single statement in SQLite's autocommit mode; the key's existence is not checked.
    Statement st(db_, "DELETE FROM reg_values WHERE root = ? AND key_fold = ? AND name_fold = ?");
    if (st.Bind(1, static_cast<int>(root)).Bind(2, RegistryFold(NormaliseKeyPath(path))).Bind(3, RegistryFold(name)).Step() !=
        SQLITE_DONE)
        return RegStatus::Unavailable;
    // sqlite3_changes tells a removed row apart from no matching value.
    return sqlite3_changes(db_) > 0 ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus Registry::ListValues(RegRoot root, const std::string& path,
                               std::vector<std::pair<std::string, RegValue>>& out) {
    // Cleared first, so out is empty on every failure.
    out.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureOpen()) return RegStatus::Unavailable;
    const std::string fold = RegistryFold(NormaliseKeyPath(path));
    // A missing key answers NotFound here, not an empty list.
    if (const RegStatus key = KeyStatus(root, fold); key != RegStatus::Ok) return key;
    // rowid order; an update through WriteValue keeps its row and so its place.
    Statement st(db_, "SELECT name, type, data FROM reg_values WHERE root = ? AND key_fold = ? ORDER BY rowid");
    st.Bind(1, static_cast<int>(root)).Bind(2, fold);
    int rc = SQLITE_ERROR;
    while ((rc = st.Step()) == SQLITE_ROW) out.emplace_back(st.Text(0), RegValue{st.Int(1), st.Text(2)});
    return rc == SQLITE_DONE ? RegStatus::Ok : RegStatus::Unavailable;
}

// The read, change and write share one immediate transaction, so no other writer can slip in
// between. A NotFound read reaches change as nullptr, and change returning nothing commits without
// a write. change runs with the mutex held and must not call this object.
RegStatus Registry::Update(RegRoot root, const std::string& path, const std::string& name,
                           const std::function<std::optional<RegValue>(const RegValue*)>& change) {
    const std::string p = NormaliseKeyPath(path);
    if (p.empty()) return RegStatus::NotFound;
    return InWriteTransaction([&] {
        RegValue current;
        const RegStatus read = ReadValue(root, RegistryFold(p), name, current);
        if (read == RegStatus::Unavailable) return read;
        const std::optional<RegValue> next = change(read == RegStatus::Ok ? &current : nullptr);
        if (next && WriteValue(root, p, name, *next) != RegStatus::Ok) return RegStatus::Unavailable;
        return RegStatus::Ok;
    });
}

}  // namespace kv::platform
