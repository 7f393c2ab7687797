/* The menu program of the tests: leaves the file "menu-started" beside itself. */
#include <windows.h>

int main(void)
{
    char path[MAX_PATH * 2];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\')
        --length;
    lstrcpyA(path + length, "menu-started");
    HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (mark == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(mark);
    return 0;
}
