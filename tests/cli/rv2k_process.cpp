#include "rv2k_process.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX names it, no header declares it
#endif

#include "support/temp_dir.h"

namespace rv2k::test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  const std::vector<std::uint8_t> b = fs::exists(p) ? ReadFileBytes(p) : std::vector<std::uint8_t>{};
  return std::string(b.begin(), b.end());
}

namespace {

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) {
    ADD_FAILURE() << "not UTF-8: " << utf8;
    return {};
  }
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or
// holds a blank or a quote; inside the quotes a quote is escaped by a backslash, and backslashes
// count double only in front of a quote (the closing one included).
void AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

// A file handle the child inherits.
HANDLE InheritableFile(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = TRUE;
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Starts the program with the three handles as its standard ones (and no other handle inherited),
// waits for it and returns its exit code, or -1 with the reason in `error`.
int Spawn(const std::string& program, const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err,
          std::string& error) {
  // This program is a Windows one too: under wine a Linux path is reached through drive Z:.
  const std::wstring app = Wide(program.starts_with('/') ? "Z:" + program : program);
  std::wstring line = L"\"" + app + L"\"";
  for (const std::string& a : args) {
    line += L' ';
    AppendArgument(line, Wide(a));
  }

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  HANDLE inherited[] = {in, out, err};
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof(inherited), nullptr, nullptr)) {
    error = "cannot list the handles to inherit: error " + std::to_string(GetLastError());
    return -1;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  // No console window of its own: its output goes to the files anyway.
  const BOOL started =
      CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!started) {
    error = "cannot start " + program + ": error " + std::to_string(start_error);
    return -1;
  }
  const Handle process(pi.hProcess);
  const Handle thread(pi.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(pi.hProcess, &code)) {
    error = "cannot wait for " + program + ": error " + std::to_string(GetLastError());
    return -1;
  }
  return static_cast<int>(code);
}

#endif  // _WIN32

}  // namespace

ProcessRun RunProgram(const fs::path& scratch, const std::string& program,
                      const std::vector<std::string>& args, const std::string& shell_before) {
  const fs::path out = scratch / "stdout.txt";
  const fs::path err = scratch / "stderr.txt";
  ProcessRun r;
  std::string error;
#ifdef _WIN32
  if (!shell_before.empty()) {
    ADD_FAILURE() << "\"" << shell_before << "\" needs /bin/sh, which Windows does not have";
    return r;
  }
  {
    const Handle in(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
    const Handle out_file(InheritableFile(out.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    const Handle err_file(InheritableFile(err.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    if (!in.ok() || !out_file.ok() || !err_file.ok()) {
      error = "cannot open the standard files: error " + std::to_string(GetLastError());
    } else {
      r.status = Spawn(program, args, in.get(), out_file.get(), err_file.get(), error);
    }
  }
#else
  // With shell commands first, /bin/sh runs them and then the program as "$0" "$@": the arguments
  // are handed over as they are, never parsed by the shell.
  std::vector<std::string> words;
  if (!shell_before.empty()) words = {"/bin/sh", "-c", shell_before + "\"$0\" \"$@\""};
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = "cannot start " + std::string(argv[0]) + ": " + std::strerror(spawned);
  } else {
    int raw = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) {
      error = "cannot wait for " + program + ": " + std::strerror(errno);
    } else {
      r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
  }
#endif
  r.out = ReadText(out);
  r.err = ReadText(err);
  if (!error.empty()) {
    ADD_FAILURE() << error;
    r.err += error;
  }
  return r;
}

ProcessRun RunRv2k(const fs::path& scratch, const std::vector<std::string>& args,
                   const std::string& shell_before) {
  return RunProgram(scratch, RV2K_EXE, args, shell_before);
}

#ifdef _WIN32
std::string AbsentDriveRoot() {
  const DWORD drives = GetLogicalDrives();
  for (unsigned i = 'D' - 'A'; i < 26; ++i) {
    if ((drives & (DWORD{1} << i)) == 0) return std::string(1, static_cast<char>('A' + i)) + ":/";
  }
  return {};
}
#endif

}  // namespace rv2k::test
