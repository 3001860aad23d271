/*
 * Gives the POSIX path and class-path separators, and turns backslashes into slashes in place.
 */
#include "os/os.h"

namespace os {

char path_separator() { return '/'; }
char class_path_separator() { return ':'; }

void to_native_separators(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == '\\') *text = '/';
}

}  // namespace os
