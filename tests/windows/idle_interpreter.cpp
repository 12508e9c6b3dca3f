// A COMSPEC for the tests that carries out nothing: the run must see that
// the rename did not happen and end with error 53, the cleaned text left in
// XYZXYZ. It answers the run's question before the deletion as cmd does
// (ECHO, each %NAME% expanded once, in UTF-16 under /U), so the run gets
// as far as the rename.
#include <windows.h>

#include <string>

namespace {

std::wstring expandedOnce(const std::wstring& text) {
  std::wstring out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(L'%', at);
    const std::size_t close = open == std::wstring::npos ? open : text.find(L'%', open + 1);
    if (close == std::wstring::npos) break;
    out.append(text, at, open - at);
    const std::wstring name = text.substr(open + 1, close - open - 1);
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value, 32768);
    if (length > 0 && length < 32768) {
      out.append(value, length);
      at = close + 1;
    } else {
      out.push_back(L'%');
      at = open + 1;
    }
  }
  out.append(text, at, std::wstring::npos);
  return out;
}

}  // namespace

int main() {
  const std::wstring line = ::GetCommandLineW();
  const std::size_t echo = line.find(L"/C ECHO ");
  if (echo == std::wstring::npos) return 0;
  const std::wstring answer = expandedOnce(line.substr(echo + 8)) + L"\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), answer.data(),
              static_cast<DWORD>(answer.size() * sizeof(wchar_t)), &written, nullptr);
  return 0;
}
