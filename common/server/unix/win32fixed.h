// The calls of the Win32-style layer that have no effect here: code written for
// a windowing system links and runs without one. Each does nothing else and
// answers 0 (null, FALSE); the 16-bit ones answer a 16-bit 0, the void ones do
// nothing and leave their output records as they were. Grouped by family; the
// working calls of each family are in win32.h and gdi.h.
#pragma once

#include <cstdint>

#include "gdi.h"
#include "w32types.h"

// Gives windowing code a fixed result for each call, so what 0 means to the caller depends on the
// call: null handles and FALSE read as failure, a registry status of 0 reads as success, and a
// comparison of 0 reads as equal. No state is kept between calls, so a setter never changes what
// its getter answers, and no last-error number is stored. Handles are plain void pointers: a null
// from one call can be passed to the next, and the compiler does not tell a window from a menu or
// a font. Callers must set output buffers and records before the call.
typedef void* HWND;
typedef void* HMENU;
typedef void* HKEY;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HFONT;
typedef void* HPEN;
typedef void* HRGN;
typedef void* HHOOK;
typedef void* HIMC;
typedef void* HIMCC;
typedef void* HMONITOR;
typedef void* HKL;
// Message parameters are as wide as a pointer, unsigned here and signed in LPARAM, so a pointer or
// a handle can travel in either without being cut on a 64-bit build.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef LONG LSTATUS;
typedef WORD ATOM;
typedef int16_t SHORT;

// Records the fixed calls take; nothing reads or fills them here.
struct _OSVERSIONINFOA;
// Incomplete types are enough because the calls take these records by pointer. Code that creates
// one or reads a member needs a full definition in scope.
struct _STARTUPINFOA;
struct _PROCESS_INFORMATION;
struct tagMSG;
struct tagWNDCLASSA;
struct tagWNDCLASSEXA;
struct tagMONITORINFO;
struct tagBITMAPINFO;
struct tagLOGFONTA;
struct tagSIZE;
struct tagCANDIDATEFORM;

