#pragma once
// Folders and files that only their owner may read: the data folder, the database files and the
// preferences store hold the user's messages and private key. On Windows the per-user profile's
// access rules already keep them private, so only the folder creation does anything there.

#include <QString>

namespace PrivateFiles {

// Creates `path` and every missing folder above it; each folder made here is owner-only (0700)
// whatever the umask, folders that already exist keep their mode. False, with `error` saying
// which folder and why, when a level cannot be made (a file in the way, no permission).
bool makeFolder(const QString& path, QString* error = nullptr);

// Narrows an existing folder of this user to owner-only (takes every bit of the group and the
// others, leaves the owner's as they are). Anything else (missing, not a folder,
// another user's) is left as it is.
void narrowFolder(const QString& path);

// Creates the empty file `path` owner-only (0600) whatever the umask, never through a link; a
// file that already exists is left to narrowFile. False, with `error` set, when it cannot be made.
bool makeFile(const QString& path, QString* error = nullptr);

// Narrows an existing regular file of this user to owner-only, like narrowFolder. Links are not followed;
// anything but a regular file of this user is left as it is.
void narrowFile(const QString& path);

} // namespace PrivateFiles
