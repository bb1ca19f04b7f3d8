// Headless file backend: the real Linux file system behind the game's path form, with
// deterministic asynchronous transfers (the bytes move when the completion is polled) and
// fault hooks for tests.
#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace platform {
namespace {

// Maps game paths onto the disk and serves files and folder listings from fixed tables, where a
// handle is the index of a used slot. Plain calls resolve a whole path through Map, while the
// Beneath calls go through Walk, which opens one folder at a time and follows no link below the
// root. A begun transfer is only recorded in its file's slot, and PollTransfer does the reading or
// writing later, so the buffer must stay alive until then. Tests arm faults, short counts and
// delays in shared tables, which operations use up as they run.
constexpr int kFileSlots = 64;
constexpr int kFindSlots = 16;

// One pending transfer of a file. Delay, failure and limit are fixed when it begins, so changing
// the test hooks later does not alter it.
struct Transfer {
    bool active;
    bool write;
    std::uint64_t offset;
    void* buffer;
    std::uint32_t size;
    // Polls still to be answered Pending before the bytes move.
    int pollsLeft;
    // Error the final poll reports in place of moving bytes; None lets the transfer run.
    FileError failWith;
    std::uint32_t limit;  // at most this many bytes move
};

// Plain data only: files may still be closed by exit handlers after other statics are gone.
struct FileSlot {
    bool used;
    int fd;
    Transfer transfer;
};
// Indexed by FileHandle. Static storage starts zeroed, so every slot begins unused.
FileSlot g_files[kFileSlots];

struct Fault {
    FileError error;
    int count;
};
struct Shortening {
    std::uint32_t bytes;
    int count;
};
// These three tables are indexed by the FileOp value; Open, Read and Write each have their own
// entry.
Fault g_failOp[3];
Fault g_failTransfer[3];
Shortening g_shorten[3];
int g_transferDelay = 0;
int g_transfersStarted = 0;
char g_programPath[kMaxPath];
bool g_programPathSet = false;

struct Search {
    bool used;
    int folder = -1;  // the listed folder, open: entries are read from it, never through a path again
    std::vector<std::string> names;
    // Index in names of the entry to report next.
    std::size_t next;
};
Search& SearchSlot(int i) {
    // Allocated once and never deleted, so exit handlers can still close searches. The trailing ()
    // zeroes used and next, which have no initializer of their own.
    static Search* slots = new Search[kFindSlots]();
    return slots[i];
}

int OpIndex(headless::FileOp op) { return static_cast<int>(op); }

// Takes one injected failure of the given table, if any is armed.
FileError TakeFault(Fault* table, headless::FileOp op) {
    Fault& f = table[OpIndex(op)];
    // A count of zero, the resting state, means nothing is armed.
    if (f.count <= 0) return FileError::None;
    --f.count;
    return f.error;
}

// Uses up one armed shortening even when it has no effect: with bytes = 100, a request for 4096
// becomes 100 and one for 10 stays 10.
std::uint32_t TakeLimit(headless::FileOp op, std::uint32_t size) {
    Shortening& s = g_shorten[OpIndex(op)];
    if (s.count <= 0) return size;
    --s.count;
    return std::min(size, s.bytes);
}

// Turns errno into the portable error. Callers pass errno straight after the failing call, before
// anything else can change it; unlisted codes become IoError.
FileError FromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ELOOP:  // a link where none is followed
        case ENXIO:  // a FIFO without a reader, a device without its unit
            return FileError::AccessDenied;
        case ENAMETOOLONG:
        case EINVAL:
            return FileError::BadPath;
        case EMFILE:
        case ENFILE:
            return FileError::TooMany;
        case ENOSPC:
        case EDQUOT:
            return FileError::DiskFull;
        case EEXIST:
            return FileError::Exists;
        case ENOTEMPTY:
            return FileError::NotEmpty;
        default:
            return FileError::IoError;
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Finds the entry of folder whose name equals component without regard to case; the smallest
// such name wins so that the choice does not depend on the directory's order.
bool FindCaseless(const std::string& folder, const std::string& component, std::string* found) {
    // An empty folder is the start of a relative path, so the current folder is searched.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* d = readdir(dir)) {
        if (strcasecmp(d->d_name, component.c_str()) != 0) continue;
        // With both "Data.txt" and "DATA.txt" on disk, a request for "data.txt" gets "DATA.txt",
        // since capitals sort first. The any test keeps an old value in *found from taking part.
        if (!any || std::strcmp(d->d_name, found->c_str()) < 0) *found = d->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

// Game path to real path: separators become '/', each component is taken as it exists on
// disk when a name matches without regard to case, else as given.
bool Map(const char* path, std::string* out) {
    if (!path || !path[0]) return false;
    std::size_t length = std::strlen(path);
    if (length >= static_cast<std::size_t>(kMaxPath)) return false;
    std::string result = IsSeparator(path[0]) ? "/" : "";
    std::size_t i = 0;
    while (i < length) {
        while (i < length && IsSeparator(path[i])) ++i;
        std::size_t start = i;
        while (i < length && !IsSeparator(path[i])) ++i;
        if (i == start) break;
        std::string component(path + start, i - start);
        std::string candidate = result + component;
        struct stat st;
        // An exact name wins before any search without regard to case. lstat makes a link count as
        // existing even if its target does not.
        if (component != "." && component != ".." && lstat(candidate.c_str(), &st) != 0) {
            std::string found;
            if (FindCaseless(result, component, &found)) candidate = result + found;
        }
        result = candidate;
        if (i < length) result += '/';
    }
    *out = result;
    return true;
}

// False also when nothing exists at the path, which leaves the caller's own operation to report
// that.
bool IsLink(const std::string& real) {
    struct stat st;
    return lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Null for a handle out of range or a slot not in use, so a closed handle is refused until its
// slot is taken again.
FileSlot* Slot(FileHandle file) {
    if (file < 0 || file >= kFileSlots || !g_files[file].used) return nullptr;
    return &g_files[file];
}

// Repeats pread until size bytes have arrived, because one call may return fewer. Reaching the end
// of the file is not an error: the result is None with *done below size. After an error *done
// still holds what was read before it.
FileError FullRead(int fd, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* done) {
    *done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (*done < size) {
        ssize_t n = pread(fd, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (n == 0) break;
        *done += static_cast<std::uint32_t>(n);
    }
    return FileError::None;
}

FileError FullWrite(int fd, std::uint64_t offset, const void* buffer, std::uint32_t size,
                    std::uint32_t* done) {
    *done = 0;
    auto* bytes = static_cast<const unsigned char*>(buffer);
    while (*done < size) {
        ssize_t n = pwrite(fd, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        // No progress without an error is treated as a full disk; looping again could spin
        // forever.
        if (n == 0) return FileError::DiskFull;
        *done += static_cast<std::uint32_t>(n);
    }
    return FileError::None;
}

// The result is in UTC. The C fields need shifting: tm_year 70 becomes 1970 and tm_mon 0 becomes
// month 1.
FileTime ToFileTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    FileTime ft;
    ft.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    ft.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    ft.day = static_cast<std::uint8_t>(tm.tm_mday);
    ft.hour = static_cast<std::uint8_t>(tm.tm_hour);
    ft.minute = static_cast<std::uint8_t>(tm.tm_min);
    ft.second = static_cast<std::uint8_t>(tm.tm_sec);
    return ft;
}

bool FillEntry(int folder, const std::string& name, FolderEntry* entry) {
    // A name that does not fit with its terminator is refused rather than cut, since a cut name
    // could not be opened.
    if (name.size() >= sizeof entry->name) return false;
    struct statx stx;
    // The entry itself, not what a link names: a link is neither of the two kinds reported.
    if (statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
    if (!S_ISDIR(stx.stx_mode) && !S_ISREG(stx.stx_mode)) return false;
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(entry->name, name.c_str(), name.size() + 1);
    entry->size = stx.stx_size;
    if (S_ISDIR(stx.stx_mode)) {
        entry->attributes = kAttributeFolder;
    } else {
        // Read-only is judged by the owner's write bit alone.
        entry->attributes = (stx.stx_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
    }
    entry->modified = ToFileTime(stx.stx_mtime.tv_sec);
    // Not every file system records a creation time; the modification time stands in for it then.
    entry->created = (stx.stx_mask & STATX_BTIME) ? ToFileTime(stx.stx_btime.tv_sec) : entry->modified;
    return true;
}

// Fills entry from the search's next name that can still be read; false at the end.
bool NextEntry(Search& search, FolderEntry* entry) {
    while (search.next < search.names.size()) {
        // next moves on before the entry is examined, so one that was deleted after the listing,
        // or is neither file nor folder, is skipped for good.
        const std::string& name = search.names[search.next++];
        if (FillEntry(search.folder, name, entry)) return true;
    }
    return false;
}

// Opens name in folder (AT_FDCWD for a whole path) as mode asks. Only plain files are opened:
// a FIFO or device is refused before anything could wait on it. With noFollow the name itself
// is never followed when it is a link.
int OpenAt(int folder, const char* name, FileMode mode, bool noFollow, FileError* error) {
    const int follow = noFollow ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; it is taken off again once the
    // descriptor proves to be a plain file.
    int flags = O_CLOEXEC | O_NONBLOCK | follow;
    if (mode == FileMode::CreateNew) {
        // O_EXCL never follows a link at the name, wherever it points.
        flags |= O_WRONLY | O_CREAT | O_EXCL;
    } else {
        struct stat st;
        if (fstatat(folder, name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
            if (!S_ISREG(st.st_mode)) {
                *error = FileError::AccessDenied;
                return -1;
            }
        } else if (mode == FileMode::Read || errno != ENOENT) {
            *error = FromErrno(errno);
            return -1;
        }
        // Besides Read and CreateNew, the remaining mode empties an existing file or creates a new
        // one.
        flags |= mode == FileMode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
    }
    const int fd = openat(folder, name, flags, 0644);
    if (fd < 0) {
        *error = FromErrno(errno);
        return -1;
    }
    // What was opened is checked again: the name may have changed since it was looked at.
    struct stat st;
    // Clears O_NONBLOCK in the same test, so callers get a descriptor with ordinary blocking
    // behaviour or none at all.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        *error = FileError::AccessDenied;
        return -1;
    }
    *error = FileError::None;
    return fd;
}

// The entry of folder named component, matched as Map matches: the exact name when it exists,
// else the smallest name equal to it without regard to case, else the component as given.
std::string MatchIn(int folder, const std::string& component) {
    struct stat st;
    if (fstatat(folder, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return component;
    // closedir closes the descriptor given to fdopendir, so a separate one is opened and the
    // caller's folder stays open.
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) close(fd);
        return component;
    }
    std::string found;
    bool any = false;
    while (dirent* d = readdir(dir)) {
        if (strcasecmp(d->d_name, component.c_str()) != 0) continue;
        if (!any || std::strcmp(d->d_name, found.c_str()) < 0) found = d->d_name;
        any = true;
    }
    closedir(dir);
    return any ? found : component;
}

// The folder that holds the last component of a path beneath a root, reached without
// following a link, and that component's name in it.
struct Beneath {
    // Owned: the destructor closes it. Copying is deleted so that two objects never close the same
    // descriptor.
    int folder = -1;
    std::string name;
    Beneath() = default;
    Beneath(const Beneath&) = delete;
    Beneath& operator=(const Beneath&) = delete;
    ~Beneath() {
        if (folder >= 0) close(folder);
    }
    // The last component's own status (never followed): false when it does not exist.
    bool Stat(struct stat* st) const { return fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0; }
};

// Opens each folder of inside relative to the one before it. For "Save\\a\\b.dat" it opens Save,
// then a, and returns a's descriptor with the name "b.dat". The last component need not exist. On
// failure *out is left untouched and no descriptor stays open.
FileError Walk(const char* root, const char* inside, Beneath* out) {
    if (!inside || !inside[0] || std::strlen(inside) >= static_cast<std::size_t>(kMaxPath)) return FileError::BadPath;
    std::vector<std::string> components;
    for (const char* c = inside; *c;) {
        while (*c && IsSeparator(*c)) ++c;
        const char* start = c;
        while (*c && !IsSeparator(*c)) ++c;
        if (c == start) break;
        components.emplace_back(start, c - start);
        // Refusing ".." keeps the path from climbing out of the root.
        if (components.back() == "." || components.back() == "..") return FileError::BadPath;
    }
    if (components.empty()) return FileError::BadPath;
    // A null or empty root means the current folder.
    std::string real = ".";
    if (root && root[0] && !Map(root, &real)) return FileError::BadPath;
    // The root alone is followed: installs may make the program folder a link.
    int folder = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return FromErrno(errno);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string name = MatchIn(folder, components[i]);
        struct stat st;
        FileError fault = FileError::None;
        // Looking first tells a link (AccessDenied) from a plain file in the middle of the path
        // (NotFound); the open below would not separate them as clearly.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fault = FromErrno(errno);
        } else if (!S_ISDIR(st.st_mode)) {
            fault = S_ISLNK(st.st_mode) ? FileError::AccessDenied : FileError::NotFound;
        }
        // O_NOFOLLOW repeats the link test at the open itself, in case the name was changed after
        // the look above.
        const int next = fault == FileError::None
                             ? openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
        // Taken before close, which may overwrite errno.
        if (fault == FileError::None && next < 0) fault = FromErrno(errno);
        // The parent is finished with whether or not the step worked, so this one close covers
        // both outcomes.
        close(folder);
        if (fault != FileError::None) return fault;
        folder = next;
    }
    out->folder = folder;
    out->name = MatchIn(folder, components.back());
    return FileError::None;
}

// Takes a free file slot for fd; TooMany (fd closed) when none is left.
FileHandle TakeFileSlot(int fd, FileError* error) {
    int slot = 0;
    while (slot < kFileSlots && g_files[slot].used) ++slot;
    if (slot == kFileSlots) {
        close(fd);
        *error = FileError::TooMany;
        return kInvalidFile;
    }
    g_files[slot] = FileSlot{true, fd, Transfer{}};
    *error = FileError::None;
    return slot;
}

// Starts a listing of the open folder (taken over: closed when the listing cannot start).
FindHandle ListFolder(int folder, FolderEntry* entry) {
    int slot = 0;
    while (slot < kFindSlots && SearchSlot(slot).used) ++slot;
    // Reading the names needs a descriptor of its own, because closedir closes it while the search
    // keeps folder for looking at entries. With no free slot this stays -1 and takes the failure
    // path below.
    const int listing = slot < kFindSlots ? openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        close(folder);
        return kInvalidFind;
    }
    Search& search = SearchSlot(slot);
    search.folder = folder;
    search.names.clear();
    search.next = 0;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        // A backslash separates components in game paths, so such a name could never be opened by
        // path.
        if (std::strchr(d->d_name, '\\')) continue;
        search.names.emplace_back(d->d_name);
    }
    closedir(dir);
    // Sorted without regard to case, then by bytes, so the order does not depend on the disk: "b",
    // "a", "A" lists as "A", "a", "b".
    std::sort(search.names.begin(), search.names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    // A folder with nothing to report gives kInvalidFind, just like one that cannot be opened.
    if (!NextEntry(search, entry)) {
        search.names.clear();
        close(folder);
        search.folder = -1;
        return kInvalidFind;
    }
    // Set only once the first entry is filled, so the failure paths above leave the slot free.
    search.used = true;
    return slot;
}

}  // namespace

const char* FileErrorName(FileError error) {
    switch (error) {
        case FileError::None: return "none";
        case FileError::NotFound: return "not found";
        case FileError::AccessDenied: return "access denied";
        case FileError::NoAccess: return "no access";
        case FileError::EndOfFile: return "end of file";
        case FileError::DiskFull: return "disk full";
        case FileError::IoError: return "i/o error";
        case FileError::Exists: return "exists";
        case FileError::NotEmpty: return "not empty";
        case FileError::BadPath: return "bad path";
        case FileError::TooMany: return "too many";
    }
    return "unknown";
}

FileHandle OpenFile(const char* path, FileMode mode, FileError* error) {
    FileError dummy;
    // Binding to a dummy lets the rest write the result whether or not the caller wants it.
    FileError& result = error ? *error : dummy;
    // An armed fault is used up before the path is looked at, so even a bad path reports the
    // injected error.
    result = TakeFault(g_failOp, headless::FileOp::Open);
    if (result != FileError::None) return kInvalidFile;
    std::string real;
    if (!Map(path, &real)) {
        result = FileError::BadPath;
        return kInvalidFile;
    }
    // A link as the last component is followed here, unlike in OpenFileBeneath.
    const int fd = OpenAt(AT_FDCWD, real.c_str(), mode, false, &result);
    return fd < 0 ? kInvalidFile : TakeFileSlot(fd, &result);
}

FileHandle OpenFileBeneath(const char* root, const char* inside, FileMode mode, FileError* error) {
    FileError dummy;
    FileError& result = error ? *error : dummy;
    result = TakeFault(g_failOp, headless::FileOp::Open);
    if (result != FileError::None) return kInvalidFile;
    Beneath at;
    result = Walk(root, inside, &at);
    if (result != FileError::None) return kInvalidFile;
    const int fd = OpenAt(at.folder, at.name.c_str(), mode, true, &result);
    return fd < 0 ? kInvalidFile : TakeFileSlot(fd, &result);
}

// A transfer still pending is dropped with the slot, and its bytes never move.
bool CloseFile(FileHandle file) {
    FileSlot* s = Slot(file);
    if (!s) return false;
    close(s->fd);
    *s = FileSlot{};
    return true;
}

bool GetFileSize(FileHandle file, std::uint64_t* size) {
    FileSlot* s = Slot(file);
    struct stat st;
    if (!s || fstat(s->fd, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

static FileError Begin(FileHandle file, bool write, std::uint64_t offset, void* buffer, std::uint32_t size) {
    FileSlot* s = Slot(file);
    if (!s || !buffer) return FileError::IoError;
    // One transfer per file at a time; the first must be polled to its end before another can
    // begin.
    if (s->transfer.active) return FileError::IoError;
    headless::FileOp op = write ? headless::FileOp::Write : headless::FileOp::Read;
    // An operation fault refuses the start and leaves the transfer fault and shortening armed,
    // since those are taken only further down.
    FileError fault = TakeFault(g_failOp, op);
    if (fault != FileError::None) return fault;
    Transfer& t = s->transfer;
    t.active = true;
    t.write = write;
    t.offset = offset;
    t.buffer = buffer;
    t.size = size;
    // With a delay of 2, two polls answer Pending and the third does the work.
    t.pollsLeft = g_transferDelay;
    t.failWith = TakeFault(g_failTransfer, op);
    t.limit = TakeLimit(op, size);
    ++g_transfersStarted;
    return FileError::None;
}

FileError BeginRead(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size) {
    return Begin(file, false, offset, buffer, size);
}

FileError BeginWrite(FileHandle file, std::uint64_t offset, const void* buffer, std::uint32_t size) {
    // The buffer is only read from; the slot keeps one pointer type for both directions.
    return Begin(file, true, offset, const_cast<void*>(buffer), size);
}

// Does the transfer on the first poll after the delay has run out. A read reaching past the end is
// Done with fewer bytes: in a 100-byte file, 64 bytes from offset 90 transfers 10, while a read
// from offset 100 answers EndOfFile. Callers should compare *transferred with what they asked for,
// as an armed shortening also ends in Done.
TransferStatus PollTransfer(FileHandle file, std::uint32_t* transferred, FileError* error) {
    *transferred = 0;
    *error = FileError::None;
    FileSlot* s = Slot(file);
    if (!s || !s->transfer.active) {
        *error = FileError::IoError;
        return TransferStatus::Error;
    }
    Transfer& t = s->transfer;
    if (t.pollsLeft > 0) {
        --t.pollsLeft;
        return TransferStatus::Pending;
    }
    // Cleared before the outcome is known, so each transfer reports its end once and polling again
    // gives IoError.
    t.active = false;
    if (t.failWith != FileError::None) {
        *error = t.failWith;
        return TransferStatus::Error;
    }
    if (t.write) {
        *error = FullWrite(s->fd, t.offset, t.buffer, t.limit, transferred);
    } else {
        std::uint64_t size = 0;
        GetFileSize(file, &size);
        // End of file has a status of its own; *error stays None and *transferred 0.
        if (t.offset >= size) return TransferStatus::EndOfFile;
        *error = FullRead(s->fd, t.offset, t.buffer, t.limit, transferred);
    }
    return *error == FileError::None ? TransferStatus::Done : TransferStatus::Error;
}

// Reads at once, apart from any pending transfer. At the end of the file it returns None with
// *transferred 0, where PollTransfer would say EndOfFile. Faults set with FailTransfer do not
// apply here.
FileError ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size,
                 std::uint32_t* transferred) {
    *transferred = 0;
    FileSlot* s = Slot(file);
    if (!s || !buffer) return FileError::IoError;
    FileError fault = TakeFault(g_failOp, headless::FileOp::Read);
    if (fault != FileError::None) return fault;
    return FullRead(s->fd, offset, buffer, TakeLimit(headless::FileOp::Read, size), transferred);
}

FileError WriteAt(FileHandle file, std::uint64_t offset, const void* buffer, std::uint32_t size,
                  std::uint32_t* transferred) {
    *transferred = 0;
    FileSlot* s = Slot(file);
    if (!s || !buffer) return FileError::IoError;
    FileError fault = TakeFault(g_failOp, headless::FileOp::Write);
    if (fault != FileError::None) return fault;
    return FullWrite(s->fd, offset, buffer, TakeLimit(headless::FileOp::Write, size), transferred);
}

// Cuts the file, or extends it with zero bytes when size is beyond the present end.
FileError SetFileEnd(FileHandle file, std::uint64_t size) {
    FileSlot* s = Slot(file);
    if (!s) return FileError::IoError;
    return ftruncate(s->fd, static_cast<off_t>(size)) == 0 ? FileError::None : FromErrno(errno);
}

FileError FlushFile(FileHandle file) {
    FileSlot* s = Slot(file);
    if (!s) return FileError::IoError;
    return fsync(s->fd) == 0 ? FileError::None : FromErrno(errno);
}

FileError CreateFolder(const char* path) {
    std::string real;
    if (!Map(path, &real)) return FileError::BadPath;
    return mkdir(real.c_str(), 0755) == 0 ? FileError::None : FromErrno(errno);
}

FileError DeleteFolder(const char* path) {
    std::string real;
    if (!Map(path, &real)) return FileError::BadPath;
    if (IsLink(real)) return FileError::AccessDenied;
    if (rmdir(real.c_str()) == 0) return FileError::None;
    // Systems may report a folder with contents as EEXIST or ENOTEMPTY; here both have to mean
    // NotEmpty, while FromErrno alone would turn the first into Exists.
    return errno == EEXIST ? FileError::NotEmpty : FromErrno(errno);
}

FileError DeleteFile(const char* path) {
    std::string real;
    if (!Map(path, &real)) return FileError::BadPath;
    // unlink removes a link itself; a link as the containing folder would delete another
    // folder's file.
    const std::size_t slash = real.find_last_of('/');
    // For "Save/a.dat" this tests the file and then "Save". A slash at position 0 is the file
    // system root, which needs no test.
    if (IsLink(real) || (slash != std::string::npos && slash > 0 && IsLink(real.substr(0, slash))))
        return FileError::AccessDenied;
    return unlink(real.c_str()) == 0 ? FileError::None : FromErrno(errno);
}

// rename puts the source in place of an existing target in a single step. It cannot cross file
// systems; that failure comes back as IoError.
FileError ReplaceFile(const char* source, const char* target) {
    std::string from;
    std::string to;
    if (!Map(source, &from) || !Map(target, &to)) return FileError::BadPath;
    return rename(from.c_str(), to.c_str()) == 0 ? FileError::None : FromErrno(errno);
}

FileError CreateFolderBeneath(const char* root, const char* inside) {
    Beneath at;
    const FileError walked = Walk(root, inside, &at);
    if (walked != FileError::None) return walked;
    return mkdirat(at.folder, at.name.c_str(), 0755) == 0 ? FileError::None : FromErrno(errno);
}

// Removes the folder or plain file beneath root; anything else in its place (a link) stays.
static FileError RemoveBeneath(const char* root, const char* inside, bool folder) {
    Beneath at;
    const FileError walked = Walk(root, inside, &at);
    if (walked != FileError::None) return walked;
    struct stat st;
    // Stat leaves errno from its fstatat call, so a missing entry is reported as NotFound.
    if (!at.Stat(&st)) return FromErrno(errno);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return FileError::AccessDenied;
    if (unlinkat(at.folder, at.name.c_str(), folder ? AT_REMOVEDIR : 0) == 0) return FileError::None;
    return errno == EEXIST ? FileError::NotEmpty : FromErrno(errno);
}

FileError DeleteFolderBeneath(const char* root, const char* inside) { return RemoveBeneath(root, inside, true); }
FileError DeleteFileBeneath(const char* root, const char* inside) { return RemoveBeneath(root, inside, false); }

FileError ReplaceFileBeneath(const char* root, const char* source, const char* target) {
    Beneath from;
    Beneath to;
    // Each walk holds its own folder open until return, so the rename works on the folders
    // examined here even if their paths change meanwhile.
    FileError walked = Walk(root, source, &from);
    if (walked == FileError::None) walked = Walk(root, target, &to);
    if (walked != FileError::None) return walked;
    struct stat st;
    if (!from.Stat(&st)) return FromErrno(errno);
    if (!S_ISREG(st.st_mode)) return FileError::AccessDenied;
    // A link at the target is replaced itself, never followed.
    if (to.Stat(&st) && S_ISDIR(st.st_mode)) return FileError::AccessDenied;
    return renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) == 0 ? FileError::None
                                                                                    : FromErrno(errno);
}

// Empties a folder of everything but its subfolders. One failure does not stop it: the other names
// are still tried and the first error is returned.
FileError DeleteNonFoldersBeneath(const char* root, const char* inside) {
    Beneath at;
    const FileError walked = Walk(root, inside, &at);
    if (walked != FileError::None) return walked;
    const int folder = openat(at.folder, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With O_NOFOLLOW and O_DIRECTORY, a link or plain file in the folder's place fails with one
    // of these two codes.
    if (folder < 0) return errno == ELOOP || errno == ENOTDIR ? FileError::AccessDenied : FromErrno(errno);
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return FileError::IoError;
    }
    // The names first: removing while reading the folder may skip entries.
    std::vector<std::string> names;
    while (dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
    FileError result = FileError::None;
    for (const std::string& name : names) {
        struct stat st;
        // An entry that has vanished since the listing is passed over without an error.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        // unlinkat without AT_REMOVEDIR takes the name away; a link's target is never reached.
        if (unlinkat(folder, name.c_str(), 0) != 0 && result == FileError::None) result = FromErrno(errno);
    }
    // Also closes folder, which fdopendir took over; the loop above still needed it.
    closedir(dir);
    return result;
}

FindHandle FindFirst(const char* folder, FolderEntry* entry) {
    std::string real;
    if (!Map(folder, &real)) return kInvalidFind;
    // A folder that is a link is not listed through.
    const int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // ListFolder takes over fd, so nothing is closed here.
    return fd < 0 ? kInvalidFind : ListFolder(fd, entry);
}

FindHandle FindFirstBeneath(const char* root, const char* inside, FolderEntry* entry) {
    Beneath at;
    if (Walk(root, inside, &at) != FileError::None) return kInvalidFind;
    const int fd = openat(at.folder, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // fd is separate from at.folder, which the destructor closes while the search lives on.
    return fd < 0 ? kInvalidFind : ListFolder(fd, entry);
}

// False at the end of the listing does not free the slot; FindClose must still be called.
bool FindNext(FindHandle search, FolderEntry* entry) {
    if (search < 0 || search >= kFindSlots || !SearchSlot(search).used) return false;
    return NextEntry(SearchSlot(search), entry);
}

// Calling it again on a closed search does nothing more, because used is false and folder is -1 by
// then.
void FindClose(FindHandle search) {
    if (search < 0 || search >= kFindSlots) return;
    Search& s = SearchSlot(search);
    if (s.used && s.folder >= 0) close(s.folder);
    s.used = false;
    s.names.clear();
    s.folder = -1;
}

bool GetProgramPath(char* out, int capacity) {
    if (!out || capacity <= 0) return false;
    char path[4096];
    if (g_programPathSet) {
        std::snprintf(path, sizeof path, "%s", g_programPath);
    } else {
        // readlink does not terminate its result, so one byte is held back for the 0 written
        // below.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return false;
        path[n] = 0;
        for (char* c = path; *c; ++c) {
            // Callers get the game's form: "/opt/game/run" becomes "\\opt\\game\\run" with single
            // backslashes. A path set by a test is returned as it was given.
            if (*c == '/') *c = '\\';
        }
    }
    // Capacity includes the terminator: a path of 13 characters needs 14. Too small a buffer fails
    // and is left untouched.
    if (std::strlen(path) >= static_cast<std::size_t>(capacity)) return false;
    std::memcpy(out, path, std::strlen(path) + 1);
    return true;
}

// Gives the on-disk form with '/' separators; success does not mean that the file exists.
bool MapPath(const char* path, char* out, int capacity) {
    std::string real;
    if (!Map(path, &real) || real.size() >= static_cast<std::size_t>(capacity)) return false;
    std::memcpy(out, real.c_str(), real.size() + 1);
    return true;
}

namespace headless {

// Makes the next count operations fail at once, replacing whatever was armed for op; a count of 0
// disarms it.
void FailFileOp(FileOp op, FileError error, int count) { g_failOp[OpIndex(op)] = Fault{error, count}; }

// The transfer begins normally and the error appears at its final poll. Only transfers started
// with BeginRead or BeginWrite take these.
void FailTransfer(FileOp op, FileError error, int count) {
    g_failTransfer[OpIndex(op)] = Fault{error, count};
}

// Applies to transfers begun afterwards; negative values count as 0, which finishes on the first
// poll.
void SetTransferDelay(int polls) { g_transferDelay = polls < 0 ? 0 : polls; }

// Caps the next count reads or writes at bytes, both the polled and the immediate kind.
void ShortenTransfer(FileOp op, std::uint32_t bytes, int count) {
    g_shorten[OpIndex(op)] = Shortening{bytes, count};
}

// Open files, the program path and transfers already begun are unaffected.
void ResetFileFaults() {
    for (int i = 0; i < 3; ++i) {
        g_failOp[i] = Fault{};
        g_failTransfer[i] = Fault{};
        g_shorten[i] = Shortening{};
    }
    g_transferDelay = 0;
    g_transfersStarted = 0;
}

// Starts that were refused are not counted; those that later fail in PollTransfer are.
int TransfersStarted() { return g_transfersStarted; }

int OpenFileCount() {
    int n = 0;
    for (const FileSlot& s : g_files) n += s.used ? 1 : 0;
    return n;
}

void SetProgramPath(const char* path) {
    // Null goes back to the running program's real path.
    g_programPathSet = path != nullptr;
    if (path) std::snprintf(g_programPath, sizeof g_programPath, "%s", path);
}

}  // namespace headless

}  // namespace platform
