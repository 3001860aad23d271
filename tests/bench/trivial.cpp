// A program that does nothing but import the libraries its build names: the
// floor against which the launcher's own start is measured under Wine.
#include <windows.h>

int main() {
#if defined(TRIVIAL_ADVAPI32) || defined(TRIVIAL_USER32)
    // Referenced, never called: the import alone is what is measured.
    void* volatile advapi32 = reinterpret_cast<void*>(&RegCloseKey);
    (void)advapi32;
#endif
#if defined(TRIVIAL_USER32)
    void* volatile user32 = reinterpret_cast<void*>(&MessageBoxA);
    void* volatile gdi32 = reinterpret_cast<void*>(&GetStockObject);
    (void)user32;
    (void)gdi32;
#endif
    return 0;
}
