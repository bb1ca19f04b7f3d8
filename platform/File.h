#pragma once
// Files and folders. Paths arrive in the game's form: backslashes, usually upper-cased by the
// file system's path resolution. The layer maps them onto the real file system: each
// backslash becomes a separator and every component is matched without regard to case, so a
// data tree copied from any source opens. A path that starts with a backslash is absolute;
// any other path is taken from the working folder.
//
// Transfers are positional: every read and write names its byte offset, there is no file
// pointer. Asynchronous transfers are handed over with BeginRead / BeginWrite and their
// completion is polled with PollTransfer; one transfer per file may be in flight.
#include <cstdint>

namespace platform {

// Room for a path in the game's form, terminator included.
constexpr int kMaxPath = 260;

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

enum class FileError : std::int32_t {
    None = 0,
    NotFound,      // the file or a folder on its way does not exist
    AccessDenied,  // not permitted, or the path names a folder
    NoAccess,      // the transfer buffer could not be used right now; hand the transfer over again later
    EndOfFile,     // the offset lies at or past the end of the file
    DiskFull,
    IoError,
    Exists,        // CreateFolder: the folder is already there
    NotEmpty,      // DeleteFolder: the folder still holds entries
    BadPath,       // empty, too long, or not a usable name
    TooMany,       // out of file or search slots
};

// Readable text of an error, for debug output.
const char* FileErrorName(FileError error);

enum class FileMode : std::uint8_t {
    Read,       // an existing plain file (a FIFO, device or folder is AccessDenied at once)
    Write,      // created, or truncated when it exists
    CreateNew,  // made new; Exists when anything, a link included, already has the name
};

// Opens a file; on failure answers kInvalidFile and, when error is given, the reason.
FileHandle OpenFile(const char* path, FileMode mode, FileError* error = nullptr);
// Closes the file; a transfer still in flight is abandoned first.
bool CloseFile(FileHandle file);
// The file's size in bytes.
bool GetFileSize(FileHandle file, std::uint64_t* size);

// Hands an asynchronous transfer over. None: accepted, poll it. NoAccess: nothing was
// started, try again later. Any other error: nothing was started.
FileError BeginRead(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size);
FileError BeginWrite(FileHandle file, std::uint64_t offset, const void* buffer, std::uint32_t size);

enum class TransferStatus : std::uint8_t {
    Done,       // *transferred bytes moved (fewer than asked when a read meets the end of the file)
    Pending,    // still in flight
    EndOfFile,  // a read at or past the end of the file: nothing moved
    Error,      // *error says why; nothing more will move for this transfer
};
// Never waits. Done, EndOfFile and Error end the transfer.
TransferStatus PollTransfer(FileHandle file, std::uint32_t* transferred, FileError* error);

// Synchronous transfers at an offset. The result is None when the call worked; *transferred
// may still be short of size (end of file on a read).
FileError ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t size,
                 std::uint32_t* transferred);
FileError WriteAt(FileHandle file, std::uint64_t offset, const void* buffer, std::uint32_t size,
                  std::uint32_t* transferred);
// Makes the file end at size bytes (cuts or extends it).
FileError SetFileEnd(FileHandle file, std::uint64_t size);
// Pushes written data to the storage device.
FileError FlushFile(FileHandle file);

FileError CreateFolder(const char* path);
// Removes an empty folder. Deleting never goes through a symbolic link: a folder that is one
// is not removed, and a file is not removed when it, or the folder it lies in, is a link
// (AccessDenied).
FileError DeleteFolder(const char* path);
FileError DeleteFile(const char* path);
// Moves a file over another in one step: afterwards the target holds either its old or its
// new contents, never a mixture. Both must lie in the same folder tree of one device.
FileError ReplaceFile(const char* source, const char* target);

