// The DOS name tables apart from the host: the alias rules, the two indexes
// and the binding of host names to DOS names for the run. Each host's
// listing feeds them; both hosts build this file.
#include "platform/name_table.h"
#include "platform/dos_file_system.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

// The pieces an alias is made of.
//
// Leading dots are dropped before the name is split, so ".profile" becomes
// PROFILE~1 and ".notes.txt" NOTES~1.TXT: the dot only marks the entry hidden.
// A base with no valid character left (all dots, bytes above 126, blanks)
// gives an alias of "~N" alone, such as ~1.TXT; "~" is itself a valid name
// character, so that name can still be typed.
struct AliasParts {
  std::string base;       // valid characters, upper case, not yet cut
  std::string extension;  // at most 3 valid characters of the last extension
};

std::string validUpperCharacters(std::string_view text, std::size_t most) {
  std::string kept;
  for (const char c : text) {
    if (kept.size() == most) break;
    const auto byte = static_cast<unsigned char>(c);
    if (!validDosNameCharacter(byte)) continue;
    kept.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : c);
  }
  return kept;
}

AliasParts aliasPartsOf(std::string_view hostName) {
  const std::size_t start = hostName.find_first_not_of('.');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = hostName.substr(start);
  const std::size_t lastDot = rest.rfind('.');
  AliasParts parts;
  if (lastDot == std::string_view::npos) {
    parts.base = validUpperCharacters(rest, std::string::npos);
  } else {
    parts.base = validUpperCharacters(rest.substr(0, lastDot), std::string::npos);
    parts.extension = validUpperCharacters(rest.substr(lastDot + 1), 3);
  }
  return parts;
}

// The alias with number n, or empty when "~n" no longer fits in 8.
std::string aliasWithNumber(const AliasParts& parts, unsigned long n) {
  std::string tail = std::to_string(n);
  if (tail.size() > 7) return {};
  std::string name = parts.base.substr(0, 7 - tail.size());
  name.push_back('~');
  name.append(tail);
  if (!parts.extension.empty()) {
    name.push_back('.');
    name.append(parts.extension);
  }
  return name;
}

constexpr bool allowedInDosName(unsigned char c) {
  if (c < 33 || c > 126) return false;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return false;
    default:
      return true;
  }
}

// Each byte as a DOS name shows it (upper case), or 0 where none may stand.
constexpr std::array<char, 256> kDosNameCharacters = [] {
  std::array<char, 256> shown{};
  for (int c = 33; c <= 126; ++c) {
    if (!allowedInDosName(static_cast<unsigned char>(c))) continue;
    shown[static_cast<std::size_t>(c)] =
        static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return shown;
}();

// fittingDosName without a string of its own: the length of the name written
// to `name`, 0 when the host name does not fit.
std::uint8_t fitDosName(std::string_view hostName, std::array<char, 12>& name) {
  if (hostName.size() > name.size()) return 0;
  const std::size_t dot = hostName.find('.');
  const std::size_t baseLength = dot == std::string_view::npos ? hostName.size() : dot;
  if (baseLength < 1 || baseLength > 8) return 0;
  if (dot != std::string_view::npos) {
    const std::size_t extensionLength = hostName.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) return 0;
  }
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    const char shown = i == dot ? '.' : kDosNameCharacters[static_cast<unsigned char>(hostName[i])];
    if (shown == 0) return 0;
    name[i] = shown;
  }
  return static_cast<std::uint8_t>(hostName.size());
}

// Eight bytes at a time: a byte at a time, hashing was a tenth of a first
// listing of a big folder. The last bytes of a key of eight or more are
// read as the last eight, overlapping the word before them.
std::uint64_t hashOf(std::string_view key) {
  constexpr std::uint64_t kMix = 0xff51afd7ed558ccdULL;
  std::uint64_t hash = key.size() * 0x9e3779b97f4a7c15ULL;
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, 8);
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  if (at < key.size() && key.size() >= 8) {
    std::memcpy(&tail, key.data() + key.size() - 8, 8);
  } else {
    for (std::size_t shift = 0; at < key.size(); ++at, shift += 8) {
      tail |= std::uint64_t{static_cast<unsigned char>(key[at])} << shift;
    }
  }
  hash = (hash ^ tail) * kMix;
  // The low bits pick the slot; alone they follow the last bytes too closely.
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

std::string_view keyOf(const NameTable& table, std::uint32_t binding, bool byDosName) {
  return byDosName ? dosNameOf(table.bindings[binding]) : hostNameOf(table, binding);
}

