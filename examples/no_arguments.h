// The command line of an example that takes no arguments: --help (or -h) prints its usage,
// --version its version, anything else is refused with one line saying what and one
// pointing at --help, on standard error. "--" ends the options, so "-- --help" is refused as
// an unexpected argument.
#ifndef VORN_EXAMPLES_NO_ARGUMENTS_H
#define VORN_EXAMPLES_NO_ARGUMENTS_H

#include <cstdio>
#include <cstring>

// -1 when the program should run, else the status main returns: 0 after --help, 2 for
// anything else. name starts the error message ("name: unknown option -x").
inline int checkNoArguments(const char* name, const char* usage, int argc, char** argv) {
  for (int i = 1, options = 1; i < argc; i++) {
    if (options && strcmp(argv[i], "--") == 0) {
      options = 0;
    } else if (options && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
      fputs(usage, stdout);
      return 0;
    } else if (options && strcmp(argv[i], "--version") == 0) {
      printf("%s (VORN) %s\n", name, VORN_VERSION);
      return 0;
    } else {
      fprintf(stderr, "%s: %s '%s'\n%s: see '%s --help'\n", name,
              options && argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i], name, name);
      return 2;
    }
  }
  return -1;
}

#endif  // VORN_EXAMPLES_NO_ARGUMENTS_H
