/* The version of the headers and of the shared library at run time: both
 * must be the project's version (KOLVANE_PROJECT_VERSION, from CMake), and
 * the string must be the three numbers of the header.
 * The tool's --version names the same version.
 *   version_test <libkolvane.so's file name, libkolvane.so.MAJOR.MINOR.PATCH> [<kolvane program>] */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>

#include "kolvane/elgamal.h"

int main(int argc, char **argv) {
    char numbers[64], file_name[96];
    const char *run_time = kolvane_version();
    int ok = 1;
    snprintf(numbers, sizeof numbers, "%d.%d.%d", KOLVANE_VERSION_MAJOR,
             KOLVANE_VERSION_MINOR, KOLVANE_VERSION_PATCH);
    snprintf(file_name, sizeof file_name, "libkolvane.so.%s", run_time);
    if (strcmp(KOLVANE_VERSION_STRING, KOLVANE_PROJECT_VERSION) != 0) {
        printf("header version %s, project version %s\n", KOLVANE_VERSION_STRING,
               KOLVANE_PROJECT_VERSION);
        ok = 0;
    }
    if (strcmp(numbers, KOLVANE_VERSION_STRING) != 0) {
        printf("header numbers %s, header string %s\n", numbers, KOLVANE_VERSION_STRING);
        ok = 0;
    }
    if (strcmp(run_time, KOLVANE_VERSION_STRING) != 0) {
        printf("run-time version %s, header version %s\n", run_time, KOLVANE_VERSION_STRING);
        ok = 0;
    }
    if (argc > 1 && strcmp(file_name, argv[1]) != 0) {
        printf("run-time version %s, library file %s\n", run_time, argv[1]);
        ok = 0;
    }
    if (argc > 2) {
        char command[4096], line[128] = "", want[96];
        FILE *tool;
        snprintf(command, sizeof command, "'%s' --version", argv[2]);
        snprintf(want, sizeof want, "kolvane %s\n", run_time);
        tool = popen(command, "r");
        if (!tool || !fgets(line, sizeof line, tool) || strcmp(line, want) != 0) {
            printf("the tool's --version says \"%s\", the library's version is %s\n", line, run_time);
            ok = 0;
        }
        if (tool && pclose(tool) != 0) {
            printf("the tool's --version failed\n");
            ok = 0;
        }
    }
    if (ok) printf("version %s\n", run_time);
    return ok ? 0 : 1;
}