// A slot holds the binding number plus one in its low half, so that a free
// slot is zero, and the top of the key's hash in its high half, which also
// picks the place; so neither a probe that passes nor a rehash has to look
// at the name itself.
constexpr std::uint64_t slotOf(std::uint32_t binding, std::uint64_t hash) {
  return (hash & 0xFFFFFFFF00000000ULL) | (std::uint64_t{binding} + 1);
}

constexpr std::uint32_t bindingIn(std::uint64_t held) {
  return static_cast<std::uint32_t>(held) - 1;
}

// The slot a hash starts from: its top half scaled to the index, which
// need not be a power of two long.
std::size_t firstSlot(const BindingIndex& index, std::uint64_t hash) {
  return static_cast<std::size_t>(((hash >> 32) * index.size) >> 32);
}

std::size_t nextSlot(const BindingIndex& index, std::size_t slot) {
  return slot + 1 == index.size ? 0 : slot + 1;
}

void placeInIndex(BindingIndex& index, std::uint64_t held) {
  std::size_t slot = firstSlot(index, held);
  while (index.slots[slot] != kFreeSlot) slot = nextSlot(index, slot);
  index.slots[slot] = held;
}

// Room for `count` keys with the index at most two thirds full, so a probe
// ends soon; grown in one step, however many keys are on their way, and at
// least twice as long, so that keys added one by one seldom move them all.
// The slots come zeroed from the host as fresh memory: nothing writes the
// whole of a big index before its first key.
void reserveIndex(BindingIndex& index, std::size_t count) {
  if (count * 3 <= index.size * 2) return;
  constexpr std::size_t kStep = 1024;
  const std::size_t needed = (count * 3 / 2 + kStep) / kStep * kStep;
  const std::size_t size = std::max(needed, index.size * 2);
  auto* fresh = static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t)));
  if (fresh == nullptr) throw std::bad_alloc();
  adviseLargeBlock(fresh, size * sizeof(std::uint64_t));
  const std::unique_ptr<std::uint64_t[], FreeSlots> old = std::move(index.slots);
  const std::size_t oldSize = index.size;
  index.slots.reset(fresh);
  index.size = size;
  for (std::size_t at = 0; at < oldSize; ++at) {
    if (old[at] != kFreeSlot) placeInIndex(index, old[at]);
  }
}

// Puts a slot's binding in unless its key is there already; says which it
// did. The index has room. The names are looked at only when the hashes
// agree, so a run of new keys reads nothing but the index.
bool indexAdd(const NameTable& table, BindingIndex& index, std::uint64_t held, bool byDosName) {
  for (std::size_t slot = firstSlot(index, held);; slot = nextSlot(index, slot)) {
    const std::uint64_t other = index.slots[slot];
    if (other == kFreeSlot) {
      index.slots[slot] = held;
      ++index.used;
      return true;
    }
    if ((other >> 32) == (held >> 32) &&
        keyOf(table, bindingIn(other), byDosName) == keyOf(table, bindingIn(held), byDosName)) {
      return false;
    }
  }
}

// For a key known not to be in the index yet.
void indexInsert(const NameTable& table, BindingIndex& index, std::uint32_t binding,
                 bool byDosName) {
  reserveIndex(index, index.used + 1);
  (void)indexAdd(table, index, slotOf(binding, hashOf(keyOf(table, binding, byDosName))),
                 byDosName);
}

// Puts bindings first..end-1 in the index, each unless its key is empty or
// there already (of two with one key the earlier binding goes in), and gives
// back those left out, in order. In a big folder a slot taken at random is a
// cache miss: each key's slot is fetched some keys before it goes in, so
// that many misses are under way at once, and the keys still go in in order.
std::vector<std::uint32_t> indexRun(const NameTable& table, BindingIndex& index,
                                    std::uint32_t first, std::uint32_t end, bool byDosName) {
  reserveIndex(index, index.used + (end - first));
  constexpr std::size_t kAhead = 16;
  std::array<std::uint64_t, kAhead> coming{};
  std::size_t queued = 0;
  std::vector<std::uint32_t> leftOut;
  for (std::uint32_t binding = first; binding < end; ++binding) {
    const std::string_view key = keyOf(table, binding, byDosName);
    if (key.empty()) {
      leftOut.push_back(binding);
      continue;
    }
    const std::uint64_t held = slotOf(binding, hashOf(key));
    __builtin_prefetch(&index.slots[firstSlot(index, held)], 1);
    std::uint64_t& turn = coming[queued++ % kAhead];
    if (turn != kFreeSlot && !indexAdd(table, index, turn, byDosName)) {
      leftOut.push_back(bindingIn(turn));
    }
    turn = held;
  }
  for (std::size_t left = 0; left < kAhead; ++left) {
    const std::uint64_t turn = coming[queued++ % kAhead];
    if (turn != kFreeSlot && !indexAdd(table, index, turn, byDosName)) {
      leftOut.push_back(bindingIn(turn));
    }
  }
  // An empty key and a second one come out in the order they were met, but
  // a second one later than the empty keys it was queued behind.
  std::sort(leftOut.begin(), leftOut.end());
  return leftOut;
}

