#pragma once
// Scratch files that never show in a folder: the file has no name from its
// creation, so the system frees it when it is closed or the process dies,
// even by SIGKILL.
#include <string>
#include <vector>

#include "platform/file_handle.h"

// The system's folder for temporary files: $TMPDIR, else /tmp.
std::string SystemTempFolder();

// Creates a file for reading and writing in the first of `folders` that takes
// one, with O_TMPFILE; where no folder's file system offers that, with
// mkstemp and an unlink at once (a file that a kill between the two would
// leave behind is named ".tessellor-scratch-*"). `what` says what the file is
// for, in the message. Throws EStreamError "Cannot create <what> in "<folder>".
// <reason>" naming the first folder. The handle's path is the folder's.
TFileHandle CreateUnnamedFile(const std::vector<std::string>& folders, const std::string& what);

// The fallback alone: mkstemp in `folder`, unlinked at once.
TFileHandle CreateUnlinkedFile(const std::string& folder, const std::string& what);
