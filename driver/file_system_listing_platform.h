// What the shared listing code (file_system_listing.cc) asks of each
// platform (file_system_listing_posix.cc, file_system_listing_windows.cc).
// Only the file-system module includes this.
#ifndef PNXFER_DRIVER_FILE_SYSTEM_LISTING_PLATFORM_H_
#define PNXFER_DRIVER_FILE_SYSTEM_LISTING_PLATFORM_H_

#include <string>
#include <vector>

#include "driver/file_system_listing.h"

// The entries of a directory in the system's order (list_directory's
// contract otherwise).
bool read_directory(const std::string& path, std::vector<DirectoryEntry>& entries,
                    std::string& error);

// Makes the one directory `path` (its parent exists); true when it is a
// directory afterwards.
bool make_one_directory(const std::string& path, std::string& error);

#endif  // PNXFER_DRIVER_FILE_SYSTEM_LISTING_PLATFORM_H_
