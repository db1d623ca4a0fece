/*
 * Maps a regular file read-only into memory when constructed, records success in ok_, and unmaps
 * it in the destructor.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::platform {

MappedFile::MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // An fstat failure or a file that is not regular leaves ok_ false and bytes() empty.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_ = static_cast<size_t>(st.st_size);
        if (size_ == 0) {
            ok_ = true;  // an empty file maps to no bytes
        } else {
            // The mapping stays valid after the descriptor is closed below.
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = p;
                ok_ = true;
            } else {
                // Resetting size_ keeps bytes() empty after a failed map.
                size_ = 0;
            }
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace kv::platform
