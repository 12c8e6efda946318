// The device root: every device path ("\SystemDrive\Falmo\program\wifi\x.ini",
// "/DataDrive/Falmo/Tracks", "SystemDrive\...", or a bare "x.ini") resolves to
// a file inside one folder on this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ce {

// KIVO_DEVICE_ROOT if set, else ".kivo-device" in the account's home folder
// (HOME, else the account database). Created on first use, open to this
// account alone; a root that stands already keeps its mode. Absolute,
// without a trailing slash.
std::string deviceRoot();

// Tests and tools may point the layer at another root (same as setting
// KIVO_DEVICE_ROOT before the first call).
void setDeviceRoot(const std::string& linuxPath);

// The calling program's own directory on the device, used for bare and
// relative names. Default "\SystemDrive".
void setProgramDirectory(const std::string& devicePath);
std::string programDirectory();

// Resolves a device path to a path on this machine inside the device root.
// "\" and "/" are alike; each component is matched without regard to case
// against what exists, and keeps the spelling given when nothing matches.
// A path without a leading separator whose first component is not a drive
// of the device ("SystemDrive" or "DataDrive") is relative to the
// program directory. ".." never climbs above the root. Empty result (and
// ERROR_PATH_NOT_FOUND, errno ENOENT) when the path is empty; empty too,
// with the last error set as for a failed file call and errno as the
// listing left it, when a folder on the way cannot be listed (no descriptor
// free, no permission, a file where a folder is named; an absent one is no
// failure): the spelling there is not known.
// With createParents, the folders leading to the last component are created
// (none when the lookup fails).
std::string resolvePath(const std::string& devicePath, bool createParents = false);

// Like resolvePath, and creates the folder itself too.
std::string ensureDirectory(const std::string& devicePath);

// Free bytes on the drive holding devicePath (statvfs), or the override set
// for that drive's first component ("SystemDrive", "DataDrive"). nullopt
// with the last error when the path cannot be looked up or no folder on it
// is there.
std::optional<uint64_t> freeSpace(const std::string& devicePath);
void setFreeSpaceOverride(const std::string& drive, std::optional<uint64_t> bytes);

// Sets the calling thread's last error (getLastError) to the device's code
// for a failed file call's errno: a full drive, an existing name, a missing
// or a forbidden path, a name too long; ERROR_GEN_FAILURE for the rest.
void setLastErrorFromErrno(int error);

// The calls below that take a path on this machine refuse an empty one (a
// device path resolvePath could not resolve) as the system refuses an empty
// name, with ENOENT, and touch nothing: the names they make beside it would
// otherwise be names in the working directory.

// Replaces the file at a path on this machine with the given bytes, whole:
// they go to a temporary file beside it, are flushed to the disk (unless
// flushToDisk is false: a record that needs replacing whole, not keeping
// through a power cut) and then renamed over the file, so a kill or a full
// drive part-way leaves the old file as it was, and writers of one file at
// the same time each put a whole file in place. A writer holds its
// temporary file locked until it is renamed; a live writer's is never
// taken, whatever process or PID namespace it runs in. The temporary names
// of a file are a few fixed ones: a writer alone takes "<path>.0.tmp"; one
// that finds it held takes the first free of "<path>.<k>.tmp" (k from 1 to
// kTemporarySlots - 1) and meanwhile holds "<path>.tmp", whose presence
// tells the next write to look at those too. The names are made open to
// this account alone (and so is the file put in place); a name that is not
// a plain file of this account's (another account's file, whatever refuses
// its open: its mode, a lease, a program running from it), or one that has
// another name too, is passed over, one that went away meanwhile is tried
// again, and no lock that another account could hold is waited for. When
// no fixed name can be used, the write takes a name of its own that no one
// else can hold, "<path>.XXXXXX.tmp".
// What killed writers of the file left under the fixed names is removed
// first, by trying those names alone: a write costs the same whatever else
// the folder holds. What they left under names of their own is looked for
// in the folder only by a write that takes a name of its own, or that finds
// the drive full (it is then tried once more). 0 on success, else the errno
// of the step that failed (the temporary file is then gone).
// With keepLocked, the file put in place stays locked by this process
// through *keepLocked (its descriptor, -1 on failure) until that is closed:
// openIfHeld then tells it from one whose process is gone.
int replaceFileWhole(
    const std::string& linuxPath, const void* data, size_t size, int* keepLocked = nullptr, bool flushToDisk = true);
constexpr int kTemporarySlots = 8;
// Removes what killed writers of the file at a path left beside it: the
// temporary files of replaceFileWhole that no writer holds locked, under
// the fixed names and under names of their own (looked for in the folder),
// and "<path>.tmp" once no writer holds it (the one fixed temporary name of
// earlier versions goes the same way); only this account's plain files.
// The number removed.
int removeStaleTemporaries(const std::string& linuxPath);
// The file at a path opened for reading while a live process holds its lock
// (a writer its temporary file, a maker its file kept locked), whatever
// process or PID namespace that runs in; else -1, and a plain file that no
// process holds, left by one that is gone, is removed.
int openIfHeld(const std::string& linuxPath);

// Whether no other account can open the file at fd: this account's, and
// open to no one else. A lock of a file that others can open may be held
// by one of them for good.
bool openToThisAccountOnly(int fd);

// The folder for run-time endpoints (sockets) of one device root.
std::string runDirectory();

} // namespace ce