bool dosNameUsed(const NameTable& table, std::string_view dosName) {
  return indexFind(table, table.byDosName, dosName, true) != kNoBinding;
}

void giveDosName(NameTable& table, std::uint32_t binding, std::string_view dosName) {
  NameBinding& bound = table.bindings[binding];
  bound.dosLength = static_cast<std::uint8_t>(dosName.size());
  dosName.copy(bound.dosName.data(), dosName.size());
  indexInsert(table, table.byDosName, binding, true);
}

// The smallest alias number not yet used for these parts, from where the
// last alias of the same stem left off: names are never freed in a run, so
// every lower number is still used.
std::string freeAliasFor(NameTable& table, std::string_view hostName) {
  const AliasParts parts = aliasPartsOf(hostName);
  const std::string stem = parts.base.substr(0, 6) + "." + parts.extension;
  auto [place, added] = table.nextAliasNumber.try_emplace(stem, 1UL);
  (void)added;
  for (unsigned long n = place->second;; ++n) {
    std::string candidate = aliasWithNumber(parts, n);
    if (candidate.empty()) return {};
    if (!dosNameUsed(table, candidate)) {
      place->second = n + 1;
      return candidate;
    }
  }
}

std::uint32_t bindHostName(NameTable& table, std::string_view hostName) {
  const std::uint32_t binding = appendBinding(table, hostName);
  indexInsert(table, table.byHostName, binding, false);
  return binding;
}

// The volume's own short name, where it keeps one for this entry and it is
// a name the tables can show; otherwise the alias rules decide.
void takeShortName(NameBinding& bound, std::string_view shortName) {
  std::array<char, 12> name{};
  const std::uint8_t length = fitDosName(shortName, name);
  if (length == 0) return;
  bound.dosName = name;
  bound.dosLength = length;
}

bool inLatestListing(const NameTable& table, std::uint32_t binding) {
  const std::size_t word = binding / 64;
  return word < table.inLatestListing.size() &&
         ((table.inLatestListing[word] >> (binding % 64)) & 1) != 0;
}

void markListed(NameTable& table, std::uint32_t binding, bool listed) {
  const std::size_t word = binding / 64;
  if (word >= table.inLatestListing.size()) table.inLatestListing.resize(word + 1, 0);
  const std::uint64_t bit = std::uint64_t{1} << (binding % 64);
  if (listed) {
    table.inLatestListing[word] |= bit;
  } else {
    table.inLatestListing[word] &= ~bit;
  }
}

}  // namespace

std::uint32_t indexFind(const NameTable& table, const BindingIndex& index, std::string_view key,
                        bool byDosName) {
  if (index.size == 0) return kNoBinding;
  const std::uint64_t hash = hashOf(key);
  for (std::size_t slot = firstSlot(index, hash);; slot = nextSlot(index, slot)) {
    const std::uint64_t held = index.slots[slot];
    if (held == kFreeSlot) return kNoBinding;
    const std::uint32_t binding = bindingIn(held);
    if ((held >> 32) == (hash >> 32) && keyOf(table, binding, byDosName) == key) return binding;
  }
}

// Not in the host name index yet.
std::uint32_t appendBinding(NameTable& table, std::string_view hostName) {
  NameBinding bound;
  bound.hostOffset = static_cast<std::uint32_t>(table.hostNames.size());
  bound.hostLength = static_cast<std::uint16_t>(hostName.size());
  table.hostNames.append(hostName);
  table.bindings.push_back(bound);
  return static_cast<std::uint32_t>(table.bindings.size() - 1);
}

// The host names a listing saw for the first time go in the index in one
// run. One that is there twice was listed twice while it moved: the first
// stays, the second loses its host name and its place in the listing.
void indexFreshHostNames(NameTable& table, std::uint32_t first) {
  const auto end = static_cast<std::uint32_t>(table.bindings.size());
  const std::vector<std::uint32_t> twice = indexRun(table, table.byHostName, first, end, false);
  if (twice.empty()) return;
  for (const std::uint32_t binding : twice) {
    table.bindings[binding].hostLength = 0;
    markListed(table, binding, false);
  }
  std::size_t kept = 0;
  for (const std::uint32_t binding : table.listing) {
    if (table.bindings[binding].hostLength != 0) table.listing[kept++] = binding;
  }
  table.listing.resize(kept);
}

