// The command-line conventions the project's small programs share: an argument error is one
// line saying what is wrong, then one pointing at --help, on standard error, exit status 2;
// --version prints "NAME (VORN) VERSION".
#ifndef VORN_TOOLS_ARGUMENTS_H
#define VORN_TOOLS_ARGUMENTS_H

#include <cstdio>

// Prints "program: what argument" and the line that points at the help; gives 2, the
// status to exit with. argument may be null.
inline int argumentError(const char* program, const char* what, const char* argument) {
  fprintf(stderr, "%s: %s%s%s\n%s: see '%s --help'\n", program, what, argument != nullptr ? " " : "",
          argument != nullptr ? argument : "", program, program);
  return 2;
}

// Prints the version line on standard output; gives 0.
inline int printVersion(const char* program) {
  printf("%s (VORN) %s\n", program, VORN_VERSION);
  return 0;
}

#endif  // VORN_TOOLS_ARGUMENTS_H