namespace w32 {

// ---- synchronisation --------------------------------------------------------
inline void Sleep(DWORD) {}

// ---- files and versions -----------------------------------------------------
inline int _lopen(const char*, int) { return 0; }
inline int _lclose(int) { return 0; }
// FALSE comes without a last-error number, so GetLastError still gives whatever an earlier call of
// this thread left there.
inline BOOL CreateDirectory(const char*, _SECURITY_ATTRIBUTES*) { return 0; }
inline BOOL DeleteFile(const char*) { return 0; }
// 0 differs from the Win32 failure value 0xFFFFFFFF: it reads as a file that exists with no
// attribute bits, and a test against FILE_ATTRIBUTE_DIRECTORY is false even for a directory. To
// learn whether a path exists, use FindFirstFileA of win32.h.
inline DWORD GetFileAttributes(const char*) { return 0; }
// A size of 0 is the Win32 answer for a file without version data, so callers that check it stop
// before GetFileVersionInfo and VerQueryValue.
inline DWORD GetFileVersionInfoSize(const char*, DWORD*) { return 0; }
inline BOOL GetFileVersionInfo(const char*, DWORD, DWORD, void*) { return 0; }
inline BOOL VerQueryValue(const void*, const char*, void**, UINT*) { return 0; }

// ---- modules and processes --------------------------------------------------
inline DWORD GetModuleFileName(HMODULE, char*, DWORD) { return 0; }
// On FALSE the process record is not filled, so the handles in it must not be waited on or closed.
inline BOOL CreateProcess(const char*, char*, _SECURITY_ATTRIBUTES*, _SECURITY_ATTRIBUTES*, BOOL,
                          DWORD, void*, const char*, _STARTUPINFOA*, _PROCESS_INFORMATION*) { return 0; }
inline DWORD WaitForInputIdle(HANDLE, DWORD) { return 0; }
inline DWORD GetPriorityClass(HANDLE) { return 0; }
inline BOOL SetPriorityClass(HANDLE, DWORD) { return 0; }
inline HANDLE GetCurrentProcess() { return nullptr; }
// Gives 0 in every process, so it cannot serve to tell processes apart or to build a unique name.
inline DWORD GetCurrentProcessId() { return 0; }
inline DWORD GetProcessVersion(DWORD) { return 0; }
// Win32 counts results above 31 as success, so 0 reads as a failed start; the null of ShellExecute
// reads the same way.
inline UINT WinExec(const char*, UINT) { return 0; }
inline HINSTANCE ShellExecute(HWND, const char*, const char*, const char*, const char*, int) { return nullptr; }
inline void GetStartupInfo(_STARTUPINFOA*) {}

// ---- registry and profile files ---------------------------------------------
inline LSTATUS RegOpenKeyExA(HKEY, const char*, DWORD, DWORD, HKEY*) { return 0; }
inline LSTATUS RegCloseKey(HKEY) { return 0; }
// The status 0 equals ERROR_SUCCESS, yet type, data and size keep the values they had. A caller
// that trusts the status reads its own initial values, so these must already hold usable defaults.
inline LSTATUS RegQueryValueExA(HKEY, const char*, DWORD*, DWORD*, BYTE*, DWORD*) { return 0; }
inline LSTATUS RegQueryValue(HKEY, const char*, char*, LONG*) { return 0; }
inline LSTATUS RegCreateKeyEx(HKEY, const char*, DWORD, char*, DWORD, DWORD, _SECURITY_ATTRIBUTES*, HKEY*, DWORD*) { return 0; }
// Reports 0 but stores nothing: a value set here does not come back from RegQueryValueExA.
inline LSTATUS RegSetValueEx(HKEY, const char*, DWORD, DWORD, const BYTE*, DWORD) { return 0; }
inline LSTATUS RegSetValue(HKEY, const char*, DWORD, const char*, DWORD) { return 0; }
inline LSTATUS RegDeleteValue(HKEY, const char*) { return 0; }
inline LSTATUS RegDeleteKey(HKEY, const char*) { return 0; }
// The default text is not copied into the buffer, and no terminator is written. The length 0 is
// the sole result, so the buffer must hold valid text beforehand.
inline DWORD GetPrivateProfileString(const char*, const char*, const char*, char*, DWORD, const char*) { return 0; }
// The default is ignored as well: with a default of 5 the answer is still 0.
inline UINT GetPrivateProfileInt(const char*, const char*, int, const char*) { return 0; }
inline BOOL WritePrivateProfileString(const char*, const char*, const char*, const char*) { return 0; }
inline BOOL WritePrivateProfileSection(const char*, const char*, const char*) { return 0; }

// ---- system information and errors ------------------------------------------
inline BOOL GetVersionExA(_OSVERSIONINFOA*) { return 0; }
// The clock stands at 0, so the difference of two readings is 0. A loop that waits until 500 ms
// have passed by this count never ends.
inline DWORD GetTickCount() { return 0; }
// Length 0 is the Win32 failure answer; the buffer gets no terminator, so do not append a file
// name to it without checking the length.
inline UINT GetWindowsDirectoryA(char*, UINT) { return 0; }
inline UINT GetSystemDirectory(char*, UINT) { return 0; }
inline BOOL SystemParametersInfo(UINT, UINT, void*, UINT) { return 0; }
inline int GetSystemMetrics(int) { return 0; }
inline int GetKeyboardType(int) { return 0; }
inline UINT GetDoubleClickTime() { return 0; }
// The record is not filled. GetSystemTime in win32.h gives the current UTC time, and
// TmToSystemTime fills a record from a broken-down local time.
inline void GetLocalTime(_SYSTEMTIME*) {}
inline void OutputDebugStringA(const char*) {}

// ---- memory -------------------------------------------------------------------
inline UINT GlobalFlags(HGLOBAL) { return 0; }
inline SIZE_T GlobalSize(HGLOBAL) { return 0; }
// Null leaves the old block in place, neither moved nor freed. Keep the old handle until the
// result has been checked, or the block can no longer be released.
inline HGLOBAL GlobalReAlloc(HGLOBAL, SIZE_T, UINT) { return nullptr; }
inline HANDLE GetProcessHeap() { return nullptr; }
inline void* HeapAlloc(HANDLE, DWORD, SIZE_T) { return nullptr; }
inline BOOL HeapFree(HANDLE, DWORD, void*) { return 0; }
inline ATOM GlobalAddAtomA(const char*) { return 0; }
inline ATOM GlobalDeleteAtom(ATOM) { return 0; }

// ---- resources ----------------------------------------------------------------
inline HICON LoadIconA(HINSTANCE, const char*) { return nullptr; }
inline HCURSOR LoadCursorA(HINSTANCE, const char*) { return nullptr; }

// ---- strings and numbers --------------------------------------------------------
inline char* strupr(char*) { return nullptr; }
// The text is not changed in place and the result is null, so the return value must not be passed
// straight to a call that reads a string.
inline char* _strupr(char*) { return nullptr; }
inline DWORD CharUpperBuffA(char*, DWORD) { return 0; }
// Formats nothing: the buffer keeps its old bytes and gets no terminator, and the arguments are
// not read.
inline int wsprintf(char*, const char*, ...) { return 0; }
inline char* _itoa(int, char*, int) { return nullptr; }
inline char* itoa(int, char*, int) { return nullptr; }
inline char16_t* _itow(int, char16_t*, int) { return nullptr; }
inline long _wtol(const char16_t*) { return 0; }
// The end pointer is not set, so a caller that steps through a text with it must initialise it
// first.
inline long wcstol(const char16_t*, char16_t**, int) { return 0; }
// Null on the first call means no token, so a loop over tokens ends before its body runs.
inline char16_t* wcstok(char16_t*, const char16_t*) { return nullptr; }
inline char16_t* wcspbrk(const char16_t*, const char16_t*) { return nullptr; }
inline char16_t* wcsstr(const char16_t*, const char16_t*) { return nullptr; }
inline char16_t* wcsupr(char16_t*) { return nullptr; }
inline char16_t* wcslwr(char16_t*) { return nullptr; }
inline char16_t* wcsncat(char16_t*, const char16_t*, size_t) { return nullptr; }
inline int swprintf(char16_t*, const char16_t*, ...) { return 0; }
// 0 for a text of any length; wcslen in win32.h does count.
inline int lstrlenW(const char16_t*) { return 0; }
inline char16_t* lstrcpyW(char16_t*, const char16_t*) { return nullptr; }
// Yields 0 whatever the operands: 10 * 96 / 72, which rounds to 13, gives 0 here. Do not divide by
// the result.
inline int MulDiv(int, int, int) { return 0; }
inline unsigned char* _mbscpy(unsigned char*, const unsigned char*) { return nullptr; }
// 0 means equal, so "a" and "b" compare as the same text. lstrcmp, lstrcmpi and strnicmp in
// win32.h really compare bytes.
inline int _mbscmp(const unsigned char*, const unsigned char*) { return 0; }
inline int _mbsicmp(const unsigned char*, const unsigned char*) { return 0; }
inline int _mbsnicmp(const unsigned char*, const unsigned char*, size_t) { return 0; }
inline unsigned char* _mbsrchr(const unsigned char*, unsigned int) { return nullptr; }
inline unsigned char* _mbsrev(unsigned char*) { return nullptr; }
inline unsigned char* _mbsstr(const unsigned char*, const unsigned char*) { return nullptr; }
inline unsigned char* _mbslwr(unsigned char*) { return nullptr; }
inline size_t _mbslen(const unsigned char*) { return 0; }
inline unsigned char* _mbsnbcpy(unsigned char*, const unsigned char*, size_t) { return nullptr; }
inline size_t _mbsnbcnt(const unsigned char*, size_t) { return 0; }
inline size_t _mbscspn(const unsigned char*, const unsigned char*) { return 0; }
inline unsigned char* _mbstok(unsigned char*, const unsigned char*) { return nullptr; }
inline unsigned int _mbsnextc(const unsigned char*) { return 0; }
// No byte counts as a lead byte, so a scan that relies on this takes the Shift-JIS pair 0x82 0xA0
// as two single characters.
inline int _ismbblead(unsigned int) { return 0; }
inline int _ismbclegal(unsigned int) { return 0; }
// The return type is WORD, not the size_t of the C library, so the usual failure value (size_t)-1
// cannot appear. MultiByteToWideChar does the real conversion.
inline WORD mbstowcs(char16_t*, const char*, size_t) { return 0; }

// ---- input method context -------------------------------------------------------
inline HIMC ImmGetContext(HWND) { return nullptr; }
inline void* ImmLockIMC(HIMC) { return nullptr; }
inline BOOL ImmUnlockIMC(HIMC) { return 0; }
inline void* ImmLockIMCC(HIMCC) { return nullptr; }
inline BOOL ImmUnlockIMCC(HIMCC) { return 0; }
inline DWORD ImmGetIMCCSize(HIMCC) { return 0; }
inline HIMCC ImmReSizeIMCC(HIMCC, DWORD) { return nullptr; }
inline BOOL ImmNotifyIME(HIMC, DWORD, DWORD, DWORD) { return 0; }
inline UINT ImmGetIMEFileNameA(HKL, char*, UINT) { return 0; }
inline BOOL ImmGetOpenStatus(HIMC) { return 0; }
inline BOOL ImmSetOpenStatus(HIMC, BOOL) { return 0; }
inline LRESULT ImmEscapeA(HKL, HIMC, UINT, void*) { return 0; }
inline BOOL ImmGenerateMessage(HIMC) { return 0; }
inline BOOL ImmSetCandidateWindow(HIMC, tagCANDIDATEFORM*) { return 0; }

// ---- windows, messages, timers, hooks, dialogs, menus, clipboard, help ----------
typedef LRESULT (*HOOKPROC)(int, WPARAM, LPARAM);
// The callback types exist so that callers can pass their procedures; nothing in the calls below
// invokes one.
typedef intptr_t (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, uintptr_t, DWORD);
inline HWND CreateWindowExA(DWORD, const char*, const char*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) { return nullptr; }
inline BOOL DestroyWindow(HWND) { return 0; }
inline BOOL ShowWindow(HWND, int) { return 0; }
inline BOOL MoveWindow(HWND, int, int, int, int, BOOL) { return 0; }
inline BOOL IsWindow(HWND) { return 0; }
inline HWND GetParent(HWND) { return nullptr; }
inline HWND FindWindowA(const char*, const char*) { return nullptr; }
// The rectangle is not written, so width and height worked out afterwards come from the caller's
// own initial values.
inline BOOL GetWindowRect(HWND, tagRECT*) { return 0; }
inline BOOL GetClientRect(HWND, tagRECT*) { return 0; }
inline BOOL InvalidateRect(HWND, const tagRECT*, BOOL) { return 0; }
inline BOOL UpdateWindow(HWND) { return 0; }
inline LONG GetWindowLongA(HWND, int) { return 0; }
inline LONG SetWindowLongA(HWND, int, LONG) { return 0; }
inline WORD GetWindowWord(HWND, int) { return 0; }
inline ATOM RegisterClassExA(const tagWNDCLASSEXA*) { return 0; }
inline BOOL GetClassInfoA(HINSTANCE, const char*, tagWNDCLASSA*) { return 0; }
inline LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
// No window procedure runs, so work that a message handler would do does not happen, and 0 is not
// a reply from one.
inline LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
inline BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
inline BOOL PeekMessageA(tagMSG*, HWND, UINT, UINT, UINT) { return 0; }
// In Win32, 0 means the quit message has arrived, so a loop of the form while (GetMessageA(...))
// ends at once instead of blocking.
inline BOOL GetMessageA(tagMSG*, HWND, UINT, UINT) { return 0; }
inline LRESULT DispatchMessageA(const tagMSG*) { return 0; }
inline UINT RegisterWindowMessageA(const char*) { return 0; }
inline uintptr_t SetTimer(HWND, uintptr_t, UINT, TIMERPROC) { return 0; }
inline BOOL KillTimer(HWND, uintptr_t) { return 0; }
inline HHOOK SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) { return nullptr; }
inline BOOL UnhookWindowsHookEx(HHOOK) { return 0; }
inline LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }
// Returns at once without showing a dialog or calling its procedure; the value given to EndDialog
// plays no part in the result.
inline intptr_t DialogBoxParamA(HINSTANCE, const char*, HWND, DLGPROC, LPARAM) { return 0; }
inline BOOL EndDialog(HWND, intptr_t) { return 0; }
inline HWND GetDlgItem(HWND, int) { return nullptr; }
inline HMENU CreatePopupMenu() { return nullptr; }
inline BOOL AppendMenuA(HMENU, UINT, uintptr_t, const char*) { return 0; }
inline BOOL DestroyMenu(HMENU) { return 0; }
inline BOOL TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const tagRECT*) { return 0; }
inline BOOL OpenClipboard(HWND) { return 0; }
inline BOOL CloseClipboard() { return 0; }
inline BOOL EmptyClipboard() { return 0; }
inline HANDLE GetClipboardData(UINT) { return nullptr; }
// Win32 takes over the data handle when this succeeds. Null means it did not, so the block still
// belongs to the caller, who must release it.
inline HANDLE SetClipboardData(UINT, HANDLE) { return nullptr; }
inline BOOL WinHelp(HWND, const char*, UINT, uintptr_t) { return 0; }
inline HWND HtmlHelp(HWND, const char*, UINT, uintptr_t) { return nullptr; }
// 0 matches none of the Win32 button numbers, which start at 1 for OK, so code that asks a
// question must handle an answer that is neither yes nor no. The text is not shown or logged.
inline int MessageBox(HWND, const char*, const char*, UINT) { return 0; }

