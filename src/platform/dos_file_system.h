// The DOS view of the host's files: drive letters, a current directory per
// drive, and per-directory name tables with 8.3 names and "~N" aliases. This
// part is the same on every host (name_table.cpp, drive_table.cpp); what each
// host writes is in dos_file_system_hooks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file_system_hooks.h"
#include "platform/dos_records.h"

namespace linemend {

// A drive at hostRoot, its current folder the root; an existing letter is
// replaced (tests put drives on temporary folders).
void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot);

// Letters "a"-"z" are taken as "A"-"Z".
const Drive* findDrive(const DosFileSystem& files, char letter);

// The host directory that DOS directory components (from the drive's root)
// name as the folders are now, or nothing when a component is missing or is
// not a directory. A hidden directory and a symbolic link to a directory are
// steps a path may take, though no search hands them out.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components);

// The name table of a host directory, for lookups that see the folder as it
// is at each lookup.
NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory);

// The name table with its listing read afresh, host order, new host names
// given their DOS names; later lookups see this listing. A directory that
// is missing or may not be listed lists nothing; other host faults while
// listing (the medium failed, no handle left) are raised.
NameTable& listFolder(DosFileSystem& files, const std::string& hostDirectory);

// The DOS name an entry met part way through a folder is sure to have
// whatever the rest holds: the one the run gave its host name, else its
// volume's short name or its own fit while no binding has that. Nothing
// where only a whole listing can tell (an alias still to come); empty for an
// entry bound with no DOS name. Whether an entry met earlier in the same
// read had that name first is the caller's to tell.
std::optional<std::string> settledDosName(const NameTable& table, std::string_view hostName,
                                          std::string_view shortName);

// The entry with that DOS or host name, or nothing. What is handed out stays
// valid, and unchanged, for the whole run.
const DirectoryEntry* findDosName(NameTable& table, std::string_view dosName);
const DirectoryEntry* findHostName(NameTable& table, std::string_view hostName);

// The binding a DOS name has in this run, or kNoBinding.
std::uint32_t bindingOfDosName(const NameTable& table, std::string_view dosName);
// The DOS name bound to a host name in this run; empty when none is.
std::string_view dosNameOf(const NameTable& table, std::string_view hostName);
std::string_view hostNameOf(const NameTable& table, std::uint32_t binding);
std::string_view dosNameOf(const NameBinding& binding);

// Keep a table in step with LINEMEND's own changes, without a host call, so
// they cannot fail. noteCreated gives a new host name its DOS name at once;
// noteDeleted remembers the host name under the DOS name; noteRenamed gives
// toHostName its DOS name when it has none yet (a host name keeps its own).
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName);
void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName);
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName);

// Gives each host name not yet bound its DOS name, as a listing that holds
// them in this order would: first each one whose own name fits and is still
// free, then an alias with the smallest number not yet used for the others.
void giveDosNames(NameTable& table, const std::vector<std::string>& hostNames);

// Characters 33-126 other than " * + , . / : ; < = > ? [ \ ] |
bool validDosNameCharacter(unsigned char c);

// The DOS name a host name gets when it is a valid 8.3 name, else nothing.
std::optional<std::string> fittingDosName(std::string_view hostName);

}  // namespace linemend