// A copy that stays as it was handed out, whatever later listings bring.
const DirectoryEntry* handOut(NameTable& table, std::uint32_t binding, EntryKind kind) {
  DirectoryEntry entry{std::string(hostNameOf(table, binding)),
                       std::string(dosNameOf(table.bindings[binding])), kind};
  if (!table.lookedUp.empty()) {
    const DirectoryEntry& last = *table.lookedUp.back();
    if (last.hostName == entry.hostName && last.dosName == entry.dosName &&
        last.kind == entry.kind) {
      return &last;
    }
  }
  table.lookedUp.push_back(std::make_unique<DirectoryEntry>(std::move(entry)));
  return table.lookedUp.back().get();
}

const DirectoryEntry* handOutListed(NameTable& table, std::uint32_t binding) {
  if (binding == kNoBinding) return nullptr;
  if (!inLatestListing(table, binding)) return nullptr;
  return handOut(table, binding, table.bindings[binding].kind);
}

// The bindings from `first` on are new, in the order their host names were
// seen. In two passes, so that a name that fits keeps it whatever aliases
// come earlier in the listing; only the second of two case twins is aliased.
// Where the host gives the volume's own short name, it comes before the
// name's own fit: it is what every other program sees.
void nameFreshBindings(NameTable& table, std::uint32_t first, const ShortNames& shortNames) {
  const auto end = static_cast<std::uint32_t>(table.bindings.size());
  for (std::uint32_t binding = first; binding < end; ++binding) {
    NameBinding& bound = table.bindings[binding];
    bound.dosLength = fitDosName(hostNameOf(table, binding), bound.dosName);
  }
  for (const auto& [binding, shortName] : shortNames) {
    takeShortName(table.bindings[binding], shortName);
  }
  for (const std::uint32_t binding : indexRun(table, table.byDosName, first, end, true)) {
    table.bindings[binding].dosLength = 0;
    const std::string_view hostName = hostNameOf(table, binding);
    if (hostName.empty()) continue;  // dropped from its listing
    const std::string alias = freeAliasFor(table, hostName);
    if (!alias.empty()) giveDosName(table, binding, alias);
  }
}

NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory) {
  NameTable& table = files.tables[hostDirectory];
  table.hostDirectory = hostDirectory;
  table.stale = true;
  return table;
}

std::uint32_t bindingOfDosName(const NameTable& table, std::string_view dosName) {
  return indexFind(table, table.byDosName, dosName, true);
}

std::string_view dosNameOf(const NameTable& table, std::string_view hostName) {
  const std::uint32_t binding = indexFind(table, table.byHostName, hostName, false);
  return binding == kNoBinding ? std::string_view() : dosNameOf(table.bindings[binding]);
}

std::string_view hostNameOf(const NameTable& table, std::uint32_t binding) {
  const NameBinding& bound = table.bindings[binding];
  return std::string_view(table.hostNames).substr(bound.hostOffset, bound.hostLength);
}

std::string_view dosNameOf(const NameBinding& binding) {
  return std::string_view(binding.dosName.data(), binding.dosLength);
}

// A file made in place of one LINEMEND deleted (a left-over work file that
// differed only in case) takes over that file's DOS name, so the name the
// program asked for still finds what it made.
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName) {
  NameTable& table = files.tables[hostDirectory];
  if (hostName.empty() || hostName.size() > 0xFFFF) return;
  if (indexFind(table, table.byHostName, hostName, false) != kNoBinding) return;
  if (const auto fitting = fittingDosName(hostName)) {
    const std::uint32_t binding = indexFind(table, table.byDosName, *fitting, true);
    const auto deleted = table.deletedHostNames.find(*fitting);
    if (binding != kNoBinding && deleted != table.deletedHostNames.end() &&
        deleted->second == hostNameOf(table, binding)) {
      // The old host name's slot stays in the index but no longer matches.
      NameBinding& bound = table.bindings[binding];
      bound.hostOffset = static_cast<std::uint32_t>(table.hostNames.size());
      bound.hostLength = static_cast<std::uint16_t>(hostName.size());
      table.hostNames.append(hostName);
      indexInsert(table, table.byHostName, binding, false);
      table.deletedHostNames.erase(deleted);
      return;
    }
  }
  giveDosNames(table, {hostName});
}