// ---- drawing, fonts and rectangles ------------------------------------------------
inline HDC GetDC(HWND) { return nullptr; }
inline int ReleaseDC(HWND, HDC) { return 0; }
inline int GetDIBits(HDC, HBITMAP, UINT, UINT, void*, tagBITMAPINFO*, UINT) { return 0; }
inline BOOL TextOutW(HDC, int, int, const char16_t*, int) { return 0; }
// The size record is not filled, so layout code must preset it before using the extents.
inline BOOL GetTextExtentPoint32W(HDC, const char16_t*, int, tagSIZE*) { return 0; }
inline HFONT CreateFontIndirectA(const tagLOGFONTA*) { return nullptr; }
inline HPEN CreatePen(int, int, COLORREF) { return nullptr; }
inline int SetBkMode(HDC, int) { return 0; }
inline BOOL MoveToEx(HDC, int, int, tagPOINT*) { return 0; }
inline BOOL LineTo(HDC, int, int) { return 0; }
inline BOOL Rectangle(HDC, int, int, int, int) { return 0; }
inline int FillRect(HDC, const tagRECT*, HBRUSH) { return 0; }
// 0 reads as no overlap even where there is one, as with spans 0 to 10 and 5 to 15. The target
// rectangle is not emptied either, unlike in Win32.
inline BOOL IntersectRect(tagRECT*, const tagRECT*, const tagRECT*) { return 0; }
inline BOOL OffsetRect(tagRECT*, int, int) { return 0; }
// The point is passed by value, so tagPOINT must be a complete type from the headers included
// above; a forward declaration would not do. The answer is 0 even for a point inside the
// rectangle.
inline BOOL PtInRect(const tagRECT*, tagPOINT) { return 0; }
inline HRGN CreateRectRgn(int, int, int, int) { return nullptr; }
inline int SelectClipRgn(HDC, HRGN) { return 0; }
inline BOOL DrawIconEx(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT) { return 0; }
inline BOOL DestroyIcon(HICON) { return 0; }