// Paths beneath a root that players control (the save area). The root is a folder found as
// every other path is: it may itself be a link, as installs make the program folder. Inside is
// a relative path in the game's form; each of its components is matched without regard to
// case and walked from the root without following a symbolic link. A link at any level, or a
// folder on the way that is not one, answers AccessDenied, and nothing behind it is opened,
// listed, created, renamed or removed. "." and ".." components are BadPath.
FileHandle OpenFileBeneath(const char* root, const char* inside, FileMode mode, FileError* error = nullptr);
FileError CreateFolderBeneath(const char* root, const char* inside);
// An empty folder; a link in its place is not removed.
FileError DeleteFolderBeneath(const char* root, const char* inside);
// A plain file; a link in its place is not removed.
FileError DeleteFileBeneath(const char* root, const char* inside);
// Moves the plain file source over target in one step (see ReplaceFile).
FileError ReplaceFileBeneath(const char* root, const char* source, const char* target);
// Removes every entry of the folder inside that is not a folder: plain files, links (the link
// itself, never what it names), FIFOs and any other special file (the name only). Folders in it
// stay. None when each of them went, else the first failure (the others are still tried).
FileError DeleteNonFoldersBeneath(const char* root, const char* inside);

// Attribute bits of a folder entry.
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeFolder = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;

// Calendar time of a file, in UTC.
struct FileTime {
    std::uint16_t year;
    std::uint8_t month;  // 1-12
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};

struct FolderEntry {
    char name[256];
    std::uint64_t size;
    std::uint32_t attributes;
    FileTime created;   // the file's birth time where the file system keeps one, else its last write
    FileTime modified;  // last write
};

using FindHandle = int;
constexpr FindHandle kInvalidFind = -1;

// Lists a folder's entries in name order (letters compared without regard to case); "." and
// "..", names holding a backslash (which the game's path form cannot name), and entries that
// are neither a folder nor a plain file (symbolic links among them) are never reported.
// FindFirst answers kInvalidFind for a missing or empty folder, and for a folder that is a
// symbolic link: a listing never follows one.
FindHandle FindFirst(const char* folder, FolderEntry* entry);
// As FindFirst, for the folder inside beneath root (see OpenFileBeneath).
FindHandle FindFirstBeneath(const char* root, const char* inside, FolderEntry* entry);
// False at the end of the listing; the search stays open until FindClose.
bool FindNext(FindHandle search, FolderEntry* entry);
void FindClose(FindHandle search);

// The running program's file, in the game's form (backslashes). False when it does not fit.
bool GetProgramPath(char* out, int capacity);

// The path as the user's file system spells it: the real path a game path maps to, as the
// layer would open it (separators '/', each existing component as it is spelled on disk, the
// rest as given). False for an unusable path or one that does not fit capacity bytes.
bool MapPath(const char* path, char* out, int capacity);

namespace headless {
// Test hooks of the file layer. Faults apply to whichever file next does the operation.
enum class FileOp : std::uint8_t { Open, Read, Write };

// The next count operations of this kind fail with error: an open fails, a transfer is not
// handed over (BeginRead / BeginWrite answer the error; ReadAt / WriteAt fail).
void FailFileOp(FileOp op, FileError error, int count = 1);
// The next count asynchronous transfers of this kind are accepted and then complete with error.
void FailTransfer(FileOp op, FileError error, int count = 1);
// Every asynchronous transfer handed over from now on stays pending for polls polls.
void SetTransferDelay(int polls);
// The next count transfers of this kind move at most bytes bytes.
void ShortenTransfer(FileOp op, std::uint32_t bytes, int count = 1);
// Clears every fault, delay and shortening above.
void ResetFileFaults();
// Number of asynchronous transfers handed over since the last reset (BeginRead / BeginWrite
// calls that answered None).
int TransfersStarted();
// Files open at the moment (for leak checks).
int OpenFileCount();
// Makes GetProgramPath answer path (in the game's form); null restores the real program.
void SetProgramPath(const char* path);
}  // namespace headless

}  // namespace platform