void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName) {
  NameTable& table = files.tables[hostDirectory];
  if (dosName.empty()) return;
  const std::uint32_t binding = indexFind(table, table.byDosName, dosName, true);
  if (binding != kNoBinding) {
    table.deletedHostNames[dosName] = std::string(hostNameOf(table, binding));
  }
}

// A host name keeps its DOS name for the run, so the chosen file's name
// given back by the rename means the chosen file's DOS name again.
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName) {
  (void)fromDosName;
  giveDosNames(files.tables[hostDirectory], {toHostName});
}

void giveDosNames(NameTable& table, const std::vector<std::string>& hostNames) {
  const auto first = static_cast<std::uint32_t>(table.bindings.size());
  for (const std::string& hostName : hostNames) {
    if (hostName.empty() || hostName.size() > 0xFFFF) continue;
    if (indexFind(table, table.byHostName, hostName, false) != kNoBinding) continue;
    bindHostName(table, hostName);
  }
  nameFreshBindings(table, first);
}

bool validDosNameCharacter(unsigned char c) {
  return kDosNameCharacters[c] != 0;
}

std::optional<std::string> fittingDosName(std::string_view hostName) {
  std::array<char, 12> name{};
  const std::uint8_t length = fitDosName(hostName, name);
  if (length == 0) return std::nullopt;
  return std::string(name.data(), length);
}

ListingReader beginListing(NameTable& table, std::size_t namesExpected) {
  table.listing.clear();
  table.inLatestListing.clear();
  table.stale = false;
  ListingReader reader;
  reader.known = static_cast<std::uint32_t>(table.bindings.size());
  table.listing.reserve(std::max<std::size_t>(reader.known, namesExpected));
  table.inLatestListing.reserve(std::max<std::size_t>(reader.known, namesExpected) / 64 + 1);
  if (namesExpected > reader.known) {
    // Room only: what is not written to is never handed a page.
    constexpr std::size_t kNameBytes = 16;
    const std::size_t fresh = namesExpected - reader.known;
    table.bindings.reserve(table.bindings.size() + fresh);
    table.hostNames.reserve(table.hostNames.size() + fresh * kNameBytes);
    adviseLargeBlock(table.bindings.data(), table.bindings.capacity() * sizeof(NameBinding));
    adviseLargeBlock(table.hostNames.data(), table.hostNames.capacity());
  }
  adviseLargeBlock(table.listing.data(), table.listing.capacity() * sizeof(std::uint32_t));
  return reader;
}

std::uint32_t noteListed(NameTable& table, ListingReader& reader, std::string_view name,
                         EntryKind kind, bool& bound) {
  bound = false;
  // Only the bindings known before this listing are indexed yet.
  std::uint32_t binding = reader.guess;
  if (reader.known == 0) {
    binding = kNoBinding;
  } else if (binding >= reader.known || hostNameOf(table, binding) != name) {
    binding = indexFind(table, table.byHostName, name, false);
  }
  if (binding == kNoBinding) {
    binding = appendBinding(table, name);
    bound = true;
  } else if (inLatestListing(table, binding)) {
    return kNoBinding;
  }
  markListed(table, binding, true);
  table.bindings[binding].kind = kind;
  table.listing.push_back(binding);
  reader.guess = binding + 1;
  return binding;
}

void endListing(NameTable& table, const ListingReader& reader, const ShortNames& shortNames) {
  indexFreshHostNames(table, reader.known);
  nameFreshBindings(table, reader.known, shortNames);
}

NameTable& listFolder(DosFileSystem& files, const std::string& hostDirectory) {
  NameTable& table = nameTableOf(files, hostDirectory);
  readListing(table, hostDirectory);
  return table;
}

std::optional<std::string> settledDosName(const NameTable& table, std::string_view hostName,
                                          std::string_view shortName) {
  const std::uint32_t binding = indexFind(table, table.byHostName, hostName, false);
  if (binding != kNoBinding) return std::string(dosNameOf(table.bindings[binding]));
  std::array<char, 12> name{};
  std::uint8_t length = fitDosName(shortName, name);
  if (length == 0) length = fitDosName(hostName, name);
  const std::string_view fit(name.data(), length);
  if (length == 0 || dosNameUsed(table, fit)) return std::nullopt;
  return std::string(fit);
}

const DirectoryEntry* findDosName(NameTable& table, std::string_view dosName) {
  if (dosName.empty()) return nullptr;
  return lookUp(table, indexFind(table, table.byDosName, dosName, true), true, dosName);
}

const DirectoryEntry* findHostName(NameTable& table, std::string_view hostName) {
  if (hostName.empty()) return nullptr;
  return lookUp(table, indexFind(table, table.byHostName, hostName, false), false, hostName);
}

}  // namespace linemend