// ---- keyboard, cursor and monitor ---------------------------------------------------
inline BOOL GetKeyboardState(BYTE*) { return 0; }
inline BOOL SetKeyboardState(BYTE*) { return 0; }
inline HKL GetKeyboardLayout(DWORD) { return nullptr; }
inline int GetKeyboardLayoutList(int, HKL*) { return 0; }
inline UINT MapVirtualKey(UINT, UINT) { return 0; }
inline int ToAscii(UINT, UINT, const BYTE*, WORD*, UINT) { return 0; }
inline BOOL TranslateMessage(const tagMSG*) { return 0; }
inline BOOL MessageBeep(UINT) { return 0; }
inline BOOL ClipCursor(const tagRECT*) { return 0; }
// Win32 returns a display counter here. It stays at 0, so a loop that hides the cursor until the
// counter drops below 0 never ends.
inline int ShowCursor(BOOL) { return 0; }
inline HCURSOR SetCursor(HCURSOR) { return nullptr; }
inline BOOL GetCursorPos(tagPOINT*) { return 0; }
inline BOOL SetCursorPos(int, int) { return 0; }
inline BOOL GetCaretPos(tagPOINT*) { return 0; }
inline HMONITOR MonitorFromRect(const tagRECT*, DWORD) { return nullptr; }
inline HMONITOR MonitorFromPoint(tagPOINT, DWORD) { return nullptr; }
inline BOOL GetMonitorInfoA(HMONITOR, tagMONITORINFO*) { return 0; }
// Win32 signals a character without a key by -1; 0 reads instead as key code 0 with no shift
// state.
inline SHORT VkKeyScanA(char) { return 0; }
// The high bit is clear, so a key reads as up, and the low bit is clear, so a lock key reads as
// off.
inline SHORT GetKeyState(int) { return 0; }
inline SHORT GetAsyncKeyState(int) { return 0; }
inline void keybd_event(BYTE, BYTE, DWORD, uintptr_t) {}

}  // namespace w32
