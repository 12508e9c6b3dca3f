// What the two hosts' file systems share of the DOS name tables and the
// drive table: none of it calls the host. A host's listing binds the names
// it reads, indexes them and names them; the lookups hand out copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_records.h"

namespace linemend {

// The binding with this key (a DOS name or a host name), or kNoBinding.
std::uint32_t indexFind(const NameTable& table, const BindingIndex& index, std::string_view key,
                        bool byDosName);

// A new binding for a host name not yet bound, not indexed yet.
std::uint32_t appendBinding(NameTable& table, std::string_view hostName);
// Puts the bindings from `first` on into the host name index.
void indexFreshHostNames(NameTable& table, std::uint32_t first);

// The volume's own short names, by binding, where the host keeps them.
using ShortNames = std::vector<std::pair<std::uint32_t, std::string>>;
// Gives the bindings from `first` on their DOS names and indexes them.
void nameFreshBindings(NameTable& table, std::uint32_t first, const ShortNames& shortNames = {});

// A copy that stays as it was handed out, whatever later listings bring.
const DirectoryEntry* handOut(NameTable& table, std::uint32_t binding, EntryKind kind);
// The binding as the latest listing found it, or nothing when it was not in it.
const DirectoryEntry* handOutListed(NameTable& table, std::uint32_t binding);

// A listing being read: the bindings known before it (only those are in the
// host name index yet) and where the next name most likely stands, since a
// folder lists its entries in much the same order each time.
struct ListingReader {
  std::uint32_t known = 0;
  std::uint32_t guess = 0;
};

// Starts a fresh listing of the table. Room is made at once for as many
// names as the host expects the folder to hold, which in a big folder spares
// the copies and the fresh pages of growing step by step.
ListingReader beginListing(NameTable& table, std::size_t namesExpected = 0);
// One name the host listed, with its kind: found by the guess or the index,
// or bound anew (then `bound` is set). kNoBinding when this listing has it
// already: it moved while the folder was read.
std::uint32_t noteListed(NameTable& table, ListingReader& reader, std::string_view name,
                         EntryKind kind, bool& bound);
// Indexes and names what the listing bound anew.
void endListing(NameTable& table, const ListingReader& reader, const ShortNames& shortNames = {});

char upperLetter(char letter);

}  // namespace linemend
