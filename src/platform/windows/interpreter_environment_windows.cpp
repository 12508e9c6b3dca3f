// The environment cmd is started with for the rename, and the variable
// that carries the new name into it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/interpreter_windows.h"

namespace linemend {

namespace {

bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// cmd's RENAME gets the new name as a variable that only its own
// environment holds: cmd expands it once, to the literal name, and does not
// look again at what it expanded, so no %, ^, &, ! or parenthesis in a name
// is acted on inside the quotes, and the text stays short whatever the name.
// The variable's name is one the file's name does not hold.
std::wstring newNameVariable(std::wstring_view hostName) {
  std::wstring variable = L"LINEMEND_NEW_NAME";
  const auto holds = [&](const std::wstring& candidate) {
    for (std::size_t at = 0; at + candidate.size() <= hostName.size(); ++at) {
      if (sameName(hostName.substr(at, candidate.size()), candidate)) return true;
    }
    return false;
  };
  for (int extra = 1; holds(variable); ++extra) {
    variable = L"LINEMEND_NEW_NAME_" + std::to_wstring(extra);
  }
  return variable;
}

namespace {

std::wstring_view entryName(std::wstring_view entry) {
  // The drive entries ("=C:=C:\...") begin with their own "=".
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Variables cmd makes up when the environment has none of that name.
bool madeUpVariable(std::wstring_view name) {
  for (const wchar_t* made :
       {L"CD", L"DATE", L"TIME", L"RANDOM", L"ERRORLEVEL", L"CMDCMDLINE", L"CMDEXTVERSION",
        L"__CD__", L"__APPDIR__", L"HIGHESTNUMANODENUMBER"}) {
    if (sameName(name, made)) return true;
  }
  return false;
}

// wine's cmd looks again at what it expanded and expands the %X% in it
// too. So each variable a stretch between two percent signs of the name
// could name is left out of the interpreter's environment (a variable cmd
// does not have stays as it is written), and one cmd makes up itself is
// given as its own reference, which it leaves as it is. cmd's RENAME needs
// none of them.
struct EnvironmentChange {
  std::vector<std::wstring> removed;
  std::vector<std::wstring> added;  // whole entries, "NAME=value"
};

EnvironmentChange changeFor(std::wstring_view hostName, const std::wstring& variable) {
  EnvironmentChange change;
  change.removed.push_back(variable);
  change.added.push_back(variable + L"=" + std::wstring(hostName));
  std::size_t open = hostName.find(L'%');
  while (open != std::wstring_view::npos) {
    const std::size_t close = hostName.find(L'%', open + 1);
    if (close == std::wstring_view::npos) break;
    const std::wstring_view stretch = hostName.substr(open + 1, close - open - 1);
    const std::wstring_view base = stretch.substr(0, stretch.find(L':'));
    if (!base.empty()) {
      change.removed.emplace_back(base);
      if (madeUpVariable(base) && base.size() == stretch.size()) {
        change.added.push_back(std::wstring(base) + L"=%" + std::wstring(base) + L"%");
      }
    }
    open = close;
  }
  return change;
}

// The program's own environment so changed, sorted by name as Windows keeps
// it, the drive entries first.
std::wstring environmentWith(const EnvironmentChange& change) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0';) {
      const std::wstring_view text(entry);
      entry += text.size() + 1;
      bool dropped = false;
      for (const std::wstring& name : change.removed)
        dropped = dropped || sameName(entryName(text), name);
      if (!dropped) entries.emplace_back(text);
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const std::wstring& entry : change.added) {
    bool twice = false;
    for (const std::wstring& kept : entries)
      twice = twice || sameName(entryName(kept), entryName(entry));
    if (!twice) entries.push_back(entry);
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const bool driveA = a.front() == L'=';
        const bool driveB = b.front() == L'=';
        if (driveA != driveB) return driveA;
        const std::wstring_view nameA = entryName(a);
        const std::wstring_view nameB = entryName(b);
        return ::CompareStringOrdinal(nameA.data(), static_cast<int>(nameA.size()), nameB.data(),
                                      static_cast<int>(nameB.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::wstring interpreterEnvironment(std::wstring_view hostName) {
  return environmentWith(changeFor(hostName, newNameVariable(hostName)));
}

}  // namespace linemend
