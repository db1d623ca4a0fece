/*
 * Unpacks a zip held in memory with libzip into a map from normalised names to file contents,
 * once, in the constructor; lookups afterwards read only that map.
 */
#include "SkinPackage.h"

#include <zip.h>

#include <cctype>
#include <memory>

#include "platform/Resources.h"

namespace kv {

// E.g. ".\\Skin\\Main.XML" becomes "./skin/main.xml" and then "skin/main.xml".
std::string SkinPackage::Key(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) key.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    while (key.rfind("./", 0) == 0) key.erase(0, 2);
    while (!key.empty() && key[0] == '/') key.erase(0, 1);
    return key;
}

SkinPackage::SkinPackage(std::string_view zipBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // Freeing flag 0 leaves zipBytes owned by the caller; the bytes are read only until the
    // archive is closed at the end of this constructor.
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // When opening fails the source still belongs to this code and must be freed here; after a
        // successful open, zip_close frees it.
        zip_source_free(source);
        zip_error_fini(&error);
        return;
    }
    // The package is small; reading it whole once keeps later lookups simple and thread-safe.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool complete = true;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // An entry that cannot be described is skipped and marks the package incomplete, but
        // entries read before and after it are kept.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
            complete = false;
            continue;
        }
        const std::string name = st.name;
        // Names ending in '/' are folder entries with no content to store.
        if (!name.empty() && name.back() == '/') continue;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr) {
            complete = false;
            continue;
        }
        std::string content;
        char buffer[16384];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(got));
        if (got < 0) complete = false;
        zip_fclose(file);
        // Only an entry read to its end is stored; names that normalise to the same key keep the
        // last one read.
        if (got == 0) files_[Key(name)] = std::move(content);
    }
    zip_close(archive);
    zip_error_fini(&error);
    // ok_ is false if any entry failed, even though the readable entries remain in files_; an
    // early return above leaves it false with no files at all.
    ok_ = complete;
}

bool SkinPackage::Read(const std::string& name, std::string& content) const {
    auto it = files_.find(Key(name));
    if (it == files_.end()) return false;
    content = it->second;
    return true;
}

const SkinPackage& SkinPackage::Embedded() {
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe.
    static const SkinPackage package(platform::SkinPackageBytes());
    return package;
}

}  // namespace kv
