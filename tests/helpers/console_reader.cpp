// Windows only. Runs a command in a new console of its own, waits for it,
// then writes what the console's screen shows, one row a line (trailing
// blanks dropped) as UTF-8, to the standard output it was started with;
// the command's running time in milliseconds goes to standard error.
// Usage: console_reader program [arguments...]
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::wstring quoted(const wchar_t *argument)
{
    return L"\"" + std::wstring(argument) + L"\"";
}

void write_utf8(HANDLE output, const std::wstring &text)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), length, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(output, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2)
        return 2;
    const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AllocConsole())
        return 3;
    std::wstring command = quoted(argv[1]);
    for (int i = 2; i < argc; ++i)
        command += L" " + quoted(argv[i]);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    const auto started = std::chrono::steady_clock::now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 4;
    WaitForSingleObject(process.hProcess, INFINITE);
    const auto took = std::chrono::steady_clock::now() - started;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::fprintf(stderr, "%lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        std::fprintf(stderr, "no screen buffer: error %lu\n", GetLastError());
        return 5;
    }
    const SHORT width = info.dwSize.X;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(size_t(width), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), DWORD(width), COORD {0, row}, &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        write_utf8(report, cells + L"\n");
    }
    return 0;
}
